/*
 * Pins the numbers of the HUD layout and of its readouts. Most layout tests build a HudLayout from
 * a window size and options, then compare its rectangles with literals worked out by hand or with
 * a second layout that must come out equal. The equal-layout comparisons show how bad input is
 * normalised: sizes, chat height, column counts and bar counts are brought into range before
 * anything is placed. Scaling is tested as a later step that turns a finished logical layout into
 * whole pixels through snap_rect. The readout test at the end needs no layout.
 */
#include "vlk_graphics/hud_frame.hpp"
#include "vlk_graphics/hud_strips.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace vlk_graphics {
// Must sit in Rect's own namespace, because GoogleTest finds PrintTo by argument-dependent lookup.
// The definition lives in another source file, so both have to be linked into one test program.
void PrintTo(const Rect& r, std::ostream* os);  // lib_test.cpp
}  // namespace vlk_graphics

namespace {

using namespace vlk_graphics;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The margins are 8. Across, 8 + 184 + 8 = 200 is taken on each side, leaving 1280 - 400 = 880.
// Down, the view starts at 24 + 8 + 19 + 8 = 59 and ends at 564, which is 8 above the chat at 720
// - 8 - 140 = 572.
TEST(HudLayout, DefaultLayoutOfA1280By720Window) {
    const HudLayout l = hud_layout(1280, 720);
    EXPECT_EQ(l.view, (Rect{200, 59, 880, 505}));
    EXPECT_EQ(l.top_bar, (Rect{0, 0, 1280, 24}));
    EXPECT_EQ(l.upper_strip, (Rect{200, 32, 880, 19}));
    EXPECT_EQ(l.chat, (Rect{200, 572, 880, 140}));
    EXPECT_EQ(l.view_footer, (Rect{400, 520, 480, 40}));
    // With no bar below, the first track is an empty rectangle at the middle of the view's bottom
    // edge, not a missing value.
    EXPECT_EQ(l.first_track, (Rect{640, 564, 0, 0}));
    EXPECT_EQ(l.left_first, (Rect{8, 32, 184, 680}));
    EXPECT_EQ(l.right_first, (Rect{1088, 32, 184, 680}));
    EXPECT_EQ(l.left_area, l.left_first);
    EXPECT_EQ(l.right_area, l.right_first);
    EXPECT_EQ(l.left_count, 1u);
    EXPECT_EQ(l.right_count, 1u);
    EXPECT_EQ(l.scale, 1.0f);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_FALSE(l.bars[i] || l.tracks[i] || l.buttons[i]) << i;
    }
}

// Each bar takes 40 from the view: the bottom one lowers its height from 505 to 465, the side ones
// its width from 880 to 800. The footer moves up with the view's bottom edge and stays centred on
// x 640.
TEST(HudLayout, OneBarOnEachSide) {
    const HudLayout l = hud_layout_strips(1280, 720, 140, 1, 1, HudStrips{1, 1, 1, 19, 24});
    EXPECT_EQ(l.view, (Rect{240, 59, 800, 465}));
    EXPECT_EQ(l.view_footer, (Rect{400, 480, 480, 40}));
    // The nine slots are three per side: 0 to 2 below, 3 to 5 left, 6 to 8 right. Tracks lie 2
    // inside the bar's thickness and are centred along its length, as in 424 + 432 / 2 = 640.
    struct Bar {
        std::size_t slot;
        Rect bar, track, button;
    };
    const Bar bars[] = {
        {0, {200, 524, 880, 40}, {424, 526, 432, 36}, {1065, 537, 13, 13}},  // bottom
        {3, {200, 59, 40, 465}, {202, 76, 36, 431}, {213, 509, 13, 13}},     // left
        {6, {1040, 59, 40, 465}, {1042, 76, 36, 431}, {1053, 509, 13, 13}},  // right
    };
    for (const Bar& b : bars) {
        // ASSERT and not EXPECT, since the lines below dereference all three values.
        ASSERT_TRUE(l.bars[b.slot] && l.tracks[b.slot] && l.buttons[b.slot]) << b.slot;
        EXPECT_EQ(*l.bars[b.slot], b.bar) << b.slot;
        EXPECT_EQ(*l.tracks[b.slot], b.track) << b.slot;
        EXPECT_EQ(*l.buttons[b.slot], b.button) << b.slot;
    }
    for (std::size_t slot : {1, 2, 4, 5, 7, 8}) EXPECT_FALSE(l.bars[slot] || l.tracks[slot] || l.buttons[slot]);
    EXPECT_EQ(l.first_track, *l.tracks[0]);
}

// NaN fails every ordered comparison, so a plain "smaller than the minimum" test would let it
// through. The last pair has a valid width with a NaN height, so one bad side has to be caught
// without the other.
TEST(HudLayout, SizesBelowTheMinimumOrNotANumberGiveTheMinimumLayout) {
    const HudLayout minimum = hud_layout(640, 391);
    for (auto [w, h] : {std::pair{100.0f, 100.0f}, std::pair{0.0f, 0.0f}, std::pair{-5.0f, 391.0f},
                        std::pair{nan_f, nan_f}, std::pair{640.0f, nan_f}}) {
        EXPECT_EQ(hud_layout(w, h), minimum) << w << " x " << h;
    }
    EXPECT_EQ(minimum.top_bar, (Rect{0, 0, 640, 24}));
    // A column fills what the top bar leaves, less a margin of 8 above and 8 below: 391 - 24 - 16
    // = 351.
    EXPECT_EQ(minimum.left_first.h, 391 - 24 - 16);
    // The minimum grows with the bars: three below, three on each side.
    const HudStrips many{3, 3, 3, 19, 24};
    // Six side bars of 40 add 240 to the minimum width, three bottom bars add 120 to the minimum
    // height.
    const HudLayout grown = hud_layout_strips(0, 0, 140, 1, 1, many);
    EXPECT_EQ(grown.top_bar, (Rect{0, 0, 640 + 240, 24}));
    EXPECT_EQ(grown.left_first.h + 24 + 16, 391 + 120);
}

// Infinity of either sign is treated like NaN here, unlike the chat height, where positive
// infinity means the largest allowed height.
TEST(HudLayout, StripHeightsThatAreNotNumbersCountAs0) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        HudStrips given, same_as;
    };
    const Case cases[] = {
        {{1, 1, 1, nan_f, 24}, {1, 1, 1, 0, 24}},
        {{1, 1, 1, 19, nan_f}, {1, 1, 1, 19, 0}},
        {{0, 0, 0, nan_f, nan_f}, {0, 0, 0, 0, 0}},
        {{1, 1, 1, inf, 24}, {1, 1, 1, 0, 24}},
        {{1, 1, 1, 19, -inf}, {1, 1, 1, 19, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given.strip_height) + ", " + std::to_string(c.given.top_height));
        EXPECT_EQ(hud_layout_strips(1280, 720, 140, 1, 1, c.given), hud_layout_strips(1280, 720, 140, 1, 1, c.same_as));
        // Repeats the check at the minimum size, so that a bad strip height cannot leak into the
        // minimum itself.
        EXPECT_EQ(hud_layout_strips(nan_f, nan_f, 140, 1, 1, c.given), hud_layout_strips(0, 0, 140, 1, 1, c.same_as));
    }
}

TEST(HudLayout, ChatHeightIsKeptBetween90AndWhatLeavesTheView120High) {
    struct Case {
        float chat;
        float want_chat;
        float want_view_h;
    };
    // 720 high, no bars: Cmax = 720 - 19 - 24 - 152 = 525.
    const Case cases[] = {
        {140, 140, 505},  {50, 90, 555},   {90, 90, 555},  {10000, 525, 120},
        {525, 525, 120},  {-1, 90, 555},   {nan_f, 90, 555},
        {std::numeric_limits<float>::infinity(), 525, 120},
    };
    for (const Case& c : cases) {
        const HudLayout l = hud_layout_chat(1280, 720, c.chat);
        EXPECT_EQ(l.chat.h, c.want_chat) << c.chat;
        // The chat grows upwards: its bottom edge stays 8 above the window's, whatever its height.
        EXPECT_EQ(l.chat.y, 720 - 8 - c.want_chat) << c.chat;
        EXPECT_EQ(l.view.h, c.want_view_h) << c.chat;
    }
}

TEST(HudLayout, ColumnCountsOf0CountAs1AndBarCountsAbove3As3) {
    // The layout itself raises a count of 0 to 1, whereas hud_min_width takes 0 as no column at
    // all.
    EXPECT_EQ(hud_layout_cols(1280, 720, 140, 0, 0), hud_layout(1280, 720));
    EXPECT_EQ(hud_layout_strips(1280, 720, 140, 1, 1, HudStrips{9, 4, 1000, 19, 24}),
              hud_layout_strips(1280, 720, 140, 1, 1, HudStrips{3, 3, 3, 19, 24}));

    const HudLayout two = hud_layout_cols(1600, 720, 140, 2, 3);
    EXPECT_EQ(two.left_count, 2u);
    EXPECT_EQ(two.right_count, 3u);
    // Middle area after 2 x 184 + 8 on the left and a gap.
    EXPECT_EQ(two.view.x, 376 + 16);
    // Three columns on the right take 3 x 184 + 2 x 8 = 568; the 32 is the outer margin and the
    // gap to the view on both sides.
    EXPECT_EQ(two.view.w, 1600 - 376 - 568 - 32);
    EXPECT_EQ(two.left_column(1), (Rect{200, 32, 184, 680}));
    // Columns are counted from the window's edge inwards. On the right, column 0 starts at 1600 -
    // 192 = 1408 and each further one lies 192 to the left, so column 2 starts at 1024.
    EXPECT_EQ(two.right_column(2), (Rect{1600 - 192 - 384, 32, 184, 680}));
}

TEST(HudLayout, MinWidth) {
    struct Case {
        std::uint64_t a, b;
        HudStrips strips;
        float want;
    };
    // Bar counts are limited to 3 here too: in the third case 2 left and 9 right bars count as 5,
    // and 5 x 40 = 200.
    const Case cases[] = {
        {1, 1, {}, 640},
        {0, 0, {}, 272},  // no column, no gap: the count's subtraction must not wrap
        {0, 1, {0, 2, 9, 19, 24}, 272 + 184 + 200},
        {2, 3, {}, 376 + 568 + 272},
    };
    for (const Case& c : cases) EXPECT_EQ(hud_min_width(c.a, c.b, c.strips), c.want) << c.a << " " << c.b;
    // The layout's own minimum is the same number for counts of at least 1.
    EXPECT_EQ(hud_layout_strips(0, 0, 140, 2, 3, HudStrips{}).top_bar.w, hud_min_width(2, 3, HudStrips{}));
}

TEST(HudLayout, ScaledSnapsEveryRectangleAndKeepsTheAreasLogical) {
    const HudLayout logical = hud_layout_strips(1280, 720, 140, 1, 1, HudStrips{1, 1, 0, 19, 24});
    EXPECT_EQ(logical.scaled(1.0f), logical);

    const HudLayout big = logical.scaled(1.5f);
    EXPECT_EQ(big.scale, 1.5f);
    // The areas stay in logical units while the other rectangles become pixels, so code that mixes
    // them has to apply the scale first.
    EXPECT_EQ(big.left_area, logical.left_area);
    EXPECT_EQ(big.right_area, logical.right_area);
    EXPECT_EQ(big.chat, snap_rect(logical.chat, 1.5f));
    EXPECT_EQ(*big.buttons[3], snap_rect(*logical.buttons[3], 1.5f));
    EXPECT_FALSE(big.bars[6]);
    EXPECT_EQ(big.left_column(0), big.left_first);

    // Edges are snapped, not sizes: the top 59 x 1.5 = 88.5 goes down to 88, the bottom 564 x 1.5
    // = 846 stays, and the height is 846 - 88 = 758, although 505 x 1.5 is 757.5.
    EXPECT_EQ(hud_layout(1280, 720).scaled(1.5f).view, (Rect{300, 88, 1320, 758}));
    // The index is not checked against left_count: this layout has one column, yet column 1 gets
    // the place it would have, here over the view.
    EXPECT_EQ(hud_layout(1280, 720).left_column(1), (Rect{200, 32, 184, 680}));
}

TEST(HudLayout, SnapRectSharesEdges) {
    struct Case {
        Rect in;
        float k;
        Rect want;
    };
    const Case cases[] = {
        {{1, 1, 2, 2}, 1.5f, {1, 1, 3, 3}},
        {{0.25f, 0, 0.5f, 1}, 2.0f, {0, 0, 1, 2}},
        {{2.9996f, 0, 0, 0}, 1.0f, {3, 0, 0, 0}},  // less than 0.001 below a whole number
        {{2.998f, 0, 0, 0}, 1.0f, {2, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(snap_rect(c.in, c.k), c.want);
    // The shared edge 3.9 becomes 3 for both, so a is 3 wide and b runs from 3 to 7. Rounding each
    // width by itself would give 3 + 3 and leave a gap.
    const Rect a = snap_rect({0, 0, 1.3f, 1}, 3), b = snap_rect({1.3f, 0, 1.3f, 1}, 3);
    EXPECT_EQ(a.x + a.w, b.x);
    EXPECT_EQ(a.w + b.w, snap_rect({0, 0, 2.6f, 1}, 3).w);
}

TEST(HudReadouts, ColoursAndTexts) {
    auto rgb = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color::from_srgb8(r, g, b, 1.0f); };
    const Color green = rgb(64, 192, 64), yellow = rgb(230, 200, 46), red = rgb(194, 43, 43);
    const std::pair<std::optional<std::uint16_t>, Color> pings[] = {
        {0, green}, {249, green}, {250, yellow}, {499, yellow}, {500, red}, {65535, red}, {std::nullopt, yellow}};
    // 9999 only labels the case without a ping in a failure message.
    for (const auto& [ping, want] : pings) EXPECT_EQ(ping_color(ping), want) << ping.value_or(9999);
    EXPECT_EQ(ping_label(42), "Ping: 42 ms");
    EXPECT_EQ(ping_label(std::nullopt), "Ping: ??");
    EXPECT_EQ(fps_label(60), "FPS: 60");

    // Both ends of every colour's range are listed, so moving a limit by one fails a case.
    const std::pair<std::uint8_t, Color> health[] = {
        {255, rgb(0, 188, 0)},   {93, rgb(0, 188, 0)},     {92, rgb(80, 161, 80)},  {61, rgb(80, 161, 80)},
        {60, rgb(161, 161, 0)},  {31, rgb(161, 161, 0)},   {30, rgb(191, 10, 10)},  {9, rgb(191, 10, 10)},
        {8, rgb(145, 15, 15)},   {4, rgb(145, 15, 15)},    {3, rgb(133, 12, 12)},   {0, rgb(133, 12, 12)},
    };
    for (const auto& [p, want] : health) EXPECT_EQ(health_bar_color(p), want) << int(p);

    // A maximum of 0 gives an empty bar and no division by zero; a value above the maximum is cut
    // to a full bar.
    EXPECT_EQ(bar_fill_fraction(5, 0), 0.0f);
    EXPECT_EQ(bar_fill_fraction(7, 5), 1.0f);
    EXPECT_EQ(bar_fill_fraction(1, 4), 0.25f);
    EXPECT_EQ(bar_fill_fraction(0, 4), 0.0f);
}

}  // namespace
