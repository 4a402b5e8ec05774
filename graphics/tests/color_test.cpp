/*
 * Checks the table that turns sRGB bytes into linear floats and the colour conversions that rest
 * on it. LINEAR() gives access to one shared table of 256 entries, and the conversion cases take
 * their expected channels from it. Palette indices 0 to 215 form a 6 x 6 x 6 cube with channel
 * steps of 51; the text, light and minimap conversions differ in alpha and in the indices they
 * treat specially.
 */
#include "vlk_graphics/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using vlk_graphics::Color;
using vlk_graphics::LINEAR;

TEST(Color, LinearTableFollowsTheSrgbCurve) {
    const auto& lin = LINEAR();
    EXPECT_EQ(lin[0], 0.0f);
    EXPECT_EQ(lin[255], 1.0f);
    EXPECT_FLOAT_EQ(lin[128], 0.21586054f);
    // 10 lies on the straight segment, 11 on the power segment.
    EXPECT_EQ(lin[10], 10.0f / 255.0f / 12.92f);
    // 10 / 255 is about 0.0392 and 11 / 255 about 0.0431, on either side of the sRGB switch at
    // 0.04045.
    EXPECT_EQ(lin[11], std::pow((11.0f / 255.0f + 0.055f) / 1.055f, 2.4f));
    for (int i = 1; i < 256; ++i) EXPECT_GT(lin[i], lin[i - 1]) << i;
}

TEST(Color, TableIsBuiltOnceForEveryThread) {
    std::vector<const float*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector that is already full size, so no lock is
    // needed; the joins come before the slots are read.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = LINEAR().data(); });
    }
    for (auto& t : threads) t.join();
    for (const float* p : seen) EXPECT_EQ(p, LINEAR().data());
}

TEST(Color, ConversionsFromBytesAndIndices) {
    const auto& lin = LINEAR();
    struct Case {
        const char* what;
        Color got, want;
    };
    // An index is 36 * red + 6 * green + blue with steps from 0 to 5: 180 is 5 * 36, pure red, and
    // 43 is 36 + 6 + 1, one step in each channel.
    const Case cases[] = {
        {"sRGB bytes, alpha unchanged", Color::from_srgb8(255, 0, 0, 0.5f), {1, 0, 0, 0.5f}},
        {"sRGB mid grey", Color::from_srgb8(128, 128, 128, 1), {lin[128], lin[128], lin[128], 1}},
        {"text index 0 is black with its alpha", Color::from_text8(0, 0.5f), {0, 0, 0, 0.5f}},
        {"text index 215 is white", Color::from_text8(215, 1), {1, 1, 1, 1}},
        {"text index 216 is invalid", Color::from_text8(216, 0.25f), {0, 0, 0, 0.25f}},
        {"text index 1 is the darkest blue", Color::from_text8(1, 1), {0, 0, lin[51], 1}},
        {"light index 216 is opaque black", Color::from_light8(216), {0, 0, 0, 1}},
        {"light index 0 is opaque black", Color::from_light8(0), {0, 0, 0, 1}},
        {"light index 215 is white", Color::from_light8(215), {1, 1, 1, 1}},
        {"light index 180 is red", Color::from_light8(180), {1, 0, 0, 1}},
        {"minimap index 0 is transparent", Color::from_minimap8(0), {0, 0, 0, 0}},
        {"minimap index 255 is transparent", Color::from_minimap8(255), {0, 0, 0, 0}},
        {"minimap index 215 is white", Color::from_minimap8(215), {1, 1, 1, 1}},
        {"minimap index 43 mixes channels", Color::from_minimap8(43), {lin[51], lin[51], lin[51], 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
}

TEST(Color, CubeIndices) {
    using vlk_graphics::web_cube_srgb8;
    using S = vlk_graphics::Srgb3;
    EXPECT_EQ(web_cube_srgb8(0), (S{0, 0, 0}));
    EXPECT_EQ(web_cube_srgb8(1), (S{0, 0, 51}));
    EXPECT_EQ(web_cube_srgb8(6), (S{0, 51, 0}));
    EXPECT_EQ(web_cube_srgb8(36), (S{51, 0, 0}));
    EXPECT_EQ(web_cube_srgb8(215), (S{255, 255, 255}));
    EXPECT_EQ(web_cube_srgb8(216), (S{0, 0, 0}));
    EXPECT_EQ(web_cube_srgb8(255), (S{0, 0, 0}));
    for (int n = 1; n <= 215; ++n) {
        for (std::uint8_t v : web_cube_srgb8(std::uint8_t(n))) EXPECT_EQ(v % 51, 0) << n;
    }
}

}  // namespace
