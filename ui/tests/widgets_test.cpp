// What the widget modules measure and compute without painting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "support/toolkit_fixture.hpp"
#include "vlk_ui/widgets/map_pin.hpp"
#include "vlk_ui/widgets/scrollbar.hpp"
#include "vlk_ui/widgets/select.hpp"
#include "vlk_ui/widgets/slot.hpp"
#include "vlk_ui/widgets/tabs.hpp"

namespace {

using vlk_graphics::Rect;
using vlk_ui_test::metrics;

// The wanted height is the visible share of the track: 10 of 1000 on a 100-tall track would be 1,
// so the minimum of 12 applies, while the 7-tall track caps it at 7. The thumb travels over what
// the track has left, so at offset 990 it sits at 10 + (100 - 12) = 98.
TEST(Scrollbar, ThumbIsAtLeast12AndStopsAtTheEnd) {
    struct Case {
        const char* what;
        Rect track;
        std::uint64_t offset, visible, total;
        Rect want;
    };
    const std::vector<Case> cases{
        {"small share: 12 tall at the top", {5, 10, 8, 100}, 0, 10, 1000, {5, 10, 8, 12}},
        {"at the end", {5, 10, 8, 100}, 990, 10, 1000, {5, 98, 8, 12}},
        {"beyond the end counts as the end", {5, 10, 8, 100}, 5000, 10, 1000, {5, 98, 8, 12}},
        {"half visible, half way", {0, 0, 8, 100}, 25, 50, 100, {0, 25, 8, 50}},
        {"a third: the height rounds down", {0, 0, 8, 100}, 0, 1, 3, {0, 0, 8, 33}},
        {"a track shorter than 12", {0, 0, 8, 7}, 3, 1, 10, {0, 0, 8, 7}},
        {"all visible", {0, 0, 8, 100}, 0, 10, 10, {0, 0, 8, 100}},
        {"more visible than there is", {0, 0, 8, 100}, 4, 30, 10, {0, 0, 8, 100}},
        {"nothing at all: the total counts as 1", {0, 0, 8, 100}, 0, 0, 0, {0, 0, 8, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vlk_ui::scrollbar::thumb(c.track, c.offset, c.visible, c.total), c.want);
    }
}

TEST(MapPin, TwoDiamondsAndACentre) {
    const auto theme = vlk_ui_test::test_theme();
    const auto fills = vlk_ui::map_pin::pin_fills(theme, 50, 60);
    // An assertion, because the checks below index up to 26 and must not run on a shorter list.
    // The 27 are 15 outer rows, 11 inner rows and the centre square.
    ASSERT_EQ(fills.size(), 27u);
    EXPECT_EQ(fills[0], std::pair(Rect{50, 53, 1, 1}, theme.pin_outer));
    EXPECT_EQ(fills[7], std::pair(Rect{43, 60, 15, 1}, theme.pin_outer));
    EXPECT_EQ(fills[14], std::pair(Rect{50, 67, 1, 1}, theme.pin_outer));
    EXPECT_EQ(fills[15], std::pair(Rect{50, 55, 1, 1}, theme.selected));
    EXPECT_EQ(fills[20], std::pair(Rect{45, 60, 11, 1}, theme.selected));
    EXPECT_EQ(fills[25], std::pair(Rect{50, 65, 1, 1}, theme.selected));
    EXPECT_EQ(fills[26], std::pair(Rect{49, 59, 3, 3}, theme.pin_outer));
    // Every row is centred on x.
    for (const auto& [r, c] : fills) EXPECT_FLOAT_EQ(r.x + r.w / 2, 50.5f);
}

// Heights are whole pixels out of 32, with halves rounded up: 1/64 gives 0.5 and so 1, while
// 0.0156 gives 0.4992 and so 0. Fractions outside 0 to 1 are held to that range, and NaN counts as
// 0.
TEST(Slot, CooldownHeight) {
    for (auto [f, want] : std::vector<std::pair<float, float>>{
             {0.5f, 16}, {2, 32}, {-1, 0}, {0, 0}, {1, 32}, {0.015625f, 1}, {0.0156f, 0}, {0.984375f, 32},
             {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32},
             {-std::numeric_limits<float>::infinity(), 0}})
        EXPECT_EQ(vlk_ui::slot::cooldown_height(f), want) << f;
}

TEST(Select, MenuNamesAreMadeOnceAndShared) {
    const std::string_view a = vlk_ui::select::leak_menu_name("inventory");
    EXPECT_EQ(a, "inventory_menu");
    // Comparing addresses instead of letters is what proves the text is shared; the key is matched
    // by content, as this one comes from a temporary string.
    EXPECT_EQ(vlk_ui::select::leak_menu_name(std::string("inventory")).data(), a.data());
    EXPECT_EQ(vlk_ui::select::leak_menu_name(""), "_menu");

    // Many threads asking for the same few names get one text per name.
    std::vector<std::set<const char*>> seen(4);
    std::vector<std::thread> threads;
    std::vector<std::vector<const char*>> got(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&got, t] {
            // Each thread appends only to its own list and got keeps its size, so the test needs
            // no lock. The argument is a temporary, so the returned text has to outlive it.
            for (int i = 0; i < 200; ++i) got[t].push_back(vlk_ui::select::leak_menu_name("n" + std::to_string(i % 4)).data());
        });
    for (auto& t : threads) t.join();
    for (const auto& g : got)
        for (std::size_t i = 0; i < g.size(); ++i) seen[i % 4].insert(g[i]);
    for (int n = 0; n < 4; ++n) {
        // A set of addresses holds one entry only if all 400 requests for that name got the same
        // text.
        EXPECT_EQ(seen[n].size(), 1u);
        // A view made from a bare pointer reads up to a zero byte, so the shared text has to end
        // in one.
        EXPECT_EQ(std::string_view(*seen[n].begin()), "n" + std::to_string(n) + "_menu");
    }
}

TEST(Tabs, WidthAddsEachPart) {
    const auto& m = metrics();
    const vlk_ui::Page plain{std::nullopt, vlk_ui::Text(vlk_ui::Text::Raw{"Inventory"}), nullptr, false, false};
    const float title = m.measure(10, "Inventory");
    EXPECT_EQ(vlk_ui::tabs::tab_width(m, plain, false), std::ceil(title + 16));

    vlk_ui::PixelArt icon;
    icon.width = icon.height = 4;
    vlk_ui::Page full = vlk_ui::Page::with_art(plain, icon);
    ASSERT_TRUE(full.art);
    EXPECT_EQ(full.art->width, 4u);
    full.badge = "12";
    full.dirty = true;
    full.extra = true;
    const float want = title + 39 + m.measure(9, "12") + 4 + m.measure(10, "*") + 3 + 10 +
                       m.measure(9, "\xC3\x97") + 6 + 8;
    // Rounding up happens once, on the sum; rounding each part would give a wider tab.
    EXPECT_EQ(vlk_ui::tabs::tab_width(m, full, true), std::ceil(want));
    EXPECT_FALSE(vlk_ui::Page::with_art(full, std::nullopt).art);

    // The title and its parts follow the text zoom.
    vlk_ui::set_text_zoom(2);
    // Zoom 2 doubles the text size from 10 to 20, but the 16 of padding stays as it is.
    EXPECT_EQ(vlk_ui::tabs::tab_width(m, plain, false), std::ceil(m.measure(20, "Inventory") + 16));
    // The zoom outlives this test, so it has to go back to 1. The check above does not return on
    // failure, so this line is still reached.
    vlk_ui::set_text_zoom(1);
}

}  // namespace
