#pragma once
// Map pins: a 15-unit diamond with an 11-unit diamond inside and a 3 x 3 centre.

#include <utility>
#include <vector>

#include "vlk_ui/paint.hpp"

namespace vlk_ui::map_pin {

// The 27 fills of a pin centred at (x, y), in painting order.
std::vector<std::pair<Rect, Srgb8>> pin_fills(const Theme& theme, float x, float y);
void paint_pin(PaintCx& cx, float x, float y);

}  // namespace vlk_ui::map_pin
