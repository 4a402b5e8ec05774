/*
 * Turns 8-bit sRGB channels and palette indices into linear colours through one shared 256-entry
 * table; alpha passes through unconverted.
 */
#include "vlk_graphics/color.hpp"

#include <cmath>

namespace vlk_graphics {
namespace {

std::array<float, 256> build_linear() {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // In single precision throughout, as the shaders and the tests expect.
        float c = static_cast<float>(i) / 255.0f;
        // Channel 10 is 0.0392, on the straight part, and gives about 0.00304; channel 11 is
        // 0.0431 and takes the power curve.
        table[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return table;
}

Color cube_color(std::uint8_t index, float a) {
    Srgb3 s = web_cube_srgb8(index);
    return Color::from_srgb8(s[0], s[1], s[2], a);
}

}  // namespace

const std::array<float, 256>& LINEAR() {
    // Built on the first call, once even when threads race.
    static const std::array<float, 256> table = build_linear();
    return table;
}

Color Color::from_srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a) {
    const auto& lin = LINEAR();
    return Color{lin[r], lin[g], lin[b], a};
}

Color Color::from_text8(std::uint8_t index, float a) { return cube_color(index, a); }

Color Color::from_light8(std::uint8_t index) { return cube_color(index, 1.0f); }

Color Color::from_minimap8(std::uint8_t index) {
    // An index outside the cube becomes fully transparent black and is never looked up.
    if (!web_cube_valid(index)) return Color{0, 0, 0, 0};
    return cube_color(index, 1.0f);
}

}  // namespace vlk_graphics
