#pragma once
// Raised cards: a fill of the tone's card token with a one-unit inset.

#include <cstdint>

#include "vlk_ui/paint.hpp"

namespace vlk_ui::card {

// A tone index past the theme's card tones draws no body, only the inset.
void paint_raised(PaintCx& cx, const Rect& r, std::uint8_t tone);

}  // namespace vlk_ui::card
