// The triangle filter: pictures of every size resized to the sizes the entry points ask
// for, without ending the process, and in agreement with the reference resizer the system
// used before (weighting colour by alpha) wherever that one did not abort.

#include "../src/resize.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "support/pictures.hpp"
#include "vlk_graphics/texture.hpp"

namespace {

using vlk_graphics::TriangleResize;
using Bytes = std::vector<std::uint8_t>;
using vlk_graphics_test::pictures::noise;

Bytes ours(const Bytes& rgba, std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    TriangleResize r(w, h, tw, th);
    for (std::uint32_t y = 0; y < h; ++y) r.row(rgba.data() + std::size_t(y) * w * 4);
    EXPECT_TRUE(r.done());
    return r.take();
}

// The reference: the single-header resizer with the triangle filter, edges clamped, linear
// values, colour weighted by alpha. It asserts on some sizes; callers skip those.
Bytes reference(const Bytes& rgba, std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    Bytes out(std::size_t(tw) * th * 4);
    EXPECT_TRUE(stbir_resize_uint8_generic(rgba.data(), int(w), int(h), int(w * 4), out.data(), int(tw), int(th),
                                           int(tw * 4), 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                           STBIR_COLORSPACE_LINEAR, nullptr));
    return out;
}

// The largest difference in any channel between two RGBA pictures, pixels transparent in
// both compared by their alpha alone: their colour is nobody's to see.
int largest_difference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) {
        const int channels = a[i + 3] == 0 && b[i + 3] == 0 ? 1 : 4;
        for (int c = 4 - channels; c < 4; ++c) most = std::max(most, std::abs(int(a[i + c]) - int(b[i + c])));
    }
    return most;
}

// A resized picture hands back RGB 0 wherever its alpha is 0.
bool transparent_pixels_are_zero(const Bytes& rgba) {
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        if (rgba[i + 3] == 0 && (rgba[i] || rgba[i + 1] || rgba[i + 2])) return false;
    }
    return true;
}

// Every source side from 1 to 300 to a 32 x 32 cell, through the cell decoder: the sides
// on which the reference resizer aborted (39, 41 to 43, 45 to 47) give cells like the rest.
// Elsewhere the two agree to one level in 255; a solid picture stays exactly solid.
TEST(TriangleResize, EverySideTo32AgreesWithTheReference) {
    const std::set<std::uint32_t> reference_aborts{39, 41, 42, 43, 45, 46, 47};
    for (std::uint32_t n = 1; n <= 300; ++n) {
        SCOPED_TRACE("side " + std::to_string(n));
        const Bytes rgba = noise(std::size_t(n) * n * 4, n);
        const auto cell = vlk_graphics::decode_png_to_cell(vlk_graphics_test::pictures::png_rgba(n, n, rgba));
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->size(), 4096u);
        if (!reference_aborts.contains(n)) {
            EXPECT_LE(largest_difference(*cell, reference(rgba, n, n, 32, 32)), 1);
        }
        EXPECT_TRUE(n == 32 || transparent_pixels_are_zero(*cell));  // 32 is handed back as it is
        Bytes solid(std::size_t(n) * n * 4);
        for (std::size_t i = 0; i < solid.size(); ++i) solid[i] = std::uint8_t(37 + 50 * (i % 4));
        const Bytes out = ours(solid, n, n, 32, 32);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 37 + 50 * (i % 4)) << i;
    }
}

// Sizes the entry points ask for from sources of other shapes, and the background's
// shrinking to fit 2048 (each size that aborted goes through load_background in the frame
// tests).
TEST(TriangleResize, OtherShapesAgreeWithTheReference) {
    struct Case {
        std::uint32_t w, h, tw, th;
        bool reference_aborts;
    };
    const Case cases[] = {
        {2560, 1440, 2048, 1152, false}, {3000, 2000, 2048, 1365, true}, {2500, 10, 2048, 8, true},
        {4099, 43, 32, 32, true},        {255, 45, 32, 32, true},        {1, 1, 7, 300, false},
        {300, 1, 1, 1, false},           {7, 5, 700, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " to " + std::to_string(c.tw) + " x " +
                     std::to_string(c.th));
        const Bytes rgba = noise(std::size_t(c.w) * c.h * 4, c.w + c.h);
        const Bytes out = ours(rgba, c.w, c.h, c.tw, c.th);
        ASSERT_EQ(out.size(), std::size_t(c.tw) * c.th * 4);
        if (!c.reference_aborts) {
            EXPECT_LE(largest_difference(out, reference(rgba, c.w, c.h, c.tw, c.th)), 1);
        }
        // Opaque, the colour is resized as it is stored.
        Bytes opaque = rgba;
        for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        if (!c.reference_aborts) {
            EXPECT_LE(largest_difference(ours(opaque, c.w, c.h, c.tw, c.th), reference(opaque, c.w, c.h, c.tw, c.th)),
                      1);
        }
    }
}

// A sprite on a transparent backdrop, resized to a cell: what the backdrop's pixels hold
// never reaches the visible edge. Over transparent white and over transparent noise the
// cells agree to a level; both are saved to be looked at, enlarged, over a checkerboard.
TEST(TriangleResize, TransparentPixelsDoNotBleedIntoTheEdges) {
    const std::uint32_t side = 45;
    auto sprite = [&](bool noisy) {
        const Bytes backdrop = noise(std::size_t(side) * side * 4, 11);
        Bytes px(std::size_t(side) * side * 4);
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                std::uint8_t* p = px.data() + (std::size_t(y) * side + x) * 4;
                const double dx = x - 22.0, dy = y - 22.0, r = std::sqrt(dx * dx + dy * dy);
                if (r < 14) {  // a dark blue disc with a red band and a half-transparent rim
                    const bool band = y > 18 && y < 24;
                    p[0] = band ? 200 : 20, p[1] = 30, p[2] = band ? 30 : 90, p[3] = r < 12 ? 255 : 128;
                } else if (noisy) {
                    std::copy_n(backdrop.data() + (p - px.data()), 3, p);
                    p[3] = 0;
                } else {
                    p[0] = p[1] = p[2] = 255, p[3] = 0;
                }
            }
        }
        return px;
    };
    namespace pictures = vlk_graphics_test::pictures;
    const auto white = vlk_graphics::decode_png_to_cell(pictures::png_rgba(side, side, sprite(false)));
    const auto noisy = vlk_graphics::decode_png_to_cell(pictures::png_rgba(side, side, sprite(true)));
    ASSERT_TRUE(white && noisy);
    auto over_checks = [](const Bytes& cell) {
        Bytes shown(cell.size());
        for (std::size_t i = 0; i < cell.size(); i += 4) {
            const std::size_t x = i / 4 % 32, y = i / 4 / 32;
            const int check = (x / 4 + y / 4) % 2 ? 110 : 150;
            for (int c = 0; c < 3; ++c) {
                shown[i + c] = std::uint8_t((cell[i + c] * cell[i + 3] + check * (255 - cell[i + 3])) / 255);
            }
            shown[i + 3] = 255;
        }
        return vlk_graphics_test::Picture{32, 32, shown};
    };
    vlk_graphics_test::save_artifact("resize_sprite_over_white", over_checks(*white), 8);
    vlk_graphics_test::save_artifact("resize_sprite_over_noise", over_checks(*noisy), 8);
    EXPECT_LE(largest_difference(*white, *noisy), 1);
    EXPECT_TRUE(transparent_pixels_are_zero(*white));
    EXPECT_TRUE(transparent_pixels_are_zero(*noisy));
    // Every colour of the sprite has green 30: more, at a visible pixel, came from the backdrop.
    int edge = 0, brightness = 0;
    for (std::size_t i = 0; i < white->size(); i += 4) {
        if ((*white)[i + 3] == 0) continue;
        EXPECT_LE((*white)[i + 1], 31) << "pixel " << i / 4 << " of alpha " << int((*white)[i + 3]);
        if ((*white)[i + 3] == 255) continue;
        ++edge;
        brightness += ((*white)[i] + (*white)[i + 1] + (*white)[i + 2]) / 3;
    }
    ASSERT_GT(edge, 0);
    std::printf("mean brightness of the %d edge pixels over transparent white: %d\n", edge, brightness / edge);
}

// Rings on a gradient, shrunk for the background and to a cell, saved beside the
// reference's results to be looked at: the two must look alike and agree to a level.
TEST(TriangleResize, RingsLookAsTheReferenceMadeThem) {
    auto rings = [](std::uint32_t w, std::uint32_t h) {
        Bytes px(std::size_t(w) * h * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const double dx = x - w / 2.0, dy = y - h / 2.0;
                const bool ring = int(std::sqrt(dx * dx + dy * dy) / (w / 40.0)) % 2 == 0;
                std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
                p[0] = ring ? 240 : std::uint8_t(x * 255 / w);
                p[1] = ring ? 200 : 40;
                p[2] = ring ? 40 : std::uint8_t(y * 255 / h);
                p[3] = x < w / 8 ? 128 : 255;
            }
        }
        return px;
    };
    struct Case {
        const char* name;
        std::uint32_t w, h, tw, th, scale;
    };
    for (const Case& c : {Case{"background", 2560, 1440, 512, 288, 1}, Case{"cell", 300, 300, 32, 32, 8}}) {
        SCOPED_TRACE(c.name);
        const Bytes px = rings(c.w, c.h);
        const Bytes mine = ours(px, c.w, c.h, c.tw, c.th), theirs = reference(px, c.w, c.h, c.tw, c.th);
        vlk_graphics_test::save_artifact(std::string("resize_rings_") + c.name, {c.tw, c.th, mine}, c.scale);
        vlk_graphics_test::save_artifact(std::string("resize_rings_") + c.name + "_reference", {c.tw, c.th, theirs},
                                         c.scale);
        EXPECT_LE(largest_difference(mine, theirs), 1);
    }
}

// Rows past the last are ignored, and the picture is whole only once the last has come.
TEST(TriangleResize, TakesExactlyItsRows) {
    const Bytes two{10, 20, 30, 40, 50, 60, 70, 80};
    TriangleResize r(1, 2, 1, 1);
    r.row(two.data());
    EXPECT_FALSE(r.done());
    r.row(two.data() + 4);
    EXPECT_TRUE(r.done());
    r.row(two.data());
    // The colours weighted by their alphas, 40 and 80.
    EXPECT_EQ(r.take(), (Bytes{37, 47, 57, 60}));
}

}  // namespace
