#pragma once
// Input ranges over the paint order of the renderer's layers.

#include "vlk_graphics/layers.hpp"

namespace vlk_ui {

// The layers from `from` to `to`, both included, in paint order.
struct BandRange {
    vlk_graphics::Layer from;
    vlk_graphics::Layer to;

    // Compared by the bands the layers are painted in, so a Stack layer above 31, drawn in
    // the top stacked band, lies where it is drawn.
    bool contains(vlk_graphics::Layer layer) const noexcept;
};

}  // namespace vlk_ui
