/*
 * Checks how logical rectangles are scaled to whole pixels, and how a size is held between
 * optional limits.
 */
#include "vlk_ui/layout.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using vlk_graphics::Rect;
namespace layout = vlk_ui::layout;

TEST(Layout, PhysicalSnapsEdgesSoNeighboursShareThem) {
    // Edges are rounded down, not sizes: 1.5 and 3 become 1 and 3, so this square is 2 wide. Its
    // neighbour runs from 3 to 4.5, cut to 4, and is 1 wide, with no gap between them.
    EXPECT_EQ(layout::physical(1.5f, {1, 1, 1, 1}), (Rect{1, 1, 2, 2}));
    EXPECT_EQ(layout::physical(1.5f, {2, 1, 1, 1}), (Rect{3, 1, 1, 2}));
    // The epsilon: 0.1 x 30 is 2.9999998 in floats and snaps to 3.
    EXPECT_EQ(layout::physical(30.0f, {0.1f, 0, 1, 1}), (Rect{3, 0, 30, 30}));
    EXPECT_EQ(layout::physical(2.0f, {-1.5f, 0, 1, 1}), (Rect{-3, 0, 2, 2}));
}

TEST(Layout, ClampTakesTheMaximumThenTheMinimum) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        std::optional<float> min, max;
        float want;
    };
    // With 10 and 5 as limits, 7 is first lowered to 5 and then raised to 10. A limit that is NaN
    // counts as absent.
    for (const Case& c : std::vector<Case>{{7, 10, 5, 10},
                                           {7, {}, {}, 7},
                                           {7, {}, 5, 5},
                                           {7, 8, {}, 8},
                                           {7, 3, 9, 7},
                                           {7, nan, nan, 7},
                                           {7, nan, 5, 5}}) {
        EXPECT_EQ(layout::clamp(c.v, c.min, c.max), c.want) << c.v;
    }
    const vlk_ui::Layout l{100, 20, 50, 40};
    EXPECT_EQ(l.clamp_w(70), 100);  // the minimum wins over the maximum
    EXPECT_EQ(l.clamp_h(70), 40);
    EXPECT_EQ(l.clamp_h(10), 20);
    // Without limits even a negative size passes unchanged.
    EXPECT_EQ(vlk_ui::Layout{}.clamp_w(-3), -3);
}

}  // namespace
