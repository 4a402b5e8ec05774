// UI roots onto render layers, the warning past 31 stacked roots, and input ranges.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "vlk_ui/band.hpp"
#include "vlk_ui/input.hpp"

namespace {

using vlk_graphics::Layer;
using vlk_ui::band::allocate;
using vlk_ui::band::Root;
using vlk_ui::tree::RootKind;
using Assigned = std::vector<std::pair<std::string, Layer>>;

// Allocates with standard error captured.
Assigned allocate_quietly(const std::vector<Root>& roots, std::string* err = nullptr) {
    // The capture must start before allocate runs and be read right after it: until
    // GetCapturedStderr is called, output to standard error is held back.
    testing::internal::CaptureStderr();
    auto out = allocate(roots);
    const std::string written = testing::internal::GetCapturedStderr();
    // With no err passed, output is itself a failure, so callers that leave err out also check
    // that allocate gave no warning.
    if (err) *err = written;
    else EXPECT_EQ(written, "");
    return out;
}

// The result keeps the order of the input, so the stacking shows in the layer numbers alone, which
// count from 1. In the first case the low root C gets 1, the owner A 2, its dialog B 3 and the
// high root D 4. Base and overlay roots use up no number: menu, listed between them, still gets 1.
TEST(Band, StackingOrder) {
    struct Case {
        const char* what;
        std::vector<Root> roots;
        Assigned want;
    };
    const std::vector<Case> cases{
        {"owner, its dialog, low, high: reported in the input order",
         {{"A", RootKind::stack_owner()}, {"B", RootKind::dialog("A")}, {"C", RootKind::stack_low()},
          {"D", RootKind::stack_high()}},
         {{"A", Layer::stack(2)}, {"B", Layer::stack(3)}, {"C", Layer::stack(1)}, {"D", Layer::stack(4)}}},
        {"base and overlay take their own layers",
         {{"hud", RootKind::on_base()}, {"menu", RootKind::stack_owner()}, {"tip", RootKind::on_overlay()}},
         {{"hud", Layer::base()}, {"menu", Layer::stack(1)}, {"tip", Layer::overlay()}}},
        {"a dialog of a dialog follows its parent directly, before the next owner",
         {{"d2", RootKind::dialog("d1")}, {"o1", RootKind::stack_owner()}, {"o2", RootKind::stack_owner()},
          {"d1", RootKind::dialog("o1")}},
         {{"d2", Layer::stack(3)}, {"o1", Layer::stack(1)}, {"o2", Layer::stack(4)}, {"d1", Layer::stack(2)}}},
        {"orphan dialogs after the owner groups, before the high roots",
         {{"high", RootKind::stack_high()}, {"orphan", RootKind::dialog("nobody")}, {"o", RootKind::stack_owner()},
          {"low", RootKind::stack_low()}, {"child", RootKind::dialog("low")}},
         {{"high", Layer::stack(5)}, {"orphan", Layer::stack(3)}, {"o", Layer::stack(2)}, {"low", Layer::stack(1)},
          {"child", Layer::stack(4)}}},
        {"a cycle of dialogs ends, each listed once",
         {{"x", RootKind::dialog("y")}, {"y", RootKind::dialog("x")}, {"o", RootKind::stack_owner()}},
         {{"x", Layer::stack(2)}, {"y", Layer::stack(3)}, {"o", Layer::stack(1)}}},
        {"a dialog of itself", {{"self", RootKind::dialog("self")}}, {{"self", Layer::stack(1)}}},
        {"names are compared byte for byte",
         {{"Menu", RootKind::stack_owner()}, {"d", RootKind::dialog("menu")}, {"e", RootKind::dialog("Menu")}},
         {{"Menu", Layer::stack(1)}, {"d", Layer::stack(3)}, {"e", Layer::stack(2)}}},
        {"an empty list", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(allocate_quietly(c.roots), c.want);
    }
}

TEST(Band, PushDialogsIsDepthFirst) {
    // a and b are both dialogs of p, and a1 belongs to a. Depth first puts a1 right after a, ahead
    // of b.
    const std::vector<Root> roots{{"a", RootKind::dialog("p")}, {"b", RootKind::dialog("p")},
                                  {"a1", RootKind::dialog("a")}, {"p", RootKind::stack_owner()}};
    std::vector<std::string_view> stacking{"p"};
    vlk_ui::band::push_dialogs("p", roots, stacking);
    EXPECT_EQ(stacking, (std::vector<std::string_view>{"p", "a", "a1", "b"}));
    vlk_ui::band::push_dialogs("p", roots, stacking);  // all listed: nothing more
    EXPECT_EQ(stacking.size(), 4u);
}

// Each dialog the parent of the next: one call stack frame per dialog would overflow, and a
// scan of the list per dialog would take minutes.
TEST(Band, ALongChainOfDialogsIsListedInOrder) {
    constexpr int n = 100000;
    std::vector<Root> roots{{"owner", RootKind::stack_owner()}};
    // d0 hangs on the owner and each later dialog on the one before it, so the parent of d5 is d4.
    for (int i = 0; i < n; ++i)
        roots.emplace_back("d" + std::to_string(i), RootKind::dialog(i ? "d" + std::to_string(i - 1) : "owner"));
    std::vector<std::string_view> stacking{"owner"};
    vlk_ui::band::push_dialogs("owner", roots, stacking);
    ASSERT_EQ(stacking.size(), std::size_t(n) + 1);
    // The owner sits at index 0, which shifts dialog i to index i + 1.
    for (int i = 0; i < n; ++i) ASSERT_EQ(stacking[std::size_t(i) + 1], "d" + std::to_string(i));

    // Listed in reverse order, and a wide fan of dialogs besides.
    std::vector<Root> reversed{roots.rbegin(), roots.rend()};
    // After the reversal d99999 is at index 0, d0 at n - 1 and the owner at n, with the fan from n
    // + 1 on. That makes 2n + 1 = 200001 stacked roots, the number the warning must give.
    for (int i = 0; i < n; ++i) reversed.emplace_back("f" + std::to_string(i), RootKind::dialog("owner"));
    std::string err;
    const auto out = allocate_quietly(reversed, &err);
    EXPECT_EQ(err, fmt::format("vlk-ui: {} stacked roots open; past 31 they share the top band\n", 2 * n + 1));
    ASSERT_EQ(out.size(), reversed.size());
    EXPECT_EQ(out[std::size_t(n)], (std::pair<std::string, Layer>{"owner", Layer::stack(1)}));
    EXPECT_EQ(out[std::size_t(n) - 1], (std::pair<std::string, Layer>{"d0", Layer::stack(2)}));
    // Dialog i is at index n - 1 - i and is due band i + 2, as the owner has 1: d28 gets 30 and
    // d29 gets 31, the last band. The chain is numbered before the fan because d0 comes ahead of
    // f0 in the input.
    EXPECT_EQ(out[std::size_t(n) - 29], (std::pair<std::string, Layer>{"d28", Layer::stack(30)}));
    EXPECT_EQ(out[std::size_t(n) - 30], (std::pair<std::string, Layer>{"d29", Layer::stack(31)}));
    EXPECT_EQ(out.back().second, Layer::stack(31));
}

// Makes n independent owners, so root i is due band i + 1 until the bands run out.
std::vector<Root> stacked(int n) {
    std::vector<Root> roots;
    for (int i = 0; i < n; ++i) roots.emplace_back("r" + std::to_string(i), RootKind::stack_owner());
    return roots;
}

TEST(Band, PastThirtyOneStackedRootsShareTheTopBand) {
    std::string err;
    auto out = allocate_quietly(stacked(31), &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out[29].second, Layer::stack(30));
    EXPECT_EQ(out[30].second, Layer::stack(31));

    // One root more: r31 joins r30 in band 31 while r29 keeps 30, so the overflow does not shift
    // the roots below.
    out = allocate_quietly(stacked(32), &err);
    EXPECT_EQ(err, "vlk-ui: 32 stacked roots open; past 31 they share the top band\n");
    EXPECT_EQ(out[29].second, Layer::stack(30));
    EXPECT_EQ(out[30].second, Layer::stack(31));
    EXPECT_EQ(out[31].second, Layer::stack(31));
    for (const auto& [name, layer] : out) EXPECT_NE(layer, Layer::stack(0)) << name;

    // Base and overlay roots do not count.
    auto roots = stacked(31);
    // Now 33 roots are open, of which 31 are stacked. Leaving out err makes the call below fail on
    // a warning.
    roots.emplace_back("hud", RootKind::on_base());
    roots.emplace_back("tip", RootKind::on_overlay());
    allocate_quietly(roots);
}

TEST(BandRange, ContainsByPaintOrder) {
    const vlk_ui::BandRange range{Layer::stack(2), Layer::overlay()};
    struct Case {
        Layer layer;
        bool in;
    };
    const std::vector<Case> cases{
        {Layer::stack(5), true},  {Layer::overlay(), true}, {Layer::stack(2), true}, {Layer::stack(1), false},
        {Layer::system(), false}, {Layer::base(), false},   {Layer::raised(), false}, {Layer::stack(31), true},
        // Drawn in the top stacked band, so placed there, not at Base.
        {Layer::stack(40), true}, {Layer::stack(255), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(range.contains(c.layer), c.in) << int(c.layer.tag) << " " << int(c.layer.n);
    }
    // Bands past 31 are compared as 31. So 40 lies above a range ending at 30, while 99 is inside
    // the range from 31 to 31, which a comparison of the raw numbers would deny.
    EXPECT_FALSE((vlk_ui::BandRange{Layer::base(), Layer::stack(30)}.contains(Layer::stack(40))));
    EXPECT_TRUE((vlk_ui::BandRange{Layer::stack(31), Layer::stack(31)}.contains(Layer::stack(99))));
    // A layer of no known tag counts as the bottom.
    EXPECT_TRUE((vlk_ui::BandRange{Layer::base(), Layer::base()}.contains(Layer{Layer::Tag(9), 0})));
    // Taken as the bottom, the unknown tag falls below this range, which starts at stack(2).
    EXPECT_FALSE(range.contains(Layer{Layer::Tag(9), 0}));
}

}  // namespace
