/*
 * Builds the list of layers in paint order, where the order of the pushes is the result: base,
 * raised, stacks 0 to 31, overlay, system.
 */
#include "vlk_graphics/layers.hpp"

namespace vlk_graphics::layers {

std::vector<Layer> paint_order() {
    std::vector<Layer> out;
    out.reserve(BAND_COUNT);
    out.push_back(Layer::base());
    out.push_back(Layer::raised());
    for (unsigned n = 0; n <= 31; ++n) out.push_back(Layer::stack(static_cast<std::uint8_t>(n)));
    out.push_back(Layer::overlay());
    out.push_back(Layer::system());
    return out;
}

}  // namespace vlk_graphics::layers
