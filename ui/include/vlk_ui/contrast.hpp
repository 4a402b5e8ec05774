#pragma once
// Contrast of two colours as WCAG 2 defines it.

#include "vlk_ui/tokens.hpp"

namespace vlk_ui::contrast {

// From 1 (equal luminance) to 21 (black and white); alpha is ignored; symmetric.
float ratio(Srgb8 a, Srgb8 b);

}  // namespace vlk_ui::contrast
