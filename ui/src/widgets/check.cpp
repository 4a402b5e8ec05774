/*
 * Paints a 12 by 12 tick box, square or round, from plain filled rectangles, with a mark when
 * ticked.
 */
#include "vlk_ui/widgets/check.hpp"

#include <array>

namespace vlk_ui::check {
namespace {

// Start offset and width of each row of the round box.
constexpr std::array<std::array<float, 2>, 12> ROUND_ROWS{
    {{4, 4}, {2, 8}, {1, 10}, {1, 10}, {0, 12}, {0, 12}, {0, 12}, {0, 12}, {1, 10}, {1, 10}, {2, 8}, {4, 4}}};

}  // namespace

void paint_tick_box(PaintCx& cx, float x, float y, bool round, bool ticked) {
    const Theme& t = cx.theme;
    if (!round) {
        const Rect box{x, y, 12, 12};
        cx.fill(box, t.tick_fill);
        cx.inset(box, 1, t.edge_light, t.edge_dark);
        if (ticked) cx.fill({x + 3, y + 3, 6, 6}, t.selected);
        return;
    }
    for (std::size_t r = 0; r < ROUND_ROWS.size(); ++r) {
        // Twice the offset plus the width is 12 in every row, which keeps the shape centred: row 2
        // starts at 1 and is 10 wide.
        const float s = ROUND_ROWS[r][0], n = ROUND_ROWS[r][1], row = y + float(r);
        const Srgb8 body = r == 0 ? t.edge_light : r == 11 ? t.edge_dark : t.tick_fill;
        cx.fill({x + s, row, n, 1}, body);
        // The end pixels go over the body strip, so they must be drawn after it.
        cx.fill({x + s, row, 1, 1}, t.edge_light);
        cx.fill({x + s + n - 1, row, 1, 1}, r <= 5 ? t.edge_light : t.edge_dark);
    }
    // The round mark covers rows 3 to 8, a 6 by 6 square with its corners left out.
    if (ticked) {
        cx.fill({x + 4, y + 3, 4, 1}, t.selected);
        for (int r = 1; r <= 4; ++r) cx.fill({x + 3, y + 3 + float(r), 6, 1}, t.selected);
        cx.fill({x + 4, y + 8, 4, 1}, t.selected);
    }
}

}  // namespace vlk_ui::check
