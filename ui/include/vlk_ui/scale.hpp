#pragma once
// Text sizes under the per-thread text zoom, and the snapping of logical rectangles to
// physical pixels.

#include <cstdint>

#include "vlk_graphics/lib.hpp"

namespace vlk_ui {

// Sets the calling thread's text zoom: clamped to 1 to 2; a value that is not finite sets 1.
void set_text_zoom(float zoom) noexcept;
// The calling thread's text zoom; 1 until this thread sets it.
float text_zoom() noexcept;

// A nominal text size in logical pixels.
struct TextSize {
    std::int8_t value;

    // The size times the calling thread's text zoom, not rounded.
    float px() const noexcept;
};

// The UI scale: physical pixels per logical unit.
struct Scale {
    float value;

    // Each edge goes to floor(edge x scale + 0.001) in 32-bit floats. Snapping the edges,
    // not the sizes, keeps rectangles that share an edge free of gaps, and the 0.001 lets a
    // product just below a whole number count as that number.
    vlk_graphics::Rect snap(const vlk_graphics::Rect& logical) const noexcept;
};

}  // namespace vlk_ui
