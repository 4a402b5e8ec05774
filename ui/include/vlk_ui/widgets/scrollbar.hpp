#pragma once
// Scroll bars: a track and a thumb of at least 12 units.

#include <cstdint>

#include "vlk_ui/paint.hpp"

namespace vlk_ui::scrollbar {

// The thumb of a track showing `visible` of `total` from `offset`; an offset beyond the end
// counts as the end.
Rect thumb(const Rect& track, std::uint64_t offset, std::uint64_t visible, std::uint64_t total);
void paint_scrollbar(PaintCx& cx, const Rect& track, std::uint64_t offset, std::uint64_t visible,
                     std::uint64_t total);

}  // namespace vlk_ui::scrollbar
