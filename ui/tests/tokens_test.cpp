/*
 * Checks how colour tokens turn into bytes, a packed word and the renderer's colour, and how a
 * theme answers for its styles, rarities and card tones. Lookups by index return an optional, so
 * the tests probe just inside and just outside each range. The theme comes from the shared test
 * support, and expected values are read from that same theme, so changing its palette does not
 * break them.
 */
#include "vlk_ui/tokens.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/toolkit_fixture.hpp"

namespace {

using vlk_ui::Srgb8;

TEST(Srgb8, WithAlphaRoundsHalvesUpAndClamps) {
    const Srgb8 c{1, 2, 3, 40};
    struct Case {
        float alpha;
        std::uint8_t want;
    };
    // Alpha scales by 255: 0.5 gives 127.5 and rounds to 128, 0.2 gives 51. NaN fails every
    // ordered comparison, so a plain clamp could let it through; it must become 0.
    for (const Case& k : std::vector<Case>{{0.5f, 128},
                                           {1.0f, 255},
                                           {2.0f, 255},
                                           {-1.0f, 0},
                                           {0.0f, 0},
                                           {0.2f, 51},
                                           {std::numeric_limits<float>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(k.alpha);
        EXPECT_EQ(c.with_alpha(k.alpha), (Srgb8{1, 2, 3, k.want}));
    }
}

TEST(Srgb8, PacksRedLowAndConvertsThroughTheTable) {
    EXPECT_EQ((Srgb8{0x11, 0x22, 0x33, 0x44}.packed()), 0x44332211u);
    const Srgb8 c{255, 128, 0, 51};
    EXPECT_EQ(c.color(), vlk_graphics::Color::from_srgb8(255, 128, 0, 51.0f / 255.0f));
    EXPECT_EQ(vlk_graphics::Color(c), c.color());
    EXPECT_EQ(sizeof(Srgb8), 4u);
}

TEST(Theme, PanelStyleRarityAndCardTones) {
    const vlk_ui::Theme t = vlk_ui_test::test_theme();
    const auto style = t.panel_style();
    EXPECT_EQ(style.body, t.panel_fill.color());
    EXPECT_EQ(style.light, t.panel_light.color());
    EXPECT_EQ(style.dark, t.panel_dark.color());
    EXPECT_EQ(style.spare, t.text_body.color());
    EXPECT_EQ(style.divider, t.rule.color());
    EXPECT_EQ(style.caption, t.text_aside.color());

    EXPECT_FALSE(vlk_ui::rarity_colour(t, 0));
    // Rarities count from 1 and the array from 0, so rarity 3 reads rarity_text[2].
    for (std::uint8_t r = 1; r <= 5; ++r) EXPECT_EQ(vlk_ui::rarity_colour(t, r), t.rarity_text[r - 1]);
    EXPECT_FALSE(vlk_ui::rarity_colour(t, 6));

    // Only the host's tones have a fill; past them, none rather than a read off the end.
    EXPECT_EQ(t.card_fill_of(0), t.card_fill[0]);
    EXPECT_EQ(t.card_fill_of(2), t.card_fill[2]);
    EXPECT_FALSE(t.card_fill_of(3));
    EXPECT_FALSE(t.card_fill_of(255));
    vlk_ui::Theme all = t;
    // The count now claims more tones than the array holds, so index 7 must be refused by the
    // array's size although 7 is below 200.
    all.card_tones = 200;
    EXPECT_EQ(all.card_fill_of(6), t.card_fill[6]);
    EXPECT_FALSE(all.card_fill_of(7));
}

}  // namespace
