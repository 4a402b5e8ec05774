/*
 * Paints a raised card; a tone with no fill in the theme gets the edge alone.
 */
#include "vlk_ui/widgets/card.hpp"

namespace vlk_ui::card {

void paint_raised(PaintCx& cx, const Rect& r, std::uint8_t tone) {
    if (auto fill = cx.theme.card_fill_of(tone)) cx.fill(r, *fill);
    cx.inset(r, 1, cx.theme.panel_light, cx.theme.panel_dark);
}

}  // namespace vlk_ui::card
