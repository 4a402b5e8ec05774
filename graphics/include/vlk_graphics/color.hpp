#pragma once
// Colours: the renderer blends in linear light, so every colour it is handed is linear.
// Callers speak sRGB bytes and the game's one-byte colour indices; this turns both into
// linear colours through one table of the sRGB decoding curve.

#include <array>
#include <cstdint>

namespace vlk_graphics {

// The sRGB decoding curve for every byte, built once per process on first use by any
// thread; afterwards only read. Entry 0 is 0, entry 255 is 1.
const std::array<float, 256>& LINEAR();

// Linear red, green and blue 0 to 1, and alpha as coverage 0 to 1: the colour the
// renderer, the painter and the UI draw with. Not gpu::Color, the GPU layer's clear value.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    // Red, green and blue through LINEAR; alpha unchanged.
    static Color from_srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a);
    // A text colour index of the colour cube; an invalid index is black with that alpha.
    static Color from_text8(std::uint8_t index, float a);
    // A light colour index, opaque; an invalid index is opaque black.
    static Color from_light8(std::uint8_t index);
    // A minimap colour index, opaque; an invalid index (0, 216 to 255) is fully transparent.
    static Color from_minimap8(std::uint8_t index);

    friend bool operator==(const Color&, const Color&) = default;
};

using Srgb3 = std::array<std::uint8_t, 3>;

// Whether a byte names a colour of the 6 x 6 x 6 cube: 1 to 215.
constexpr bool web_cube_valid(std::uint8_t index) { return index >= 1 && index <= 215; }

// The cube's sRGB bytes of an index: (n div 36, (n div 6) mod 6, n mod 6), each times 51.
// Index 0 and 216 to 255 are invalid and give black.
constexpr Srgb3 web_cube_srgb8(std::uint8_t index) {
    if (!web_cube_valid(index)) return {0, 0, 0};
    return {static_cast<std::uint8_t>(index / 36 * 51), static_cast<std::uint8_t>(index / 6 % 6 * 51),
            static_cast<std::uint8_t>(index % 6 * 51)};
}

}  // namespace vlk_graphics
