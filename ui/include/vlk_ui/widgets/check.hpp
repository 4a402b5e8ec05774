#pragma once
// Tick boxes, 12 x 12, square or round.

#include "vlk_ui/paint.hpp"

namespace vlk_ui::check {

void paint_tick_box(PaintCx& cx, float x, float y, bool round, bool ticked);

}  // namespace vlk_ui::check
