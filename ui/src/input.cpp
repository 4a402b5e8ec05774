/*
 * Tests whether a layer's band lies within a range, both ends included.
 */
#include "vlk_ui/input.hpp"

namespace vlk_ui {

bool BandRange::contains(vlk_graphics::Layer layer) const noexcept {
    using vlk_graphics::layers::band_index;
    const std::size_t at = band_index(layer);
    return band_index(from) <= at && at <= band_index(to);
}

}  // namespace vlk_ui
