// The window frame's text and geometry helpers.

#include <gtest/gtest.h>

#include "layout.hpp"

namespace {

using launcher::layout::Box;
using launcher::layout::Point;

// U+200A, the hair space, goes between neighbouring characters and not at either end, so an empty
// text stays empty. The ellipsis counts as a character too and gets its own space before it.
TEST(Layout, SpacedCaps) {
    EXPECT_EQ(launcher::layout::spaced_caps("Play"), "P\u200AL\u200AA\u200AY");
    EXPECT_EQ(launcher::layout::spaced_caps(""), "");
    EXPECT_EQ(launcher::layout::spaced_caps("UPDATING…"),
              "U\u200AP\u200AD\u200AA\u200AT\u200AI\u200AN\u200AG\u200A…");
    // Upper case by the Unicode rules: accents kept, ß becomes two letters.
    EXPECT_EQ(launcher::layout::spaced_caps("ação"), "A\u200AÇ\u200AÃ\u200AO");
    EXPECT_EQ(launcher::layout::spaced_caps("ß"), "S\u200AS");
}

// A line whose date can't be read comes back unchanged, while an unusable time costs just the
// time: 24:00, 18:60 and 9:30 leave the bare date. The date must exist in the calendar, which
// rules out 30 February.
TEST(Layout, ReleaseStamp) {
    struct Case {
        const char* line;
        const char* shown;
    };
    for (const Case& c : {
             Case{"2024-05-01", "01/05/2024"},
             Case{"2024-05-01 18:00", "01/05/2024 18:00"},
             Case{"2024-05-01T18:00:00Z", "01/05/2024 18:00"},
             Case{"2024-05-01  18:00 UTC", "01/05/2024 18:00"},
             Case{"2024-05-01 24:00", "01/05/2024"},
             Case{"2024-05-01 18:60", "01/05/2024"},
             Case{"2024-05-01 9:30", "01/05/2024"},
             Case{"2024/05/01", "01/05/2024"},
             Case{"+024-+5-+1", "01/05/0024"},
             Case{"2024-02-30", "2024-02-30"},
             Case{"2024-13-01", "2024-13-01"},
             Case{"Soon", "Soon"},
             Case{"2024-05-0", "2024-05-0"},
             Case{"2024-05-0x tomorrow", "2024-05-0x tomorrow"},
             Case{"-024-05-01", "-024-05-01"},
             Case{"2024-05-01 18:0é", "01/05/2024"},
         }) {
        EXPECT_EQ(launcher::layout::release_stamp(c.line), c.shown) << c.line;
    }
}

// The first size is the area to fill, the second the picture. A 200x100 picture over a 100x100
// area keeps its full height and loses a quarter of its width on each side, hence 0.25 to 0.75.
TEST(Layout, CoverUv) {
    const Box wide = launcher::layout::cover_uv({960, 536}, {1024, 572});
    EXPECT_FLOAT_EQ(wide.min.x, 0.0f);
    EXPECT_FLOAT_EQ(wide.max.x, 1.0f);
    EXPECT_NEAR(wide.min.y, 0.000233f, 1e-5);
    EXPECT_NEAR(wide.max.y, 0.999767f, 1e-5);
    const Box square = launcher::layout::cover_uv({960, 536}, {100, 100});
    EXPECT_FLOAT_EQ(square.min.x, 0.0f);
    EXPECT_FLOAT_EQ(square.max.x, 1.0f);
    EXPECT_NEAR(square.max.y - square.min.y, 536.0f / 960.0f, 1e-6);
    EXPECT_NEAR(square.min.y + square.max.y, 1.0f, 1e-6);
    const Box tall = launcher::layout::cover_uv({100, 100}, {200, 100});
    EXPECT_FLOAT_EQ(tall.min.x, 0.25f);
    EXPECT_FLOAT_EQ(tall.max.x, 0.75f);
    EXPECT_FLOAT_EQ(tall.min.y, 0.0f);
}

// The corner is origin plus offset, 10+310 and 20+350; adding the size 340 by 6 gives the far
// corner.
TEST(Layout, PlaceAndAmount) {
    EXPECT_EQ(launcher::layout::place({10, 20}, {310, 350}, {340, 6}), (Box{{320, 370}, {660, 376}}));
    EXPECT_EQ(launcher::layout::amount(1234), "1,234");
}

}  // namespace
