#pragma once
// Pictures for the decoders' tests and fuzz seeds, written with libpng and libjpeg-turbo
// or laid out byte by byte where a file must be damaged or odd in a precise way.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vlk_graphics_test::pictures {

using Bytes = std::vector<std::uint8_t>;

// n bytes that do not compress, the same for the same seed.
Bytes noise(std::size_t n, unsigned seed);

// A PNG of the samples as the PNG stores them: `colour` is a PNG colour type (0 grey, 2
// RGB, 3 palette, 4 grey and alpha, 6 RGBA), `depth` its bits a sample, samples packed as
// the PNG packs them (16-bit ones big-endian), rows top first. A palette is given as RGB
// triples; `transparent` adds a tRNS chunk of those bytes.
struct PngLayout {
    PngLayout(std::uint32_t w, std::uint32_t h, int colour_ = 6, int depth_ = 8, bool interlaced_ = false,
              Bytes palette_ = {}, Bytes transparent_ = {})
        : width(w), height(h), colour(colour_), depth(depth_), interlaced(interlaced_),
          palette(std::move(palette_)), transparent(std::move(transparent_)) {}
    std::uint32_t width, height;
    int colour;
    int depth;
    bool interlaced;
    Bytes palette;
    Bytes transparent;
};
Bytes png(const PngLayout& layout, std::span<const std::uint8_t> samples);
// 8-bit RGBA.
Bytes png_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// A baseline (or progressive) JPEG of 8-bit RGB pixels, its colour sampled at half the
// resolution each way (4:2:0), or at full resolution (4:4:4).
Bytes jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, bool progressive = false,
           bool subsampled = true);

// A JPEG whose frame header says width x height, its data unchanged.
Bytes jpeg_with_size(Bytes jpeg, std::uint16_t width, std::uint16_t height);
// A JPEG cut `percent` of the way through its data after its first scan header, the end
// marker FF D9 put back after the cut.
Bytes jpeg_cut_in_scan(const Bytes& jpeg, unsigned percent);

// A fully transparent grey PNG of any size that is small on disk: every row of zeros
// compresses to the same few bytes, flushed so that each copy stands on its own. 16384 x
// 16384 takes about 1 MB.
Bytes blank_png(std::uint32_t width, std::uint32_t height);

// The PNG with an IDAT of no bytes before its first, which the format allows.
Bytes with_empty_first_idat(const Bytes& png);

// Damaged and unsupported files of the kinds that other decoders took for pictures.
Bytes pnm_16bit(char kind, std::uint32_t width, std::uint32_t height);  // P5 or P6, maxval 65535, whole
Bytes tga_header_only(std::uint32_t width, std::uint32_t height);       // 18-byte header and 3 bytes
Bytes ppm_cut_short();                                                  // 16 bytes of a 64 x 64 P6

}  // namespace vlk_graphics_test::pictures
