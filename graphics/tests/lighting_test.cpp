#include "vlk_graphics/lighting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace lighting = vlk_graphics::lighting;
using lighting::LightSource;
using lighting::MapLight;
using vlk_graphics::Color;
using vlk_graphics::LINEAR;
using S = vlk_graphics::Srgb3;

TEST(Lighting, LightAtAPoint) {
    const S ambient{10, 20, 30};
    struct Case {
        const char* what;
        float x, y;
        std::vector<MapLight> lights;
        S want;
    };
    const Case cases[] = {
        {"no lights: the ambient", 3, 4, {}, ambient},
        {"full strength at distance 0", 2, 2, {{2, 2, 5, 215}}, {255, 255, 255}},
        {"full strength within intensity - 5", 0, 0, {{3, 4, 10, 215}}, {255, 255, 255}},
        // level (6 - 3) x 0.2 = 0.6 of 255, cut to 153.
        {"fading beyond", 0, 0, {{3, 0, 6, 215}}, {153, 153, 153}},
        // level (5 - 4.955) x 0.2 = 0.009: below 0.01, ignored.
        {"too faint", 0, 0, {{4.955f, 0, 5, 215}}, ambient},
        {"colour index 0 never changes the result", 0, 0, {{0, 0, 20, 0}}, ambient},
        {"never darkens: the maximum per channel", 0, 0, {{0, 0, 20, 180}}, {255, 20, 30}},
        {"two lights: the brighter per channel", 0, 0, {{0, 0, 20, 180}, {0, 0, 20, 5}}, {255, 20, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lighting::light_at_srgb8(c.x, c.y, ambient, c.lights), c.want) << c.what;
    }
}

TEST(Lighting, GlobalLight) {
    EXPECT_EQ(lighting::global_light_srgb8(215, 128), (S{128, 128, 128}));
    EXPECT_EQ(lighting::global_light_srgb8(0, 255), (S{0, 0, 0}));
    EXPECT_EQ(lighting::global_light_srgb8(240, 255), (S{0, 0, 0}));
    EXPECT_EQ(lighting::global_light_srgb8(180, 255), (S{255, 0, 0}));
    EXPECT_EQ(lighting::global_light_srgb8(215, 0), (S{0, 0, 0}));
}

TEST(Lighting, DarknessGrid) {
    auto dark = lighting::tile_light_grid(2, 3, 0, {});
    ASSERT_EQ(dark.size(), 16u * 2 * 3);
    for (const Color& c : dark) EXPECT_EQ(c, (Color{0, 0, 0, 0.82f}));
    for (const Color& c : lighting::tile_light_grid(1, 1, 255, {})) EXPECT_EQ(c.a, 0.0f);

    // A light of radius 2 at the first sample: full light there, fading outwards.
    LightSource light;
    light.x = 0.125f;
    light.y = 0.125f;
    light.radius = 2;
    LightSource off = light;
    off.radius = 0;  // never lights anything
    const LightSource lights[] = {light, off};
    auto lit = lighting::tile_light_grid(2, 2, 0, lights);
    EXPECT_EQ(lit[0].a, 0.0f);
    // Sample (4, 0) lies at x 1.125: distance 1, level 0.5.
    EXPECT_FLOAT_EQ(lit[4].a, 0.5f);
    // The far corner is out of reach: the darkest.
    EXPECT_FLOAT_EQ(lit.back().a, 0.82f);
    // Ambient 128: level 128 / 255, darkness just below a half.
    EXPECT_FLOAT_EQ(lighting::tile_light_grid(1, 1, 128, {})[0].a, 1.0f - 128.0f / 255.0f);
}

TEST(Lighting, ViewGridWithoutLightsIsTheAmbient) {
    const S ambient{40, 80, 120};
    auto grid = lighting::light_view_grid(3, 2, ambient, {}, {}, {});
    ASSERT_EQ(grid.size(), 16u * 3 * 2);
    const Color want{LINEAR()[40], LINEAR()[80], LINEAR()[120], 1};
    for (const Color& c : grid) EXPECT_EQ(c, want);
}

// One row of tiles, 4 samples a tile: the light colour of each sample's red channel as a
// byte again, for reading the expectations.
std::vector<int> red_row(const std::vector<Color>& grid, std::uint32_t width) {
    std::vector<int> out;
    for (std::uint32_t i = 0; i < width * 4; ++i) {
        float v = grid[i].r;
        int best = 0;
        for (int b = 0; b < 256; ++b) {
            if (std::fabs(LINEAR()[b] - v) < std::fabs(LINEAR()[best] - v)) best = b;
        }
        out.push_back(best);
    }
    return out;
}

TEST(Lighting, ViewGridStartsSelectEachTilesLights) {
    // A strong red light over everything; tile 1 starts past it and sees only the ambient.
    const MapLight lights[] = {{1.5f, 0.5f, 50, 180}};
    const std::uint32_t starts[] = {0, 1, 0};
    auto grid = lighting::light_view_grid(3, 1, {0, 0, 0}, lights, starts, {});
    // Samples at 0.125 and 0.875 of a tile take a quarter from the neighbour on that side.
    EXPECT_EQ(red_row(grid, 3), (std::vector<int>{255, 255, 255, 191, 64, 0, 0, 64, 191, 255, 255, 255}));
    // A tile past the end of `starts` uses start 0: all lights.
    auto short_starts = lighting::light_view_grid(3, 1, {0, 0, 0}, lights, std::span(starts, 1), {});
    for (int v : red_row(short_starts, 3)) EXPECT_EQ(v, 255);
}

TEST(Lighting, ViewGridRoofs) {
    // Tile 1 of three is roofed: its start (1) skips the red light, its roof index (0)
    // takes it in. Near the open tiles it shows the roof light, deep inside max(half, own).
    const MapLight lights[] = {{1.5f, 0.5f, 50, 180}};
    const std::uint32_t starts[] = {0, 1, 0};
    const std::uint32_t roofs[] = {0, 0, 0};
    auto roofed = red_row(lighting::light_view_grid(3, 1, {0, 0, 0}, lights, starts, roofs), 3);
    // Samples inside tile 1 at 0.375 and 0.625 lie 0.375 from an open tile: s = smoothstep
    // 0.375 = 0.3164; 255 + (127.5 - 255) x 0.3164 = 214.66, rounded to 215.
    EXPECT_EQ(roofed[5], 215);
    EXPECT_EQ(roofed[6], 215);
    // Samples at 0.125: distance 0.125, s = 0.043; 249.5 rounds to 250, and a quarter of the
    // open neighbour's 255 mixes in.
    EXPECT_EQ(roofed[4], 251);
    // roofs[t] >= starts[t]: the tile is open and keeps its own start.
    const std::uint32_t high_roofs[] = {0, 1, 0};
    auto open = red_row(lighting::light_view_grid(3, 1, {0, 0, 0}, lights, starts, high_roofs), 3);
    EXPECT_EQ(open[5], 0);
}

}  // namespace
