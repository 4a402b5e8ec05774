// Tooltip sizes and the highlight timer; their painting is in painters_test.
#include "vlk_ui/tooltip.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/toolkit_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using vlk_ui_test::metrics;

TEST(Tooltip, SizeCountsEveryLineAndTheNote) {
    const auto& m = metrics();
    const float one = m.measure(12, "First line"), two = m.measure(12, "Second, longer line");
    const float note = m.measure(12, "(note)");
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string_view> note;
        std::pair<float, float> want;
    };
    // The expected sizes hold 12 units of padding each way and 12 per line: two lines make 2 * 12
    // + 12 = 36. The note shares the first line with a gap of 6, so it adds width but no height.
    // Empty text still counts as one line.
    const std::vector<Case> cases{
        {"two lines", "First line\nSecond, longer line", {}, {std::ceil(two + 12), 36}},
        {"a trailing line feed adds an empty line", "First line\nSecond, longer line\n", {}, {std::ceil(two + 12), 48}},
        {"the note widens the first line", "First line", "(note)", {std::ceil(note + 6 + one + 12), 24}},
        {"a wider later line wins over the note", "First line\nSecond, longer line", "(note)",
         {std::ceil(std::max(note + 6 + one, two) + 12), 36}},
        {"empty", "", {}, {12, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vlk_ui::tooltip_size(m, c.text, c.note), c.want);
    }
    // Zoom scales the line height, 12 * 1.5 = 18, but not the padding, which gives 48 here.
    vlk_ui::set_text_zoom(1.5f);
    EXPECT_EQ(vlk_ui::tooltip_size(m, "a\nb").second, 18 * 2 + 12);
    // The zoom outlives this test, so it is put back for the others in the same program.
    vlk_ui::set_text_zoom(1);
}

TEST(Flash, LastsAtMost300Milliseconds) {
    // Starting 10 s after the clock's epoch keeps t0 - 5s a time after the epoch.
    const auto t0 = vlk_ui::Flash::Clock::time_point{} + 10s;
    const auto long_one = vlk_ui::Flash::create(t0, 2s);
    // The end is exclusive: a flash of 300 ms is active at 299 and over at 300.
    EXPECT_EQ(long_one.duration, 300ms);
    EXPECT_TRUE(long_one.active(t0 + 299ms));
    EXPECT_FALSE(long_one.active(t0 + 300ms));
    const auto short_one = vlk_ui::Flash::create(t0, 100ms);
    EXPECT_TRUE(short_one.active(t0));
    EXPECT_TRUE(short_one.active(t0 + 99ms));
    EXPECT_FALSE(short_one.active(t0 + 100ms));
    EXPECT_TRUE(short_one.active(t0 - 5s)) << "a clock before the start counts as no time";
    EXPECT_FALSE(vlk_ui::Flash::create(t0, 0ms).active(t0));
}

}  // namespace
