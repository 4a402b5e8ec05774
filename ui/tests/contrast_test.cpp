#include "vlk_ui/contrast.hpp"

#include <gtest/gtest.h>

namespace {

using vlk_ui::Srgb8;
using vlk_ui::contrast::ratio;

TEST(Contrast, FollowsWcag) {
    const Srgb8 black{0, 0, 0, 255}, white{255, 255, 255, 255};
    EXPECT_FLOAT_EQ(ratio(black, white), 21.0f);
    EXPECT_FLOAT_EQ(ratio(white, black), 21.0f);
    for (Srgb8 c : {black, white, Srgb8{119, 119, 119, 255}, Srgb8{10, 200, 30, 0}}) EXPECT_FLOAT_EQ(ratio(c, c), 1.0f);
    // Published reference values: #777777 on white is 4.48, pure red on white 4.00.
    EXPECT_NEAR(ratio(Srgb8{119, 119, 119, 255}, white), 4.48f, 0.01f);
    EXPECT_NEAR(ratio(Srgb8{255, 0, 0, 255}, white), 4.00f, 0.01f);
    // Below the curve's knee the channel is linear: byte 10 is 10 / 255 / 12.92.
    const float l10 = 0.2126f * (10.0f / 255.0f / 12.92f);
    EXPECT_NEAR(ratio(Srgb8{10, 0, 0, 255}, black), (l10 + 0.05f) / 0.05f, 1e-5f);
    // Alpha plays no part; order plays no part.
    EXPECT_FLOAT_EQ(ratio(Srgb8{200, 40, 90, 0}, Srgb8{5, 60, 7, 255}), ratio(Srgb8{5, 60, 7, 9}, Srgb8{200, 40, 90, 255}));
}

}  // namespace
