#pragma once
// Pictures: wells, target and state rings, and an item sprite or art centred in a
// rectangle.

#include <cstdint>
#include <memory>
#include <variant>

#include "vlk_ui/paint.hpp"

namespace vlk_ui {

// What a picture shows: nothing, an item sprite or shared art.
using Pic = std::variant<std::monostate, ItemSprite, std::shared_ptr<const PixelArt>>;

namespace picture {

void paint_well(PaintCx& cx, const Rect& r, bool highlighted);
// Kind 0 none, 1 a ring in signal_c, 2 in signal_a, over the rectangle's outermost unit.
void paint_target(PaintCx& cx, const Rect& r, std::uint8_t kind);
void paint_state_ring(PaintCx& cx, const Rect& r, bool selected, bool hovered);
// An item as a side x side square, art at one art pixel per unit, both centred.
void paint_pic(PaintCx& cx, const Rect& r, const Pic& pic, float item_side);

}  // namespace picture
}  // namespace vlk_ui
