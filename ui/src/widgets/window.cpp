/*
 * Paints a window's background and bevel, in a small or a panel style.
 */
#include "vlk_ui/widgets/window.hpp"

namespace vlk_ui::window {

void paint_frame(PaintCx& cx, const Rect& r, bool small, bool title_rule) {
    const Theme& t = cx.theme;
    if (small) {
        cx.fill(r, t.frame_fill);
        cx.bevel(r, false, 1, t.frame_light, t.frame_dark);
    } else {
        cx.fill(r, t.panel_fill);
        cx.bevel(r, false, 2, t.panel_light, t.panel_dark);
    }
    // Drawn last, since the fill would cover it.
    if (title_rule) cx.rule(r.x + 2, r.y + 16, r.w - 4, t.rule);
}

}  // namespace vlk_ui::window
