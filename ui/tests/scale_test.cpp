/*
 * Pins down the text zoom and the snapping of rectangles to pixels by exact comparison, without a
 * tolerance. The zoom tests write a setting that each thread holds for itself, then read it back
 * both directly and through the pixel size of a text, so the fixture puts it back after each test.
 * The snapping tests share no state: they pass logical rectangles through a scale and compare the
 * physical ones that come out.
 */
#include "vlk_ui/scale.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <thread>

namespace vlk_graphics {
// Must stand in Rect's own namespace, where gtest finds it by argument-dependent lookup when a
// comparison fails.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
}  // namespace vlk_graphics

namespace {

using vlk_graphics::Rect;
using vlk_ui::Scale;
using vlk_ui::TextSize;

// Each test starts from the default; gtest may run them one after another on one thread.
class TextZoom : public ::testing::Test {
protected:
    void TearDown() override { vlk_ui::set_text_zoom(1.0f); }
};

TEST_F(TextZoom, IsOneUntilSet) {
    EXPECT_EQ(vlk_ui::text_zoom(), 1.0f);
    EXPECT_EQ(TextSize{12}.px(), 12.0f);
}

TEST_F(TextZoom, SettingClampsToOneToTwo) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float set, stored;
    };
    // Finite values go to the nearer end of the range, but infinities and NaN all give 1: a plain
    // clamp would turn +inf into 2.
    const Case cases[] = {
        {0.5f, 1.0f}, {1.0f, 1.0f}, {1.25f, 1.25f}, {2.0f, 2.0f}, {3.0f, 2.0f},
        {-1.0f, 1.0f}, {inf, 1.0f}, {-inf, 1.0f}, {nan, 1.0f},
    };
    for (const auto& c : cases) {
        vlk_ui::set_text_zoom(1.5f);  // a value that every case replaces
        vlk_ui::set_text_zoom(c.set);
        EXPECT_EQ(vlk_ui::text_zoom(), c.stored) << c.set;
    }
}

TEST_F(TextZoom, SizesFollowIt) {
    vlk_ui::set_text_zoom(1.5f);
    EXPECT_EQ(TextSize{13}.px(), 19.5f);
    EXPECT_EQ(TextSize{-8}.px(), -12.0f);
    EXPECT_EQ(TextSize{127}.px(), 190.5f);
    EXPECT_EQ(TextSize{0}.px(), 0.0f);
}

TEST_F(TextZoom, IsPerThread) {
    vlk_ui::set_text_zoom(2.0f);
    float other_zoom = 0;
    float other_px = 0;
    float other_after_set = 0;
    std::thread t([&] {
        other_zoom = vlk_ui::text_zoom();
        other_px = TextSize{12}.px();
        vlk_ui::set_text_zoom(1.25f);
        other_after_set = vlk_ui::text_zoom();
    });
    t.join();
    EXPECT_EQ(other_zoom, 1.0f);
    EXPECT_EQ(other_px, 12.0f);
    EXPECT_EQ(other_after_set, 1.25f);
    EXPECT_EQ(vlk_ui::text_zoom(), 2.0f);  // untouched by the other thread's setting
}

TEST(Scale, SnapsEdgesToWholePixels) {
    struct Case {
        const char* what;
        float scale;
        Rect logical, want;
    };
    const Case cases[] = {
        {"scale 1.5", 1.5f, {1, 1, 2, 2}, {1, 1, 3, 3}},
        {"scale 2", 2.0f, {0.25f, 0, 0.5f, 1}, {0, 0, 1, 2}},
        {"just below a whole number counts", 1.0f, {2.9996f, 2.9996f, 0, 0}, {3, 3, 0, 0}},
        {"further below does not", 1.0f, {2.998f, 2.998f, 0, 0}, {2, 2, 0, 0}},
        {"exact whole products", 3.0f, {1, 2, 3, 4}, {3, 6, 9, 12}},
        {"negative coordinates floor downwards", 1.0f, {-0.5f, -1.5f, 1, 1}, {-1, -2, 1, 1}},
        // The product rounds to 6.999, and 6.999 + 0.001 to just below 7: a fused
        // multiply-add would round once and give 7.
        {"product rounded before the addition", 1.5f, {4.666f, 0, 0, 0}, {6, 0, 0, 0}},
        {"size 0 stays 0", 1.5f, {3.3f, 3.3f, 0, 0}, {4, 4, 0, 0}},
    };
    for (const auto& c : cases) {
        // Position and size come from the snapped edges, each floored after 0.001 is added. For
        // {1, 1, 2, 2} at 1.5 the left edge 1.5 gives 1 and the right edge 4.5 gives 4, so the
        // width is 3.
        EXPECT_EQ(Scale{c.scale}.snap(c.logical), c.want) << c.what;
    }
}

TEST(Scale, NeighboursStayGapFree) {
    const Scale s{3.0f};
    Rect a = s.snap({0, 0, 1.3f, 1});
    Rect b = s.snap({1.3f, 0, 1.3f, 1});
    Rect both = s.snap({0, 0, 2.6f, 1});
    // The shared edge 1.3 * 3 = 3.9 floors to 3 and the far edge 7.8 to 7, so equal logical widths
    // become 3 and 4 pixels.
    EXPECT_EQ(a.x + a.w, b.x);
    EXPECT_EQ(a.w + b.w, both.w);
    EXPECT_EQ(a, (Rect{0, 0, 3, 3}));
    EXPECT_EQ(b, (Rect{3, 0, 4, 3}));
}

}  // namespace
