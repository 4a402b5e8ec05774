#pragma once
// What each decoding entry point keeps of a picture, said once: which rectangle of it, at
// what size, within which bounds. Rows outside the rectangle are never kept, decoding stops
// after its last row, and a picture past the bounds is refused by its header.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "picture.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics::codecs {

struct Plan {
    PictureLimits limits;
    // The rectangle kept, from the picture's size; none: the whole picture.
    std::function<vlk_platform::Result<Crop>(std::uint32_t width, std::uint32_t height)> region;
    // The size given back, from the rectangle's; none: the rectangle's own.
    std::function<std::array<std::uint32_t, 2>(std::uint32_t width, std::uint32_t height)> size;
    // Whole copies of the result held at once: the one given back, or the texture it goes
    // into, and any copy made of it while it is still held (2 for a background uploaded
    // from the decoded picture).
    std::uint32_t copies = 1;
    // Where the result goes instead of being kept, for a plan that does not resize: `start`
    // once the header has passed the bounds, with the result's size; then `band` with the
    // next rows, top first, up to BAND_BYTES at a time. An error from either stops the
    // decoding and is what it gives; the result given back then has no pixels.
    std::function<vlk_platform::Result<void>(std::uint32_t width, std::uint32_t height)> start{};
    std::function<vlk_platform::Result<void>(std::uint32_t y, std::uint32_t rows, std::span<const std::uint8_t> rgba)>
        band{};
};

// The most bytes of rows a plan with a band holds before it hands them over.
inline constexpr std::uint64_t BAND_BYTES = 1u << 20;

vlk_platform::Result<DecodedImage> decode(Format format, const Reader& reader, const Plan& plan);

// The largest side of a background picture as it is uploaded.
inline constexpr std::uint32_t BACKGROUND_SIDE = 2048;

// A background: the whole picture, no side past `largest`, brought inside BACKGROUND_SIDE x
// BACKGROUND_SIDE with its aspect kept when it is larger.
Plan background_plan(std::uint32_t largest);

}  // namespace vlk_graphics::codecs
