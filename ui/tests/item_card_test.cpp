// Item card layout and sizes; the painting is in painters_test.
#include "vlk_ui/widgets/item_card.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/toolkit_fixture.hpp"

namespace {

using vlk_ui::CardRow;
using vlk_ui::CardTone;
using vlk_ui::ItemCard;
using vlk_ui_test::metrics;

// A row of a single segment, the kind that wraps when it is too long.
CardRow row(std::string text, CardTone tone = CardTone::normal()) { return CardRow{{{std::move(text), tone}}}; }

TEST(ItemCard, WidthFollowsSingleLineTextsWithinBoundsAndWideRowsBeyond) {
    const auto& m = metrics();
    ItemCard card{"Cap", {}, std::nullopt, 0};
    // The frame adds 12 in each direction: the narrowest content is 108, which gives 120, and one
    // title line of 12 gives a height of 24.
    EXPECT_EQ(vlk_ui::item_card_size(m, card), std::pair(120.0f, 24.0f));
    EXPECT_EQ(vlk_ui::item_card_content_size(m, card), std::pair(108.0f, 12.0f));

    ItemCard empty{"", {{row("")}}, std::string(""), 0};
    EXPECT_EQ(vlk_ui::item_card_size(m, empty).first, 120.0f) << "all texts empty: still 108 inside";

    // A title between the bounds sets the width, in the bold face, rounded up.
    ItemCard mid{"A title of medium length", {}, std::nullopt, 0};
    const float bold = m.measure_styled(12, true, mid.title);
    // These guards depend on the font. Outside 108 to 188 the width would be set by a bound and
    // the check below would say nothing about the title.
    ASSERT_GT(bold, 108);
    ASSERT_LT(bold, 188);
    EXPECT_EQ(vlk_ui::item_card_size(m, mid).first, std::ceil(bold) + 12);

    // A long single row wraps at 188.
    const std::string long_text =
        "This description runs on for far longer than any card could hold on one line, so it wraps.";
    ItemCard wrapped{"Staff", {{row(long_text)}}, std::nullopt, 0};
    const auto layout = vlk_ui::card_layout(m, wrapped);
    EXPECT_EQ(layout.size.first, 200.0f);
    const auto lines = m.wrap(12, long_text, 188);
    ASSERT_GT(lines.size(), 1u);
    ASSERT_EQ(layout.lines.size(), 1 + lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(layout.lines[1 + i].segments[0].text, lines[i]);
        EXPECT_EQ(layout.lines[1 + i].y, 12.0f * float(1 + i));
    }

    // Two segments 250 wide make the content 250 and stay on one line.
    std::string left = "Damage";
    // The second text grows until both together measure at least 250, whatever the font, which is
    // past the 188 where a single segment would wrap.
    std::string right = " ";
    while (m.measure(12, left) + m.measure(12, right) < 250) right += "x";
    ItemCard wide{"Sword", {{CardRow{{{left, CardTone::muted()}, {right, CardTone::alt()}}}}}, std::nullopt, 0};
    const auto w = vlk_ui::card_layout(m, wide);
    EXPECT_EQ(w.size.first, std::ceil(m.measure(12, left) + m.measure(12, right)) + 12);
    ASSERT_EQ(w.lines.size(), 2u);
    ASSERT_EQ(w.lines[1].segments.size(), 2u);
    EXPECT_EQ(w.lines[1].segments[0].x, 0.0f);
    // The second segment starts exactly where the first ends; the gap between them is the space at
    // the start of its own text.
    EXPECT_EQ(w.lines[1].segments[1].x, m.measure(12, left));
    EXPECT_EQ(w.lines[1].segments[1].tone, CardTone::alt());
}

TEST(ItemCard, SectionsRulesAndFooter) {
    const auto& m = metrics();
    // The second section is empty and must leave no trace, so four sections give two rules and not
    // three. No rule stands between the title and the first section or above the footer, which is
    // only set off by 3.
    ItemCard card{"Ring",
                  {{row("one"), row("two")}, {}, {row("three"), CardRow{}}, {row("four", CardTone::signal())}},
                  std::string("Sells for 10"),
                  3};
    const auto l = vlk_ui::card_layout(m, card);
    // title 0; one 12, two 24; rule at 36 + 3, three at 43; empty row 55; rule at 67 + 3,
    // four at 74; footer at 86 + 3; height 89 + 12 + 12.
    ASSERT_EQ(l.lines.size(), 7u);
    // A rule lies 3 below the end of the text above it, and the next text starts 4 below the rule:
    // 36, 39, 43.
    EXPECT_EQ(l.rules, (std::vector<float>{39, 70}));
    const std::vector<float> ys{0, 12, 24, 43, 55, 74, 89};
    for (std::size_t i = 0; i < ys.size(); ++i) EXPECT_EQ(l.lines[i].y, ys[i]) << i;
    EXPECT_TRUE(l.lines[0].bold);
    EXPECT_EQ(l.lines[0].segments[0].tone, CardTone::of_rarity(3));
    EXPECT_TRUE(l.lines[4].segments.empty()) << "a row without segments is an empty line";
    EXPECT_EQ(l.lines[5].segments[0].tone, CardTone::signal());
    EXPECT_EQ(l.lines[6].segments[0].text, "Sells for 10");
    EXPECT_EQ(l.lines[6].segments[0].tone, CardTone::muted());
    EXPECT_FALSE(l.lines[6].bold);
    EXPECT_EQ(l.size.second, 89 + 12 + 12.0f);
    EXPECT_EQ(vlk_ui::item_card_content_size(m, card),
              std::pair(vlk_ui::item_card_size(m, card).first - 12, vlk_ui::item_card_size(m, card).second - 12));

    // Line height and text size follow the zoom.
    vlk_ui::set_text_zoom(2);
    // The text line doubles from 12 to 24 while the frame stays at 12.
    EXPECT_EQ(vlk_ui::card_layout(m, ItemCard{"Cap", {}, std::nullopt, 0}).size.second, 24 + 12.0f);
    // The zoom is global, so it must be put back for the tests that follow. The expectation above
    // is non-fatal, so this line is reached even when it fails.
    vlk_ui::set_text_zoom(1);
}

TEST(ItemCard, ToneColours) {
    const auto t = vlk_ui_test::test_theme();
    struct Case {
        CardTone tone;
        vlk_ui::Srgb8 want;
    };
    // Rarities count from 1 while the theme's colours count from 0, so rarity 3 takes entry 2.
    // Values outside 1 to 5, here 0 and 9, fall back to the title colour and never index the
    // array.
    for (const Case& c : std::vector<Case>{{CardTone::normal(), t.text_body},
                                           {CardTone::muted(), t.text_muted},
                                           {CardTone::alt(), t.text_alt},
                                           {CardTone::heading(), t.text_title},
                                           {CardTone::signal(), t.signal_b},
                                           {CardTone::of_rarity(1), t.rarity_text[0]},
                                           {CardTone::of_rarity(3), t.rarity_text[2]},
                                           {CardTone::of_rarity(5), t.rarity_text[4]},
                                           {CardTone::of_rarity(0), t.text_title},
                                           {CardTone::of_rarity(9), t.text_title}})
        EXPECT_EQ(c.tone.colour(t), c.want) << int(c.tone.kind) << " " << int(c.tone.rarity);
}

}  // namespace
