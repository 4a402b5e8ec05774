// Every widget painter, read back from the bands of an offscreen renderer; and a picture of
// a few of them drawn on the real driver.
#include <gtest/gtest.h>

#include <cmath>

#include "support/toolkit_fixture.hpp"
#include "vlk_ui/tooltip.hpp"
#include "vlk_ui/widgets/card.hpp"
#include "vlk_ui/widgets/check.hpp"
#include "vlk_ui/widgets/item_card.hpp"
#include "vlk_ui/widgets/map_pin.hpp"
#include "vlk_ui/widgets/marks.hpp"
#include "vlk_ui/widgets/picture.hpp"
#include "vlk_ui/widgets/scrollbar.hpp"
#include "vlk_ui/widgets/window.hpp"

namespace {

using vlk_graphics::FontStyle;
using vlk_graphics::Rect;
using vlk_ui::Srgb8;
using vlk_ui_test::Fill;
using vlk_ui_test::PaintTest;

// Widget painters are called with layout rectangles, and the fills, texts and sprite calls they
// leave in the offscreen renderer are compared with colours from the fixture's theme. Fill-only
// painters go through a table given to run, while those with text, pictures or many fills use a
// context directly and clear the recordings with reset between parts. This fixture adds a reader
// that picks queued texts by style and expects each queued text to have size 12, so it suits
// contexts at scale 1 with that text size. The last test swaps in a theme of its own, draws a
// sheet of widgets, saves the picture and samples two pixels.
class Painters : public PaintTest {
protected:
    // The queued texts as (text, x, y, colour) with their styles all regular or all bold.
    std::vector<std::tuple<std::string, float, float, Srgb8>> queued_texts(FontStyle style = FontStyle::Regular) {
        // Texts in another style are left out of the result without a failure, so a test that
        // needs the full number has to look at texts() as well.
        std::vector<std::tuple<std::string, float, float, Srgb8>> out;
        auto t = texts();
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Checked before the style filter, so it covers texts that are then left out too.
            EXPECT_EQ(t[i].size, 12.0f);
            if (styles()[i] == style) out.emplace_back(t[i].text, t[i].x, t[i].y, vlk_ui_test::srgb_of(t[i].color));
        }
        return out;
    }
};

// Expected fills are listed in painting order, which decides who owns the corner pixels. A frame
// paints top and left before right and bottom, so dark covers the shared corners; cards and wells
// paint right and bottom first, so light covers them.
TEST_F(Painters, FramesCardsWellsRingsAndMarks) {
    const auto& t = theme;
    // The right edge is at 40 and the bottom at 60, so a side one unit thick starts at 39 or 59,
    // and one of two units at 38 or 58.
    const Rect r{10, 20, 30, 40};
    // The title rule is inset 2 at both ends and lies 16 below the top. Target rings stay inside
    // the rectangle, whereas state rings lie one unit outside it: {1, 1, 2, 2} gives a top side
    // {0, 0, 4, 1}. For the scroll bar, 10 of 1000 on a track of 100 would be a thumb of 1, but it
    // comes out at 12; the largest offset, 990, puts it at 100 - 12 = 88, flush with the end.
    run({
        {"large frame: fill, then a bevel of 2", 1, [&](auto& cx) { vlk_ui::window::paint_frame(cx, r, false, false); },
         {{r, t.panel_fill}, {{10, 20, 30, 2}, t.panel_light}, {{10, 20, 2, 40}, t.panel_light},
          {{38, 20, 2, 40}, t.panel_dark}, {{10, 58, 30, 2}, t.panel_dark}}},
        {"small frame with title rule", 1, [&](auto& cx) { vlk_ui::window::paint_frame(cx, r, true, true); },
         {{r, t.frame_fill}, {{10, 20, 30, 1}, t.frame_light}, {{10, 20, 1, 40}, t.frame_light},
          {{39, 20, 1, 40}, t.frame_dark}, {{10, 59, 30, 1}, t.frame_dark}, {{12, 36, 26, 1}, t.rule}}},
        {"raised card of tone 2", 1, [&](auto& cx) { vlk_ui::card::paint_raised(cx, r, 2); },
         {{r, t.card_fill[2]}, {{39, 20, 1, 40}, t.panel_dark}, {{10, 59, 30, 1}, t.panel_dark},
          {{10, 20, 30, 1}, t.panel_light}, {{10, 20, 1, 40}, t.panel_light}}},
        {"a tone past the theme's tones: no body", 1, [&](auto& cx) { vlk_ui::card::paint_raised(cx, r, 3); },
         {{{39, 20, 1, 40}, t.panel_dark}, {{10, 59, 30, 1}, t.panel_dark}, {{10, 20, 30, 1}, t.panel_light},
          {{10, 20, 1, 40}, t.panel_light}}},
        {"a well", 1, [&](auto& cx) { vlk_ui::picture::paint_well(cx, r, false); },
         {{r, t.well_fill}, {{39, 20, 1, 40}, t.edge_dark}, {{10, 59, 30, 1}, t.edge_dark},
          {{10, 20, 30, 1}, t.edge_light}, {{10, 20, 1, 40}, t.edge_light}}},
        {"a highlighted well", 1, [&](auto& cx) { vlk_ui::picture::paint_well(cx, {0, 0, 4, 4}, true); },
         {{{0, 0, 4, 4}, t.well_highlight}, {{3, 0, 1, 4}, t.edge_dark}, {{0, 3, 4, 1}, t.edge_dark},
          {{0, 0, 4, 1}, t.edge_light}, {{0, 0, 1, 4}, t.edge_light}}},
        {"target kind 0: nothing", 1, [&](auto& cx) { vlk_ui::picture::paint_target(cx, r, 0); }, {}},
        {"target kind 1 rings the outermost unit in signal_c", 1,
         [&](auto& cx) { vlk_ui::picture::paint_target(cx, r, 1); },
         {{{10, 20, 30, 1}, t.signal_c}, {{10, 59, 30, 1}, t.signal_c}, {{10, 21, 1, 38}, t.signal_c},
          {{39, 21, 1, 38}, t.signal_c}}},
        {"target kind 2 in signal_a", 1, [&](auto& cx) { vlk_ui::picture::paint_target(cx, {0, 0, 3, 3}, 2); },
         {{{0, 0, 3, 1}, t.signal_a}, {{0, 2, 3, 1}, t.signal_a}, {{0, 1, 1, 1}, t.signal_a},
          {{2, 1, 1, 1}, t.signal_a}}},
        {"selected wins over hovered", 1,
         [&](auto& cx) { vlk_ui::picture::paint_state_ring(cx, {1, 1, 2, 2}, true, true); },
         {{{0, 0, 4, 1}, t.selected}, {{0, 3, 4, 1}, t.selected}, {{0, 1, 1, 2}, t.selected},
          {{3, 1, 1, 2}, t.selected}}},
        {"hovered", 1, [&](auto& cx) { vlk_ui::picture::paint_state_ring(cx, {1, 1, 2, 2}, false, true); },
         {{{0, 0, 4, 1}, t.hover}, {{0, 3, 4, 1}, t.hover}, {{0, 1, 1, 2}, t.hover}, {{3, 1, 1, 2}, t.hover}}},
        {"neither", 1, [&](auto& cx) { vlk_ui::picture::paint_state_ring(cx, {1, 1, 2, 2}, false, false); }, {}},
        {"new-item mark near the top right", 1, [&](auto& cx) { vlk_ui::new_marker::paint_mark(cx, r); },
         {{{30, 24, 6, 6}, t.selected}}},
        {"new-item ring", 1, [&](auto& cx) { vlk_ui::new_marker::paint_ring(cx, {0, 0, 4, 4}); },
         {{{3, 0, 1, 4}, t.selected}, {{0, 3, 4, 1}, t.selected}, {{0, 0, 4, 1}, t.selected},
          {{0, 0, 1, 4}, t.selected}}},
        {"new-item dot: three fills", 1, [&](auto& cx) { vlk_ui::new_marker::paint_dot(cx, 5, 6); },
         {{{6, 6, 4, 1}, t.selected}, {{5, 7, 6, 4}, t.selected}, {{6, 11, 4, 1}, t.selected}}},
        {"mark dot kind 1: six fills", 1, [&](auto& cx) { vlk_ui::marks::paint_dot(cx, 5, 6, 1); },
         {{{6, 6, 4, 1}, t.signal_c}, {{5, 7, 6, 1}, t.signal_c}, {{5, 8, 6, 1}, t.signal_c},
          {{5, 9, 6, 1}, t.signal_c}, {{5, 10, 6, 1}, t.signal_c}, {{6, 11, 4, 1}, t.signal_c}}},
        {"scroll bar showing everything: the track alone", 1,
         [&](auto& cx) { vlk_ui::scrollbar::paint_scrollbar(cx, {0, 0, 8, 100}, 0, 10, 10); },
         {{{0, 0, 8, 100}, t.scroll_track}}},
        {"scroll bar: track, then thumb", 1,
         [&](auto& cx) { vlk_ui::scrollbar::paint_scrollbar(cx, {0, 0, 8, 100}, 990, 10, 1000); },
         {{{0, 0, 8, 100}, t.scroll_track}, {{0, 88, 8, 12}, t.hover}}},
        {"a scroll bar without width has no thumb", 1,
         [&](auto& cx) { vlk_ui::scrollbar::paint_scrollbar(cx, {0, 0, 0, 100}, 0, 10, 1000); }, {}},
    });
    // Mark kinds 0 and 2.
    reset();
    // The kinds of a mark dot are numbered differently from those of a target: kind 0 draws a dot
    // in signal_a here, while target kind 0 draws nothing and signal_a belongs to target kind 2.
    vlk_ui::marks::paint_dot(cx(), 0, 0, 0);
    vlk_ui::marks::paint_dot(cx(), 0, 0, 2);
    const auto dots = fills();
    // Each dot takes six fills, so the second one starts at index 6. The fatal check keeps the
    // indexing below in range.
    ASSERT_EQ(dots.size(), 12u);
    EXPECT_EQ(dots[0].colour, t.signal_a);
    EXPECT_EQ(dots[6].colour, t.text_muted);
}

// A square box is one fill, four sides and, when ticked, one more fill. A round box is built row
// by row, and its expectations rely on the fixed order of fills within a row.
TEST_F(Painters, TickBoxes) {
    const auto& t = theme;
    auto& c = cx();
    auto count = [&](bool round, bool ticked) {
        // Clearing first makes each result the fills of one box alone. The context is taken once,
        // outside the lambda, and stays in use across the resets.
        reset();
        vlk_ui::check::paint_tick_box(c, 0, 0, round, ticked);
        return fills();
    };
    EXPECT_EQ(count(false, false).size(), 5u);
    const auto square = count(false, true);
    ASSERT_EQ(square.size(), 6u);
    EXPECT_EQ(square[0], (Fill{{0, 0, 12, 12}, t.tick_fill}));
    // The tick leaves 3 units free on each side of the 12-unit box: 3 + 6 + 3.
    EXPECT_EQ(square[5], (Fill{{3, 3, 6, 6}, t.selected}));

    // Twelve rows of three fills each: the body, then its left end, then its right end. Row n
    // therefore starts at index 3n, and a tick adds six more fills after index 35.
    EXPECT_EQ(count(true, false).size(), 36u);
    const auto round = count(true, true);
    ASSERT_EQ(round.size(), 42u);
    // Row 0: body in edge_light, both ends edge_light; row 6: tick_fill, the right end dark;
    // row 11: body edge_dark.
    EXPECT_EQ(round[0], (Fill{{4, 0, 4, 1}, t.edge_light}));
    EXPECT_EQ(round[1], (Fill{{4, 0, 1, 1}, t.edge_light}));
    EXPECT_EQ(round[2], (Fill{{7, 0, 1, 1}, t.edge_light}));
    // Index 16 is 5 x 3 + 1, the left end of row 5. Rows 5 and 6 are where the right end changes
    // from light to dark.
    EXPECT_EQ(round[16], (Fill{{0, 5, 1, 1}, t.edge_light}));
    EXPECT_EQ(round[17], (Fill{{11, 5, 1, 1}, t.edge_light}));
    EXPECT_EQ(round[18], (Fill{{0, 6, 12, 1}, t.tick_fill}));
    // Index 20 is 6 x 3 + 2, the right end of row 6, the first row of the lower half.
    EXPECT_EQ(round[20], (Fill{{11, 6, 1, 1}, t.edge_dark}));
    EXPECT_EQ(round[33], (Fill{{4, 11, 4, 1}, t.edge_dark}));
    // The left end is light even in the last row, where the body is already dark.
    EXPECT_EQ(round[34], (Fill{{4, 11, 1, 1}, t.edge_light}));
    // What follows the 36 fills of the box is the tick, a 6 x 6 square in rows 3 to 8 whose first
    // and last rows are one unit shorter at both ends.
    const std::vector<Fill> tick(round.begin() + 36, round.end());
    EXPECT_EQ(tick, (std::vector<Fill>{{{4, 3, 4, 1}, t.selected},
                                       {{3, 4, 6, 1}, t.selected},
                                       {{3, 5, 6, 1}, t.selected},
                                       {{3, 6, 6, 1}, t.selected},
                                       {{3, 7, 6, 1}, t.selected},
                                       {{4, 8, 4, 1}, t.selected}}));
}

TEST_F(Painters, PinsAndPictures) {
    auto& c = cx(2);
    vlk_ui::map_pin::paint_pin(c, 10, 10);
    const auto pin = fills();
    // The pin's shape is not spelled out here. The test ties the painter to pin_fills: same fills,
    // same order, each scaled to physical pixels.
    const auto want = vlk_ui::map_pin::pin_fills(theme, 10, 10);
    ASSERT_EQ(pin.size(), want.size());
    for (std::size_t i = 0; i < pin.size(); ++i)
        EXPECT_EQ(pin[i], (Fill{vlk_ui::layout::physical(2, want[i].first), want[i].second}));

    reset();
    // An empty picture must leave no trace in either recording, neither a fill nor a sprite call.
    vlk_ui::picture::paint_pic(c, {0, 0, 40, 40}, vlk_ui::Pic{}, 32);
    EXPECT_TRUE(fills().empty());
    EXPECT_TRUE(painter.calls.empty());

    // An item is a centred square of the side; a fading context dims it.
    const vlk_ui::ItemSprite sprite{3, 1, 0, false, false, 0};
    // The spare width is 41 - 32 = 9, and half of it, 4.5, is floored to 4 units before scaling,
    // which gives pixel 8 and not 9. The side of 32 becomes 64 pixels.
    vlk_ui::picture::paint_pic(c, {0, 0, 41, 40}, sprite, 32);
    c.set_fade(0.5f);
    vlk_ui::picture::paint_pic(c, {0, 0, 41, 40}, sprite, 32);
    ASSERT_EQ(painter.calls.size(), 2u);
    EXPECT_EQ(painter.calls[0].rect, (Rect{8, 8, 64, 64}));
    EXPECT_FALSE(painter.calls[0].sprite.dim);
    EXPECT_TRUE(painter.calls[1].sprite.dim);

    // Art is centred at one art pixel per unit.
    auto art = std::make_shared<vlk_ui::PixelArt>();
    art->width = 3;
    art->height = 2;
    art->pixels = {{0, 0, {1, 2, 3, 255}}, {2, 1, {4, 5, 6, 255}}};
    // The same context is still in use, so the fade of 0.5 has to be undone or the art's alphas
    // would come out halved.
    c.set_fade(1);
    // The side of 32 does not stretch art. Three columns in a width of 10 leave 7, half of which
    // floors to 3, so the art starts at unit 13, pixel 26; vertically 8 / 2 = 4 gives unit 14,
    // pixel 28. The pixel at (2, 1) then lands on (30, 30).
    vlk_ui::picture::paint_pic(c, {10, 10, 10, 10}, std::shared_ptr<const vlk_ui::PixelArt>(art), 32);
    // The item calls since the reset went to the sprite painter, so these two fills are the whole
    // list.
    EXPECT_EQ(fills(), (std::vector<Fill>{{{26, 28, 2, 2}, Srgb8{1, 2, 3, 255}}, {{30, 30, 2, 2}, Srgb8{4, 5, 6, 255}}}));
}

// Text starts 6 units inside the rectangle and lines are 12 apart, so a tooltip at (10, 20) has
// its lines at y 26 and 38.
TEST_F(Painters, TooltipsLinesNotesAndLeads) {
    const auto& t = theme;
    const auto& m = vlk_ui_test::metrics();
    auto& c = cx();
    vlk_ui::paint_tooltip(c, {10, 20, 100, 50}, "First\nSecond", "note");
    EXPECT_EQ(fills().size(), 5u) << "the large frame";
    EXPECT_EQ(fills()[0], (Fill{{10, 20, 100, 50}, t.panel_fill}));
    // The note stands on the first line, 6 units after the end of that text, with its position
    // floored. It is measured at size 12, the size it is drawn at, and queued before the second
    // line.
    const float note_x = std::floor(10 + 6 + m.measure(12, "First") + 6);
    using Row = std::tuple<std::string, float, float, Srgb8>;
    EXPECT_EQ(queued_texts(), (std::vector<Row>{{"First", 16, 26, t.text_body},
                                                {"note", note_x, 26, t.text_muted},
                                                {"Second", 16, 38, t.text_body}}));
    reset();
    // The lead form gives the first line the title colour and mutes the others. The trailing
    // newline makes a third, empty line.
    vlk_ui::paint_tooltip_lead(c, {10, 20, 100, 50}, "Lead\nmore\n", std::nullopt, true);
    EXPECT_EQ(queued_texts(), (std::vector<Row>{{"Lead", 16, 26, t.text_title}, {"more", 16, 38, t.text_muted}}))
        << "an empty last line queues nothing";
}

// Sections are stacked below a bold title with a margin of 6 and lines of 12. The title is at 206
// and the first section at 218; the rule is at 233, with 3 units above and below it, so the second
// section starts at 237.
TEST_F(Painters, ItemCardsPaintRulesThenLines) {
    const auto& t = theme;
    auto& c = cx();
    // The second section has an empty segment between two visible ones, to show that it neither
    // queues a text nor shifts what follows.
    const vlk_ui::ItemCard card{"Ring",
                                {{vlk_ui::CardRow{{{"one", vlk_ui::CardTone::alt()}}}},
                                 {vlk_ui::CardRow{{{"Cost ", vlk_ui::CardTone::muted()},
                                                   {"", vlk_ui::CardTone::normal()},
                                                   {"12", vlk_ui::CardTone::signal()}}}}},
                                std::string("footer"),
                                3};
    // The card is painted into exactly the size measured for it, using the same metrics; the rule
    // below spans that width less the two margins.
    const auto size = vlk_ui::item_card_size(c.metrics, card);
    vlk_ui::paint_item_card(c, {100, 200, size.first, size.second}, card);
    const auto f = fills();
    // Five fills for the frame leave index 5 for the rule. Two sections need a single rule between
    // them, and the footer is set apart by 3 units of space without one.
    ASSERT_EQ(f.size(), 6u) << "frame and one rule";
    EXPECT_EQ(f[5], (Fill{{106, 206 + 24 + 3, 108, 1}, t.rule}));
    using Row = std::tuple<std::string, float, float, Srgb8>;
    // Segments follow one another on the line, so the next one starts where the measured width
    // ends, trailing space included.
    const float cost = std::floor(106 + c.metrics.measure(12, "Cost "));
    // Rarity counts from 1 while the colour array counts from 0, so the card's rarity of 3 takes
    // entry 2.
    EXPECT_EQ(queued_texts(FontStyle::Bold), (std::vector<Row>{{"Ring", 106, 206, t.rarity_text[2]}}));
    EXPECT_EQ(queued_texts(), (std::vector<Row>{{"one", 106, 218, t.text_alt},
                                                {"Cost ", 106, 237, t.text_muted},
                                                {"12", cost, 237, t.signal_b},
                                                {"footer", 106, 252, t.text_muted}}));
    // Counts texts in both styles, the bold title and four regular ones, which the filtered lists
    // above cannot show together.
    EXPECT_EQ(texts().size(), 5u) << "the empty segment queues nothing";
}

// A few widgets as a player would see them, for a person to look at.
TEST_F(Painters, PictureOfSomeWidgets) {
    // Colours not assigned below keep the defaults of the theme type. Two of those that are set,
    // panel_light and selected, are read back from the finished picture, so changing them means
    // changing the expectations at the end.
    vlk_ui::Theme look;
    look.panel_fill = {46, 42, 38, 255};
    look.panel_light = {98, 90, 80, 255};
    look.panel_dark = {18, 16, 14, 255};
    look.frame_fill = {34, 38, 46, 255};
    look.frame_light = {80, 88, 104, 255};
    look.frame_dark = {12, 14, 18, 255};
    look.rule = {120, 104, 80, 255};
    look.tick_fill = {24, 22, 20, 255};
    look.well_fill = {20, 18, 16, 255};
    look.well_highlight = {60, 54, 30, 255};
    look.edge_light = {110, 100, 88, 255};
    look.edge_dark = {8, 8, 8, 255};
    look.selected = {236, 196, 80, 255};
    look.hover = {150, 150, 170, 255};
    look.pin_outer = {40, 20, 10, 255};
    look.signal_a = {220, 70, 60, 255};
    look.signal_b = {110, 200, 120, 255};
    look.signal_c = {90, 150, 230, 255};
    look.scroll_track = {28, 26, 24, 255};
    look.text_body = {222, 216, 204, 255};
    look.text_alt = {150, 190, 230, 255};
    look.text_muted = {150, 142, 130, 255};
    look.text_title = {250, 236, 200, 255};
    look.rarity_text = {{{200, 200, 200, 255}, {110, 200, 120, 255}, {90, 150, 230, 255}, {190, 120, 230, 255},
                         {240, 160, 60, 255}}};
    // A single tone is declared and filled in, so tone 0 is the one the raised card further down
    // can use with a body.
    look.card_fill[0] = {58, 52, 44, 255};
    look.card_tones = 1;
    // The painters take their colours from the fixture's theme, so it is replaced before anything
    // is drawn.
    theme = look;

    auto& c = cx(2);
    const vlk_ui::ItemCard card{"Ring of the Quiet Tide",
                                {{vlk_ui::CardRow{{{"Jewellery", vlk_ui::CardTone::muted()}}}},
                                 {vlk_ui::CardRow{{{"Water resistance ", vlk_ui::CardTone::normal()},
                                                   {"+12%", vlk_ui::CardTone::signal()}}},
                                  vlk_ui::CardRow{{{"Worn by the keepers of the drowned lighthouse, it hums when "
                                                    "the tide turns.",
                                                    vlk_ui::CardTone::alt()}}}}},
                                std::string("Sells for 1,250"),
                                4};
    // The height depends on the text, since a card may hold long rows, so both the layout to the
    // right and the picture's size are derived from this result.
    const auto size = vlk_ui::item_card_size(c.metrics, card);
    vlk_ui::paint_item_card(c, {4, 4, size.first, size.second}, card);
    // The left edge of the second column: the card starts at 4 and is followed by a gap of 8. The
    // remaining widgets are placed relative to it.
    const float right = 4 + size.first + 8;
    vlk_ui::window::paint_frame(c, {right, 4, 96, 60}, true, true);
    c.text_str(right + 6, 6, "Options", vlk_ui::TextSize{10}, true, look.text_title);
    vlk_ui::check::paint_tick_box(c, right + 8, 24, false, true);
    vlk_ui::check::paint_tick_box(c, right + 26, 24, true, true);
    vlk_ui::check::paint_tick_box(c, right + 44, 24, true, false);
    vlk_ui::scrollbar::paint_scrollbar(c, {right + 84, 22, 6, 38}, 30, 10, 100);
    vlk_ui::card::paint_raised(c, {right, 70, 40, 40}, 0);
    vlk_ui::picture::paint_well(c, {right + 48, 70, 40, 40}, true);
    vlk_ui::picture::paint_state_ring(c, {right + 48, 70, 40, 40}, true, false);
    vlk_ui::new_marker::paint_dot(c, right + 78, 74);
    vlk_ui::map_pin::paint_pin(c, right + 20, 90);
    // Measured with the same text and note that are painted next, so that the frame fits its
    // content.
    const auto [tw, th] = vlk_ui::tooltip_size(c.metrics, "Quiet Tide\nA ring.", "rare");
    vlk_ui::paint_tooltip_lead(c, {right, 118, tw, th}, "Quiet Tide\nA ring.", "rare", true);
    c.outlined_text(right + 2, 160, "Outlined", vlk_ui::TextSize{12}, true, look.text_title, look.signal_a);

    // Units are doubled to match the context's scale of 2. The height is whichever is larger, the
    // card with 4 units above and below it, or 180, which leaves room for the outlined text at
    // 160.
    const auto w = std::uint32_t(2 * (right + 110)), h = std::uint32_t(2 * std::max(size.second + 8, 180.0f));
    const auto picture = draw(w, h);
    // Saved before the pixels are compared, so the picture is there to look at even when a
    // comparison fails.
    vlk_graphics_test::save_artifact("ui_widgets", picture, 2);
    // The card's frame corner is the light bevel; the tick of the square box is selected.
    EXPECT_EQ(picture.at(8, 8), (std::array<std::uint8_t, 4>{98, 90, 80, 255}));
    // The square box starts at (right + 8, 24) and its tick covers 3 to 9 within it, so an offset
    // of 5 samples well inside the tick, away from edges that snapping could move.
    const auto tick = picture.at(std::uint32_t(2 * (right + 8 + 5)), 2 * (24 + 5));
    EXPECT_EQ(tick, (std::array<std::uint8_t, 4>{236, 196, 80, 255}));
}

}  // namespace
