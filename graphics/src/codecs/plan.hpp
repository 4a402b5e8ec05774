#pragma once
// What each decoding entry point keeps of a picture, said once: which rectangle of it, at
// what size, within which bounds. Rows outside the rectangle are never kept, decoding stops
// after its last row, and a picture past the bounds is refused by its header.

#include <array>
#include <cstdint>
#include <functional>

#include "picture.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics::codecs {

struct Plan {
    PictureLimits limits;
    // The rectangle kept, from the picture's size; none: the whole picture.
    std::function<vlk_platform::Result<Crop>(std::uint32_t width, std::uint32_t height)> region;
    // The size given back, from the rectangle's; none: the rectangle's own.
    std::function<std::array<std::uint32_t, 2>(std::uint32_t width, std::uint32_t height)> size;
    // Copies of the result the caller holds at once: 2 when it is uploaded into a texture
    // (the driver's copy beside the decoded one).
    std::uint32_t copies = 1;
};

vlk_platform::Result<DecodedImage> decode(Format format, const Reader& reader, const Plan& plan);

// The largest side of a background picture as it is uploaded.
inline constexpr std::uint32_t BACKGROUND_SIDE = 2048;

// A background: the whole picture, no side past `largest`, brought inside BACKGROUND_SIDE x
// BACKGROUND_SIDE with its aspect kept when it is larger.
Plan background_plan(std::uint32_t largest);

}  // namespace vlk_graphics::codecs
