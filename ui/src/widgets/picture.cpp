/*
 * Paints the parts of a picture box: its well, a target ring, a state ring and the picture itself.
 * Each is a separate call, and later calls paint over earlier ones.
 */
#include "vlk_ui/widgets/picture.hpp"

#include <cmath>

namespace vlk_ui::picture {

void paint_well(PaintCx& cx, const Rect& r, bool highlighted) {
    const Theme& t = cx.theme;
    cx.fill(r, highlighted ? t.well_highlight : t.well_fill);
    cx.inset(r, 1, t.edge_light, t.edge_dark);
}

void paint_target(PaintCx& cx, const Rect& r, std::uint8_t kind) {
    if (kind == 0) return;
    const Srgb8 colour = kind == 1 ? cx.theme.signal_c : cx.theme.signal_a;
    cx.ring({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, colour);
}

void paint_state_ring(PaintCx& cx, const Rect& r, bool selected, bool hovered) {
    // Selection wins over hovering, so one ring at most is drawn.
    if (selected)
        cx.ring(r, cx.theme.selected);
    else if (hovered)
        cx.ring(r, cx.theme.hover);
}

void paint_pic(PaintCx& cx, const Rect& r, const Pic& pic, float side) {
    if (const auto* sprite = std::get_if<ItemSprite>(&pic)) {
        // Rounding down keeps whole offsets: a side of 32 in a width of 37 starts 2 in, not 2.5.
        cx.item(*sprite, {r.x + std::floor((r.w - side) / 2), r.y + std::floor((r.h - side) / 2), side, side});
    } else if (const auto* art = std::get_if<std::shared_ptr<const PixelArt>>(&pic); art && *art) {
        // Pixel art keeps its own size and ignores side; a null pointer draws nothing.
        const float aw = float((*art)->width), ah = float((*art)->height);
        cx.art(**art, {r.x + std::floor((r.w - aw) / 2), r.y + std::floor((r.h - ah) / 2), aw, ah});
    }
}

}  // namespace vlk_ui::picture
