/*
 * Places and paints a scrollbar thumb, sized by the visible share of the total.
 */
#include "vlk_ui/widgets/scrollbar.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_ui::scrollbar {

Rect thumb(const Rect& track, std::uint64_t offset, std::uint64_t visible, std::uint64_t total) {
    const float T = total == 0 ? 1.0f : float(total);
    const float V = std::min(float(visible), T);
    // With a track of 100, 10 of 100 visible would give 10, raised to 12; offset 90 then puts the
    // thumb at 88, flush with the end.
    const float height = std::floor(std::min(track.h, std::max(V * track.h / T, 12.0f)));
    // At least 1, so the division below holds when everything is visible.
    const float span = std::max(T - V, 1.0f);
    const float o = std::min(float(offset), span);
    return {track.x, track.y + std::floor(o * (track.h - height) / span), track.w, height};
}

void paint_scrollbar(PaintCx& cx, const Rect& track, std::uint64_t offset, std::uint64_t visible,
                     std::uint64_t total) {
    cx.fill(track, cx.theme.scroll_track);
    if (visible >= total) return;
    const Rect t = thumb(track, offset, visible, total);
    if (t.w > 0 && t.h > 0) cx.fill(t, cx.theme.hover);
}

}  // namespace vlk_ui::scrollbar
