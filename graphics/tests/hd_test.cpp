// The HD factor choice, and the two upscaling filters run on the real driver: the worked
// examples of the published algorithms, the properties they keep, and a pixel-art test
// sheet at 2x, 3x and 4x held against reviewed reference pictures.

#include "vlk_graphics/hd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "vlk_graphics/texture.hpp"
#include "vlk_platform/env.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;

// ---- the factor

struct ScaleCase {
    float tile;
    bool software;
    std::uint32_t w, h, max_side;
    std::uint32_t want;
};

TEST(HdScale, FollowsTheTileSizeCappedAndFittedToTheLargestSide) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ScaleCase cases[] = {
        {64, false, 600, 400, 8192, 2},
        {96, false, 600, 400, 8192, 3},
        {160, false, 600, 400, 8192, 4},  // the cap
        {160, true, 600, 400, 8192, 2},   // halved on a CPU adapter
        {32, false, 600, 400, 8192, 1},
        {0, false, 600, 400, 8192, 1},
        {48, false, 600, 400, 8192, 2},    // ceil(1.5)
        {33, false, 600, 400, 8192, 2},    // ceil(1.03)
        {128, false, 3000, 1000, 8192, 2},  // 4 x 3000 does not fit, 3 x 3000 neither, 2 x 3000 does
        {128, false, 3000, 1000, 5000, 1},
        {128, false, 1000, 3000, 9000, 3},  // the larger side decides
        {128, false, 2048, 2048, 8192, 4},  // exactly the largest side fits
        {-64, false, 600, 400, 8192, 1},
        {inf, false, 600, 400, 8192, 1},
        {nan, false, 600, 400, 8192, 1},
        {3.0e38f, false, 600, 400, 8192, 4},
        // The product saturates instead of wrapping round to a small side that would fit.
        {128, false, 4294967295u, 1, 4294967294u, 1},
        {128, false, 2147483648u, 1, 4294967294u, 1},
        {128, false, 1431655766u, 1, 4294967294u, 2},
        {128, false, 4294967295u, 1, 4294967295u, 4},  // a saturated product still fits the largest side
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hd_scale(c.tile, c.software, c.w, c.h, c.max_side), c.want)
            << "tile " << c.tile << " software " << c.software << " " << c.w << " x " << c.h << " max "
            << c.max_side;
    }
}

// ---- the filters on the driver

// 8-bit RGBA pixels, rows top first.
struct Image {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> px;

    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    void set(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> c) {
        std::copy(c.begin(), c.end(), px.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * 4));
    }
};

Image blank(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    Image img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) img.set(x, y, c);
    }
    return img;
}

// '#' white, anything else black; all rows of one length.
Image from_rows(const std::vector<std::string>& rows) {
    Image img = blank(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()),
                      {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < img.h; ++y) {
        for (std::uint32_t x = 0; x < img.w; ++x) {
            if (rows[y][x] == '#') img.set(x, y, {255, 255, 255, 255});
        }
    }
    return img;
}

// The pixel-art test sheet: shapes whose edges the filters treat differently. 48 x 32.
Image test_sheet() {
    const std::array<std::uint8_t, 4> sky{40, 52, 78, 255}, white{240, 240, 232, 255}, orange{232, 132, 40, 255},
        green{64, 160, 72, 255}, dark_green{32, 96, 48, 255}, brown{112, 72, 40, 255}, red{200, 40, 48, 255},
        yellow{248, 216, 80, 255}, black{16, 16, 20, 255};
    Image s = blank(48, 32, sky);
    auto put = [&](int x, int y, std::array<std::uint8_t, 4> c) {
        if (x >= 0 && y >= 0 && x < 48 && y < 32) s.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c);
    };
    // A filled disc.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const int dx = x - 7, dy = y - 7;
            if (dx * dx + dy * dy <= 26) put(x, y, orange);
        }
    }
    // A one-pixel 45-degree line and a 2:1 staircase.
    for (int i = 0; i < 12; ++i) put(15 + i, 2 + i, white);
    for (int i = 0; i < 16; ++i) put(28 + i, 13 - i / 2, yellow);
    // A checkerboard patch.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) put(40 + x, 24 + y, (x + y) % 2 ? black : white);
    }
    // A tree: a stepped crown on a trunk.
    for (int y = 0; y < 10; ++y) {
        const int half = y / 2 + 1;
        for (int x = -half; x <= half; ++x) put(8 + x, 16 + y, y % 3 == 2 && x == half ? dark_green : green);
    }
    for (int y = 26; y < 31; ++y) put(8, y, brown), put(9, y, brown);
    // A ring outline.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const int dx = x - 24, dy = y - 23, d = dx * dx + dy * dy;
            if (d >= 20 && d <= 30) put(x, y, red);
        }
    }
    // A grey ramp, and a letter A.
    for (int i = 0; i < 8; ++i) {
        for (int y = 30; y < 32; ++y) put(16 + 2 * i, y, {std::uint8_t(i * 32), std::uint8_t(i * 32), std::uint8_t(i * 32), 255}), put(17 + 2 * i, y, {std::uint8_t(i * 32), std::uint8_t(i * 32), std::uint8_t(i * 32), 255});
    }
    const char* letter[] = {"..#..", ".#.#.", "#...#", "#####", "#...#", "#...#"};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 5; ++x) {
            if (letter[y][x] == '#') put(33 + x, 17 + y, white);
        }
    }
    return s;
}

class HdFilterTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto f = HdFilter::create(device, gpu::TextureFormat::Rgba8UnormSrgb);
        ASSERT_TRUE(f.ok()) << f.error();
        filter.emplace(std::move(*f));
    }

    // The image filtered at the scale, as the target's stored bytes.
    Picture run(HdMode mode, std::uint32_t scale, const Image& img) {
        const gpu::Texture src = target(img.w, img.h, gpu::TextureFormat::Rgba8Unorm);
        const gpu::Texture dst = target(img.w * scale, img.h * scale, gpu::TextureFormat::Rgba8Unorm);
        EXPECT_TRUE(queue.write_texture(src, {}, img.px, {0, 4 * img.w, img.h}, {img.w, img.h, 1}).ok());
        auto sv = src.create_view({"src", std::nullopt});
        auto dv = dst.create_view({"dst", std::nullopt});
        EXPECT_TRUE(sv.ok() && dv.ok());
        auto enc = device.create_command_encoder({"hd-test"});
        auto rec = filter->record(device, queue, enc, *sv, *dv, mode, scale);
        EXPECT_TRUE(rec.ok()) << (rec ? "" : rec.error());
        submit(enc);
        return read(dst);
    }

    std::optional<HdFilter> filter;
};

const char* name(HdMode m) { return m == HdMode::Xbr ? "xbr" : "omni"; }

// Stored byte against a value 0 to 1, within one step of rounding.
::testing::AssertionResult near_byte(std::uint8_t got, double want) {
    if (std::abs(got - want * 255.0) <= 1.0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stored " << int(got) << ", want " << want * 255.0;
}

// The output window of a worked example: grey levels (0 to 1, as stored) from (x0, y0);
// outside it the output is `rest`, or is not checked when rest is below 0.
struct Window {
    std::uint32_t x0, y0;
    std::vector<std::vector<double>> values;
    double rest = 0;
};

void check_window(const Picture& out, const Window& w, HdMode mode, const char* what) {
    const auto wh = static_cast<std::uint32_t>(w.values.size());
    const auto ww = static_cast<std::uint32_t>(w.values[0].size());
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const bool inside = x >= w.x0 && y >= w.y0 && x < w.x0 + ww && y < w.y0 + wh;
            if (!inside && w.rest < 0) continue;
            const double want = inside ? w.values[y - w.y0][x - w.x0] : w.rest;
            const auto px = out.at(x, y);
            EXPECT_TRUE(near_byte(px[0], want) && px[0] == px[1] && px[1] == px[2] && px[3] == 255)
                << name(mode) << " " << what << " at " << x << "," << y << ": " << int(px[0]) << " " << int(px[1])
                << " " << int(px[2]) << " " << int(px[3]) << ", want " << want;
        }
    }
}

TEST_F(HdFilterTest, BothFiltersReproduceThePublishedWorkedExamplesAtTwice) {
    // Both filters compare and mix the stored values, so OmniScale's stored bytes are the
    // published values themselves, not their re-encoding with 1/2.2.
    const double q = 0.125, s = 0.875;
    const double r = 0.70711, h = 0.5, lo = 0.341886, hi = 0.658114;
    const std::vector<double> black(12, 0.0), white(12, 1.0);
    struct Example {
        const char* what;
        std::vector<std::string> source;
        Window xbr, omni;
    };
    const Example examples[] = {
        {"isolated pixel", {".....", ".....", "..#..", ".....", "....."},
         {4, 4, {{.5, .5}, {.5, .5}}}, {4, 4, {{r, r}, {r, r}}}},
        // The line's ends meet the clamped border: its interior only.
        {"diagonal line", {"#......", ".#.....", "..#....", "...#...", "....#..", ".....#.", "......#"},
         {4, 4, {{1, .5, 0, 0, 0, 0}, {.5, 1, .5, 0, 0, 0}, {0, .5, 1, .5, 0, 0}, {0, 0, .5, 1, .5, 0},
                 {0, 0, 0, .5, 1, .5}, {0, 0, 0, 0, .5, 1}}, -1},
         {4, 4, {{1, h, 0, 0, 0, 0}, {h, 1, h, 0, 0, 0}, {0, h, 1, h, 0, 0}, {0, 0, h, 1, h, 0},
                 {0, 0, 0, h, 1, h}, {0, 0, 0, 0, h, 1}}, -1}},
        {"2x2 block", {".....", ".##..", ".##..", ".....", "....."},
         {2, 2, {{q, s, s, q}, {s, 1, 1, s}, {s, 1, 1, s}, {q, s, s, q}}},
         {2, 2, {{r, 1, 1, r}, {1, 1, 1, 1}, {1, 1, 1, 1}, {r, 1, 1, r}}}},
        {"2:1 staircase", {"......", "......", "....##", "..####", "######", "######"},
         {0, 0, {black, black, black, black,
                 {0, 0, 0, 0, 0, 0, 0, 0, q, s, 1, 1}, {0, 0, 0, 0, 0, 0, q, s, 1, 1, 1, 1},
                 {0, 0, 0, 0, q, s, 1, 1, 1, 1, 1, 1}, {0, 0, q, s, 1, 1, 1, 1, 1, 1, 1, 1},
                 white, white, white, white}},
         {0, 4, {{0, 0, 0, 0, 0, 0, 0, 0, lo, hi, 1, 1}, {0, 0, 0, 0, 0, 0, lo, hi, 1, 1, 1, 1},
                 {0, 0, 0, 0, lo, hi, 1, 1, 1, 1, 1, 1}, {0, 0, lo, hi, 1, 1, 1, 1, 1, 1, 1, 1}}, -1}},
        {"plus ring", {".....", "..#..", ".#.#.", "..#..", "....."},
         {2, 2, {{0, 0, .5, .5, 0, 0}, {0, .5, 1, 1, .5, 0}, {.5, 1, .5, .5, 1, .5}, {.5, 1, .5, .5, 1, .5},
                 {0, .5, 1, 1, .5, 0}, {0, 0, .5, .5, 0, 0}}, -1},
         {2, 2, {{0, 0, h, h, 0, 0}, {0, h, 1, 1, h, 0}, {h, 1, h, h, 1, h}, {h, 1, h, h, 1, h},
                 {0, h, 1, 1, h, 0}, {0, 0, h, h, 0, 0}}, -1}},
    };
    for (const auto& e : examples) {
        const Image img = from_rows(e.source);
        check_window(run(HdMode::Xbr, 2, img), e.xbr, HdMode::Xbr, e.what);
        check_window(run(HdMode::Omni, 2, img), e.omni, HdMode::Omni, e.what);
    }
}

TEST_F(HdFilterTest, OmniScaleTellsColoursApartByTheirStoredValues) {
    // Greys of 26 and 38 differ as stored (a quarter of 3 x 12 / 255 is 0.035, over 0.018),
    // though in linear light they would count as alike. So the lighter pixel's corners are
    // rounded against a background that stays as it is, where a blend in linear light would
    // smear it over its neighbours.
    Image img = blank(5, 5, {26, 26, 26, 255});
    img.set(2, 2, {38, 38, 38, 255});
    const double corner = (38 - 12 * 0.29289) / 255;
    check_window(run(HdMode::Omni, 2, img), {4, 4, {{corner, corner}, {corner, corner}}, 26 / 255.0}, HdMode::Omni,
                 "dark grey pixel");
}

TEST_F(HdFilterTest, FlatPicturesStraightEdgesAndCheckerboardsComeOutAsNearestNeighbour) {
    Image checker = blank(8, 8, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            if ((x + y) % 2) checker.set(x, y, {230, 200, 30, 255});
        }
    }
    // A transparent flat source: alpha is not the filters' to keep.
    const Image flat = blank(7, 5, {90, 140, 200, 0});
    const Image edge = from_rows({"..###", "..###", "..###", "..###", "..###"});
    const Image bar = from_rows({".....", ".....", "#####", ".....", "....."});
    struct Case {
        const char* what;
        const Image* img;
        std::uint32_t margin;  // source pixels next to the border left unchecked
    };
    const Case cases[] = {{"flat", &flat, 0}, {"vertical edge", &edge, 0}, {"one-pixel bar", &bar, 0},
                          {"checkerboard", &checker, 2}};
    for (HdMode mode : {HdMode::Xbr, HdMode::Omni}) {
        for (std::uint32_t scale : {2u, 3u, 4u}) {
            for (const auto& c : cases) {
                const Picture out = run(mode, scale, *c.img);
                for (std::uint32_t y = c.margin * scale; y < out.height - c.margin * scale; ++y) {
                    for (std::uint32_t x = c.margin * scale; x < out.width - c.margin * scale; ++x) {
                        const auto want = c.img->at(x / scale, y / scale);
                        const auto got = out.at(x, y);
                        bool ok = got[3] == 255;
                        for (int ch = 0; ch < 3; ++ch) ok = ok && std::abs(got[ch] - want[ch]) <= 1;
                        ASSERT_TRUE(ok) << name(mode) << " x" << scale << " " << c.what << " at " << x << "," << y
                                        << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " "
                                        << int(got[3]);
                    }
                }
            }
        }
    }
}

// A pseudo-random picture of a few colours in runs, so that every rule meets real edges.
Image noise_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    const std::array<std::array<std::uint8_t, 4>, 6> palette{{{20, 20, 24, 255},
                                                              {240, 236, 220, 255},
                                                              {200, 60, 40, 255},
                                                              {60, 170, 80, 255},
                                                              {50, 90, 210, 255},
                                                              {128, 128, 128, 255}}};
    Image img = blank(w, h, palette[0]);
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // Mostly copy a neighbour, so that regions and lines form.
            const std::uint32_t r = state >> 24;
            if (r < 90 && x > 0) {
                img.set(x, y, img.at(x - 1, y));
            } else if (r < 180 && y > 0) {
                img.set(x, y, img.at(x, y - 1));
            } else {
                img.set(x, y, palette[(state >> 8) % palette.size()]);
            }
        }
    }
    return img;
}

TEST_F(HdFilterTest, OutputColoursComeOnlyFromTheNeighboursThePublishedAlgorithmsBlend) {
    // xBR blends E only with its edge neighbours B, D, F, H; OmniScale only with the three
    // neighbours nearest the output point; neither leaves the per-channel range of the
    // source pixel's 3 x 3 neighbourhood.
    const Image img = noise_picture(24, 20, 7);
    for (HdMode mode : {HdMode::Xbr, HdMode::Omni}) {
        for (std::uint32_t scale : {2u, 3u, 4u}) {
            const Picture out = run(mode, scale, img);
            for (std::uint32_t y = 0; y < out.height; ++y) {
                for (std::uint32_t x = 0; x < out.width; ++x) {
                    const int sx = static_cast<int>(x / scale), sy = static_cast<int>(y / scale);
                    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            if (mode == HdMode::Xbr && dx != 0 && dy != 0) continue;
                            const auto c = img.at(static_cast<std::uint32_t>(std::clamp(sx + dx, 0, int(img.w) - 1)),
                                                  static_cast<std::uint32_t>(std::clamp(sy + dy, 0, int(img.h) - 1)));
                            for (int ch = 0; ch < 3; ++ch) lo[ch] = std::min<int>(lo[ch], c[ch]), hi[ch] = std::max<int>(hi[ch], c[ch]);
                        }
                    }
                    const auto got = out.at(x, y);
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_TRUE(got[ch] + 1 >= lo[ch] && got[ch] <= hi[ch] + 1)
                            << name(mode) << " x" << scale << " at " << x << "," << y << " channel " << ch << ": "
                            << int(got[ch]) << " outside " << lo[ch] << " to " << hi[ch];
                    }
                    ASSERT_EQ(got[3], 255);
                }
            }
        }
    }
}

TEST_F(HdFilterTest, PixelsAwayFromEdgesCopyTheirSourcePixel) {
    // Every output pixel whose source pixel sits in a 5 x 5 patch of one colour is that colour.
    const Image sheet = test_sheet();
    for (HdMode mode : {HdMode::Xbr, HdMode::Omni}) {
        for (std::uint32_t scale : {2u, 3u, 4u}) {
            const Picture out = run(mode, scale, sheet);
            std::uint32_t checked = 0;
            for (std::uint32_t y = 0; y < out.height; ++y) {
                for (std::uint32_t x = 0; x < out.width; ++x) {
                    const int sx = static_cast<int>(x / scale), sy = static_cast<int>(y / scale);
                    const auto c = sheet.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
                    bool uniform = true;
                    for (int dy = -2; dy <= 2 && uniform; ++dy) {
                        for (int dx = -2; dx <= 2 && uniform; ++dx) {
                            uniform = sheet.at(static_cast<std::uint32_t>(std::clamp(sx + dx, 0, int(sheet.w) - 1)),
                                               static_cast<std::uint32_t>(std::clamp(sy + dy, 0, int(sheet.h) - 1))) == c;
                        }
                    }
                    if (!uniform) continue;
                    ++checked;
                    const auto got = out.at(x, y);
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(got[ch], c[ch]) << name(mode) << " x" << scale << " at " << x << "," << y;
                    }
                }
            }
            EXPECT_GT(checked, out.width * out.height / 4);
        }
    }
}

// ---- the test sheet

// From the build, not __FILE__: a compiler cache may make __FILE__ relative.
std::filesystem::path reference_dir() { return VLK_GRAPHICS_REFERENCE_DIR; }

TEST_F(HdFilterTest, TestSheetAtTwoThreeAndFourTimesMatchesItsReviewedReference) {
    const Image sheet = test_sheet();
    {
        Picture src{sheet.w, sheet.h, sheet.px};
        save_artifact("hd_sheet_source", src, 4);
    }
    constexpr std::uint32_t gap = 4;
    for (HdMode mode : {HdMode::Xbr, HdMode::Omni}) {
        // The three scales side by side on a neutral grey.
        Picture whole{sheet.w * (2 + 3 + 4) + 2 * gap, sheet.h * 4, {}};
        whole.bytes.assign(std::size_t{whole.width} * whole.height * 4, 0);
        for (std::size_t i = 0; i < whole.bytes.size(); i += 4) {
            whole.bytes[i] = whole.bytes[i + 1] = whole.bytes[i + 2] = 96;
            whole.bytes[i + 3] = 255;
        }
        std::uint32_t left = 0;
        for (std::uint32_t scale : {2u, 3u, 4u}) {
            const Picture out = run(mode, scale, sheet);
            for (std::uint32_t y = 0; y < out.height; ++y) {
                std::copy_n(out.bytes.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * out.width * 4),
                            out.width * 4,
                            whole.bytes.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * whole.width + left) * 4));
            }
            left += out.width + gap;
        }
        const std::string file = std::string("hd_sheet_") + name(mode);
        save_artifact(file, whole);

        const auto reference = reference_dir() / (file + ".png");
        if (vlk_platform::env_set("VORLIX_BLESS_GOLDENS")) {
            std::filesystem::create_directories(reference.parent_path());
            std::filesystem::copy_file(artifact_dir() / (file + ".png"), reference,
                                       std::filesystem::copy_options::overwrite_existing);
            std::fprintf(stderr, "BLESSED %s\n", reference.string().c_str());
            continue;
        }
        std::ifstream in(reference, std::ios::binary);
        ASSERT_TRUE(in) << "no reference picture " << reference;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto ref = decode_png_rgba(bytes);
        ASSERT_TRUE(ref.has_value()) << reference;
        ASSERT_EQ(ref->width, whole.width);
        ASSERT_EQ(ref->height, whole.height);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.bytes.size(); ++i) {
            if (std::abs(int(whole.bytes[i]) - int(ref->rgba[i])) > 2) ++differing;
        }
        EXPECT_EQ(differing, 0u) << file << " differs from " << reference << "; see the artifact " << file << ".png";
    }
}

}  // namespace
