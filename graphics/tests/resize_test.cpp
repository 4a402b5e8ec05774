// The triangle filter: pictures of every size resized to the sizes the entry points ask
// for, without ending the process, and in agreement with the reference resizer the system
// used before wherever that one did not abort.

#include "../src/resize.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_resize.h>

#include <cmath>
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
// values. It asserts on some sizes; callers skip those.
Bytes reference(const Bytes& rgba, std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    Bytes out(std::size_t(tw) * th * 4);
    EXPECT_TRUE(stbir_resize_uint8_generic(rgba.data(), int(w), int(h), int(w * 4), out.data(), int(tw), int(th),
                                           int(tw * 4), 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                           STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr));
    return out;
}

int largest_difference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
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
    }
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
    EXPECT_EQ(r.take(), (Bytes{30, 40, 50, 60}));
}

}  // namespace
