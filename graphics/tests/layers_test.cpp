// Bands of the paint layers and their order.

#include "vlk_graphics/layers.hpp"

#include <gtest/gtest.h>

namespace {

using vlk_graphics::Layer;
using vlk_graphics::layers::band_index;

// Stack layers start at band 2 and go up by one per level, up to level 31 in band 33. Higher
// levels share that band, so they can't run into overlay at 34.
TEST(Layers, BandIndexOfEveryKindOfLayer) {
    struct Case {
        Layer layer;
        std::size_t band;
    };
    const Case cases[] = {
        {Layer::base(), 0},       {Layer::raised(), 1},      {Layer::stack(0), 2},   {Layer::stack(1), 3},
        {Layer::stack(30), 32},   {Layer::stack(31), 33},    {Layer::stack(32), 33}, {Layer::stack(200), 33},
        {Layer::stack(255), 33},  {Layer::overlay(), 34},    {Layer::system(), 35},
        // Payload bytes of the other tags do not move them.
        {Layer{Layer::Tag::Overlay, 9}, 34},
    };
    // The casts make the tag printable and show the byte as a number, not as a character.
    for (const Case& c : cases) EXPECT_EQ(band_index(c.layer), c.band) << int(c.layer.tag) << "/" << int(c.layer.n);
}

TEST(Layers, PaintOrderListsEveryBandBottomToTop) {
    const auto order = vlk_graphics::layers::paint_order();
    ASSERT_EQ(order.size(), vlk_graphics::BAND_COUNT);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Ties the two functions together: the position in the paint order has to be the band
        // index of the layer found there.
        EXPECT_EQ(band_index(order[i]), i);
        if (order[i].tag != Layer::Tag::Stack) {
            EXPECT_EQ(order[i].n, 0);
        }
    }
    EXPECT_EQ(order.front(), Layer::base());
    EXPECT_EQ(order[33], Layer::stack(31));
    EXPECT_EQ(order.back(), Layer::system());
}

}  // namespace
