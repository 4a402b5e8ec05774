#pragma once
// New-item markers and the coloured mark dots.

#include <cstdint>

#include "vlk_ui/paint.hpp"

namespace vlk_ui {

namespace new_marker {

// A 6 x 6 square near the top right.
void paint_mark(PaintCx& cx, const Rect& r);
// A one-unit inset all in the selected colour.
void paint_ring(PaintCx& cx, const Rect& r);
// A 6 x 6 dot with cut corners, three fills.
void paint_dot(PaintCx& cx, float x, float y);

}  // namespace new_marker

namespace marks {

// The same dot in six fills, coloured by kind: 0 signal_a, 1 signal_c, 2 text_muted.
// Another kind draws in text_muted.
void paint_dot(PaintCx& cx, float x, float y, std::uint8_t kind);

}  // namespace marks
}  // namespace vlk_ui
