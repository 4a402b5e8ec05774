#pragma once
// Window frames: the large panel frame and the small frame, with an optional title rule.

#include "vlk_ui/paint.hpp"

namespace vlk_ui::window {

void paint_frame(PaintCx& cx, const Rect& r, bool small, bool title_rule);

}  // namespace vlk_ui::window
