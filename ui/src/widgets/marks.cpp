/*
 * Draws small marks as fills and an inset in theme colours; both dots are 6 x 6 squares without
 * their four corner pixels.
 */
#include "vlk_ui/widgets/marks.hpp"

namespace vlk_ui {

// The square ends 4 short of the right edge: 10 less its own 6.
void new_marker::paint_mark(PaintCx& cx, const Rect& r) { cx.fill({r.x + r.w - 10, r.y + 4, 6, 6}, cx.theme.selected); }

void new_marker::paint_ring(PaintCx& cx, const Rect& r) { cx.inset(r, 1, cx.theme.selected, cx.theme.selected); }

void new_marker::paint_dot(PaintCx& cx, float x, float y) {
    const Srgb8 c = cx.theme.selected;
    cx.fill({x + 1, y, 4, 1}, c);
    cx.fill({x, y + 1, 6, 4}, c);
    cx.fill({x + 1, y + 5, 4, 1}, c);
}

void marks::paint_dot(PaintCx& cx, float x, float y, std::uint8_t kind) {
    const Theme& t = cx.theme;
    // A kind above 1 gets the muted colour.
    const Srgb8 c = kind == 0 ? t.signal_a : kind == 1 ? t.signal_c : t.text_muted;
    cx.fill({x + 1, y, 4, 1}, c);
    for (int r = 1; r <= 4; ++r) cx.fill({x, y + float(r), 6, 1}, c);
    cx.fill({x + 1, y + 5, 4, 1}, c);
}

}  // namespace vlk_ui
