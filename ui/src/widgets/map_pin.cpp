/*
 * Builds a pin from two diamonds and a centre square, listed back to front because each fill
 * paints over the earlier ones.
 */
#include "vlk_ui/widgets/map_pin.hpp"

#include <cstdlib>

namespace vlk_ui::map_pin {

std::vector<std::pair<Rect, Srgb8>> pin_fills(const Theme& theme, float x, float y) {
    std::vector<std::pair<Rect, Srgb8>> fills;
    // 15 rows for the outer diamond, 11 for the inner one and the square make 27.
    fills.reserve(27);
    auto diamond = [&](int half, Srgb8 colour) {
        for (int l = -half; l <= half; ++l) {
            const float k = float(half - std::abs(l));
            fills.push_back({{x - k, y + float(l), 2 * k + 1, 1}, colour});
        }
    };
    diamond(7, theme.pin_outer);
    diamond(5, theme.selected);
    fills.push_back({{x - 1, y - 1, 3, 3}, theme.pin_outer});
    return fills;
}

void paint_pin(PaintCx& cx, float x, float y) {
    for (const auto& [r, colour] : pin_fills(cx.theme, x, y)) cx.fill(r, colour);
}

}  // namespace vlk_ui::map_pin
