#pragma once
// Size limits of widgets, and the pixel snapping the paint context shares.

#include <optional>

#include "vlk_graphics/lib.hpp"

namespace vlk_ui {

namespace layout {

// Edges to floor(v x scale + 0.001); width and height are the differences of the edges.
vlk_graphics::Rect physical(float scale, const vlk_graphics::Rect& logical);

// The value limited by the maximum, then by the minimum: a minimum above the maximum
// wins. An absent or NaN limit leaves the value as it is.
float clamp(float value, std::optional<float> min, std::optional<float> max);

}  // namespace layout

struct Layout {
    std::optional<float> min_w;
    std::optional<float> min_h;
    std::optional<float> max_w;
    std::optional<float> max_h;

    float clamp_w(float w) const { return layout::clamp(w, min_w, max_w); }
    float clamp_h(float h) const { return layout::clamp(h, min_h, max_h); }
};

}  // namespace vlk_ui
