#pragma once
// PNG files through libpng: screenshots, captured frames, generated pictures.

#include <cstdint>
#include <filesystem>
#include <span>

#include "vlk_platform/result.hpp"

namespace vlk_platform {

// How hard zlib works: Default is libpng's own choice; Fast trades size for time, for
// pictures written while something else waits on the machine (captured frames).
enum class PngEffort : std::uint8_t { Default, Fast };

// The temporary file a PNG is written to before it is renamed onto its path.
std::filesystem::path png_part_path(const std::filesystem::path& file);

// Writes 8-bit pixels (rows top to bottom, `channels` 3 for RGB or 4 for RGBA) into
// png_part_path(file) and renames that onto file, so the file never holds a half-written
// picture; on any failure the temporary file is removed. The error carries libpng's or the
// file system's text.
Result<void> write_png(const std::filesystem::path& file, std::span<const std::uint8_t> pixels, int width, int height,
                       int channels, PngEffort effort = PngEffort::Default);

}  // namespace vlk_platform
