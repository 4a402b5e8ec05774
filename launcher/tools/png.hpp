#pragma once
// PNG files for the launcher's tools: screenshots of the window and the
// generated background picture.

#include <cstdint>
#include <filesystem>
#include <span>

#include <vlk_platform/result.hpp>

namespace launcher::tools {

// Writes 8-bit pixels (rows top to bottom, `channels` 3 for RGB or 4 for RGBA)
// through a temporary file beside the target, so no half-written picture is left.
vlk_platform::Result<void> write_png(const std::filesystem::path& file, std::span<const std::uint8_t> pixels, int width,
                                     int height, int channels);

}  // namespace launcher::tools
