/*
 * Computes the WCAG contrast ratio of two sRGB colours from their relative luminances, ignoring
 * alpha.
 */
#include "vlk_ui/contrast.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_ui::contrast {
namespace {

double linear(std::uint8_t v) {
    double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(Srgb8 c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

}  // namespace

// Argument order does not matter: black and white give 1.05 / 0.05 = 21.
float ratio(Srgb8 a, Srgb8 b) {
    double la = luminance(a), lb = luminance(b);
    return static_cast<float>((std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05));
}

}  // namespace vlk_ui::contrast
