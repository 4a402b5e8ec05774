#pragma once
// The image codec's entry points. Each file of this folder compiles its own private copy of
// the codec for one format, or for all of them, so that a picture whose file name chooses a
// format is read by that format's decoder and by no other.

#include <cstdint>
#include <span>

#include "vlk_graphics/texture.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_graphics::codecs {

struct StbCodec {
    // The size the picture's header gives: nonzero when there is one.
    int (*info)(const std::uint8_t* bytes, int size, int* width, int* height);
    // The pixels as 8-bit RGBA, freed with `release`; null when they do not decode.
    std::uint8_t* (*load_rgba)(const std::uint8_t* bytes, int size, int* width, int* height);
    void (*release)(void* pixels);
    // Why the last call on this thread failed.
    const char* (*failure_reason)();
};

extern const StbCodec ANY_FORMAT;
extern const StbCodec PNG, JPEG, BMP, GIF, TGA, PSD, HDR, PIC, PNM;

// Decodes with the codec: a picture whose header gives a side above `largest` is refused
// before its pixels are decoded. Failures carry the codec's reason.
vlk_platform::Result<DecodedImage> decode_with(const StbCodec& codec, std::span<const std::uint8_t> bytes,
                                               std::uint32_t largest);

}  // namespace vlk_graphics::codecs
