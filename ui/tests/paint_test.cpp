// The paint context's primitives, read back from the bands of an offscreen renderer.
#include "vlk_ui/paint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/toolkit_fixture.hpp"

namespace {

using vlk_graphics::FontStyle;
using vlk_ui::ArtPixel;
using vlk_ui::PixelArt;
using vlk_ui::Srgb8;
using vlk_ui_test::Fill;
using vlk_ui_test::PaintTest;

// Draw calls go into a paint context in layout units, and what the offscreen renderer and the
// sprite painter received is compared with hand-worked results in physical pixels. Most tests pass
// run a table whose rows hold a name, a scale, a drawing lambda and the exact fills expected, in
// order. Texts and sprites are checked by driving a context directly and reading the queued texts
// or the painter's calls. Recordings build up until reset, and the fade, the text zoom and the
// clip stack outlast a single draw call, so a test that changes one must account for it
// afterwards.
constexpr Srgb8 A{200, 30, 40, 255};
constexpr Srgb8 B{20, 130, 240, 255};
// Ordered comparisons with NaN are false, so a guard written as "width <= 0" would let it through;
// the cases below hold the code to rejecting it.
const float NaN = std::numeric_limits<float>::quiet_NaN();

using Case = vlk_ui_test::PaintCase;
using Primitives = PaintTest;

// Fills snap by flooring each edge after scaling, not by rounding the size. At 1.5 the span 1 to 2
// becomes 1.5 to 3 and lands on pixels 1 to 3, while its neighbour 2 to 3 becomes 3 to 4.5 and
// lands on 3 to 4. Shared edges therefore meet without a gap or an overlap, though equal units may
// differ by a pixel in width.
TEST_F(Primitives, FillsRulesRingsBevelsAndInsets) {
    // The order of the sides matters because later fills cover earlier ones at the corners. A ring
    // lies outside its rectangle: {10, 10, 4, 3} gives a top side from x 9, 6 wide. Bevels and
    // insets lie inside, so a bevel of 2 on a width of 0 puts its right side at x -2.
    run({
        {"snapped edges at 1.5", 1.5f, [](auto& cx) { cx.fill({1, 1, 1, 1}, A); }, {{{1, 1, 2, 2}, A}}},
        {"its neighbour shares the edge 3", 1.5f, [](auto& cx) { cx.fill({2, 1, 1, 1}, A); }, {{{3, 1, 1, 2}, A}}},
        {"no width, negative height, NaN: nothing", 1, [](auto& cx) {
             cx.fill({1, 1, 0, 5}, A);
             cx.fill({1, 1, 5, -1}, A);
             cx.fill({1, 1, NaN, 5}, A);
         }, {}},
        {"rule and rule_v", 2, [](auto& cx) {
             // A rule is one unit thick, so at scale 2 it covers two pixels: start (1, 2) and
             // length 3 give {2, 4, 6, 2}.
             cx.rule(1, 2, 3, A);
             cx.rule_v(1, 2, 3, B);
             cx.rule(1, 2, 0, A);
             cx.rule_v(1, 2, -1, A);
         }, {{{2, 4, 6, 2}, A}, {{2, 4, 2, 6}, B}}},
        {"ring: top, bottom, left, right", 1, [](auto& cx) { cx.ring({10, 10, 4, 3}, A); },
         {{{9, 9, 6, 1}, A}, {{9, 13, 6, 1}, A}, {{9, 10, 1, 3}, A}, {{14, 10, 1, 3}, A}}},
        {"ring around an empty rectangle: no sides", 1, [](auto& cx) { cx.ring({5, 6, 0, 0}, A); },
         {{{4, 5, 2, 1}, A}, {{4, 6, 2, 1}, A}}},
        {"bevel: top and left light, right and bottom dark", 1,
         [](auto& cx) { cx.bevel({0, 0, 10, 10}, false, 2, A, B); },
         {{{0, 0, 10, 2}, A}, {{0, 0, 2, 10}, A}, {{8, 0, 2, 10}, B}, {{0, 8, 10, 2}, B}}},
        {"sunken bevel swaps them", 1, [](auto& cx) { cx.bevel({0, 0, 10, 10}, true, 2, A, B); },
         {{{0, 0, 10, 2}, B}, {{0, 0, 2, 10}, B}, {{8, 0, 2, 10}, A}, {{0, 8, 10, 2}, A}}},
        {"bevel of a flat rectangle: only what has height", 1,
         [](auto& cx) { cx.bevel({0, 0, 0, 10}, false, 2, A, B); }, {{{0, 0, 2, 10}, A}, {{-2, 0, 2, 10}, B}}},
        {"bevel of no thickness", 1, [](auto& cx) { cx.bevel({0, 0, 10, 10}, false, 0, A, B); }, {}},
        {"inset: right, bottom, top, left", 1, [](auto& cx) { cx.inset({0, 0, 10, 10}, 1, A, B); },
         {{{9, 0, 1, 10}, B}, {{0, 9, 10, 1}, B}, {{0, 0, 10, 1}, A}, {{0, 0, 1, 10}, A}}},
    });
}

// Alpha is multiplied by the fade and rounded to a byte: 255 x 0.5 is 127.5, stored as 128. The
// colour channels stay as they were.
TEST_F(Primitives, FadeQuantisesAlphaToAByte) {
    run({
        {"half of opaque is 128", 1, [](auto& cx) { cx.set_fade(0.5f); cx.fill({0, 0, 1, 1}, A); },
         {{{0, 0, 1, 1}, A.with_alpha(128 / 255.0f)}}},
        {"halves round away from zero: 5 x 0.5 is 3", 1,
         [](auto& cx) { cx.set_fade(0.5f); cx.fill({0, 0, 1, 1}, Srgb8{1, 2, 3, 5}); },
         {{{0, 0, 1, 1}, Srgb8{1, 2, 3, 3}}}},
        {"fade 1 keeps the byte", 1, [](auto& cx) { cx.fill({0, 0, 1, 1}, Srgb8{1, 2, 3, 77}); },
         {{{0, 0, 1, 1}, Srgb8{1, 2, 3, 77}}}},
        {"3 stores 1", 1, [](auto& cx) { cx.set_fade(3); cx.fill({0, 0, 1, 1}, Srgb8{1, 2, 3, 77}); },
         {{{0, 0, 1, 1}, Srgb8{1, 2, 3, 77}}}},
        {"-1 stores 0", 1, [](auto& cx) { cx.set_fade(-1); cx.fill({0, 0, 1, 1}, A); },
         {{{0, 0, 1, 1}, A.with_alpha(0)}}},
        {"NaN stores 0", 1, [](auto& cx) { cx.set_fade(NaN); cx.fill({0, 0, 1, 1}, A); },
         {{{0, 0, 1, 1}, A.with_alpha(0)}}},
    });
    // The table sees the fade only through fills; these checks read the stored field, which
    // set_fade clamps to 0 to 1 with NaN going to 0.
    auto& c = cx();
    c.set_fade(3);
    EXPECT_EQ(c.fade, 1.0f);
    c.set_fade(-1);
    EXPECT_EQ(c.fade, 0.0f);
    c.set_fade(NaN);
    EXPECT_EQ(c.fade, 0.0f);
    c.set_fade(0.25f);
    EXPECT_EQ(c.fade, 0.25f);
}

// One text as the renderer received it, with position and size in physical pixels and its style
// joined on.
struct Queued {
    std::string text;
    float x, y, size;
    FontStyle style;
    Srgb8 colour;
    // The floats are compared exactly, which suits expectations that are whole pixels.
    friend bool operator==(const Queued&, const Queued&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print values of a failed
// comparison; without it a mismatch would show as raw bytes.
void PrintTo(const Queued& q, std::ostream* os) {
    *os << "\"" << q.text << "\" (" << q.x << ", " << q.y << ") " << q.size << " style " << int(q.style) << " rgba("
        << int(q.colour.r) << "," << int(q.colour.g) << "," << int(q.colour.b) << "," << int(q.colour.a) << ")";
}

class Texts : public PaintTest {
protected:
    // Joins two parallel recordings, where entry i of the styles belongs to entry i of the texts.
    std::vector<Queued> queued() const {
        std::vector<Queued> out;
        auto t = texts();
        auto s = styles();
        // A fatal ASSERT is not possible here, since GoogleTest allows it only in functions that
        // return void.
        EXPECT_EQ(t.size(), s.size());
        for (std::size_t i = 0; i < t.size(); ++i)
            out.push_back({t[i].text, t[i].x, t[i].y, t[i].size, s[i], vlk_ui_test::srgb_of(t[i].color)});
        return out;
    }
};

// Origins are scaled and brought to whole pixels, so (3.7, 5.2) at scale 2 goes from (7.4, 10.4)
// to (7, 10). Sizes are multiplied by the scale, 12 becoming 24. Empty strings queue nothing,
// through text_str and text alike, which is why six calls leave four entries.
TEST_F(Texts, OriginsSizesStylesAndOutlines) {
    auto& c = cx(2);
    c.text_str(3.7f, 5.2f, "plain", vlk_ui::TextSize{12}, false, A);
    c.text_str(1, 1, "bold", vlk_ui::TextSize{10}, true, B);
    c.text_str(1, 1, "", vlk_ui::TextSize{10}, true, B);
    c.text(0.5f, 0.5f, vlk_ui::Text(vlk_ui::Text::Raw{"raw"}), vlk_ui::TextSize{9}, false, A);
    c.text(0.5f, 0.5f, vlk_ui::Text(vlk_ui::Text::Raw{""}), vlk_ui::TextSize{9}, false, A);
    // The zoom is set by a free function, not on the context, and multiplies the size on top of
    // the scale: 12 x 2 x 1.5 is 36. The position is at the origin, so this case says nothing
    // about zooming positions.
    vlk_ui::set_text_zoom(1.5f);
    c.set_fade(0.5f);
    c.text_str(0, 0, "zoomed", vlk_ui::TextSize{12}, false, A);
    // Put back before the outline part, whose expected size of 24 relies on a zoom of 1.
    vlk_ui::set_text_zoom(1);
    const Srgb8 half = A.with_alpha(128 / 255.0f);
    EXPECT_EQ(queued(), (std::vector<Queued>{{"plain", 7, 10, 24, FontStyle::Regular, A},
                                             {"bold", 2, 2, 20, FontStyle::Bold, B},
                                             {"raw", 1, 1, 18, FontStyle::Regular, A},
                                             {"zoomed", 0, 0, 36, FontStyle::Regular, half}}));

    // Drops the four texts above so that the next comparison starts from an empty queue; the
    // context taken after it draws at full alpha again.
    reset();
    // At scale 2 the outline lies one physical pixel, half a unit, around the text.
    auto& o = cx(2);
    o.outlined_text(10, 20, "out", vlk_ui::TextSize{12}, true, A, B);
    o.outlined_text(10, 20, "", vlk_ui::TextSize{12}, true, A, B);
    // The order is part of the expectation: the four sides first, then the four corners, each one
    // pixel from (20, 40).
    const std::vector<std::pair<float, float>> at{{19, 40}, {21, 40}, {20, 39}, {20, 41},
                                                  {19, 39}, {21, 41}, {21, 39}, {19, 41}};
    std::vector<Queued> want;
    for (auto [x, y] : at) want.push_back({"out", x, y, 24, FontStyle::Bold, B});
    // The text itself comes last so that it lies over its eight outline copies. The empty string
    // adds neither outline nor text.
    want.push_back({"out", 20, 40, 24, FontStyle::Bold, A});
    EXPECT_EQ(queued(), want);
}

// Rectangles for the sprite painter snap exactly like fills: at 1.5 the host rectangle {1, 2, 2,
// 2} spans 1.5 to 4.5 across, which floors to 1 to 4, a width of 3.
TEST_F(Primitives, ItemsAndHostPicturesGoToTheSpritePainter) {
    auto& c = cx(1.5f);
    const vlk_ui::ItemSprite sprite{7, 2, 0xAB, true, false, 0xCD};
    c.item(sprite, {1, 1, 1, 1});
    // Just below 1 is already enough to dim, so the flag is a switch and not a degree of fading.
    c.set_fade(0.99f);
    c.item(sprite, {2, 1, 1, 1});
    c.host(42, {1, 2, 2, 2});
    ASSERT_EQ(painter.calls.size(), 3u);
    EXPECT_EQ(painter.calls[0].sprite, sprite);
    EXPECT_EQ(painter.calls[0].rect, (vlk_graphics::Rect{1, 1, 2, 2}));
    // Comparing a whole copy with one field changed shows that the other fields pass through
    // untouched.
    vlk_ui::ItemSprite dimmed = sprite;
    dimmed.dim = true;
    EXPECT_EQ(painter.calls[1].sprite, dimmed) << "a fading context dims the sprite; nothing else changes";
    EXPECT_EQ(painter.calls[1].rect, (vlk_graphics::Rect{3, 1, 1, 2}));
    EXPECT_FALSE(painter.calls[2].item);
    EXPECT_EQ(painter.calls[2].id, 42u);
    EXPECT_EQ(painter.calls[2].rect, (vlk_graphics::Rect{1, 3, 3, 3}));
    // Sprites leave no fills behind; this also lets the last comparison below expect a single
    // fill.
    EXPECT_TRUE(fills().empty());

    // A NaN stored straight into the field fades fills out; the sprites dim with them.
    c.fade = NaN;
    // The direct store bypasses the clamping in set_fade, so the drawing code has to cope with NaN
    // itself. A test such as "fade < 1" would be false for it and leave the sprite bright.
    c.item(sprite, {1, 1, 1, 1});
    c.fill({0, 0, 1, 1}, A);
    ASSERT_EQ(painter.calls.size(), 4u);
    EXPECT_EQ(painter.calls[3].sprite, dimmed);
    EXPECT_EQ(fills(), (std::vector<Fill>{{{0, 0, 1, 1}, A.with_alpha(0)}}));
}

// A 16 x 2 art: row 0 a run of 16 in A, row 1 a run of 4 in half-transparent B.
PixelArt strip() {
    // The pixel list is sparse: coordinates without an entry are transparent, as most of row 1 is
    // here.
    PixelArt art;
    art.width = 16;
    art.height = 2;
    for (std::uint8_t x = 0; x < 16; ++x) art.pixels.push_back({x, 0, {A.r, A.g, A.b, A.a}});
    for (std::uint8_t x = 2; x < 6; ++x) art.pixels.push_back({x, 1, {B.r, B.g, B.b, 128}});
    return art;
}

// A cell is the truncated width divided by the art's width, capped at 1, and the height of the
// rectangle plays no part. Width 8 over 16 columns gives cells of 0.5, which at scale 2 is one
// pixel each; row 1 starts two cells in, at 11 units or pixel 22.
TEST_F(Primitives, ArtRunsShrinkToFitAndNeverGrow) {
    const PixelArt art = strip();
    const Srgb8 half_b{B.r, B.g, B.b, 128};
    // At 15.9 the cell is 15 / 16 = 0.9375. Row 0 then ends at 0.9375, which floors to 0, so its
    // fill is recorded with height 0, while row 1 runs from pixel 0 to 1. In art_rows a count
    // beyond the last row is cut off. Mask alphas multiply as fractions: 128 x 128 / 255 is 64.25,
    // stored as 64.
    run({
        {"8 wide: cells of 0.5", 2, [&](auto& cx) { cx.art(art, {10, 10, 8, 100}); },
         {{{20, 20, 16, 1}, A}, {{22, 21, 4, 1}, half_b}}},
        {"16 wide: cells of 1", 1, [&](auto& cx) { cx.art(art, {10, 10, 16, 1}); },
         {{{10, 10, 16, 1}, A}, {{12, 11, 4, 1}, half_b}}},
        {"40 wide: still cells of 1", 1, [&](auto& cx) { cx.art(art, {10, 10, 40, 1}); },
         {{{10, 10, 16, 1}, A}, {{12, 11, 4, 1}, half_b}}},
        {"15.9 wide truncates to 15: shrinks", 1, [&](auto& cx) { cx.art(art, {0, 0, 15.9f, 1}); },
         {{{0, 0, 15, 0}, A}, {{1, 0, 4, 1}, half_b}}},
        {"no width: nothing", 1, [&](auto& cx) { cx.art(art, {0, 0, 0, 5}); }, {}},
        {"the first requested row lands at the top", 1, [&](auto& cx) { cx.art_rows(art, {10, 10, 16, 1}, 1, 5); },
         {{{12, 10, 4, 1}, half_b}}},
        {"row count 1 from row 0", 1, [&](auto& cx) { cx.art_rows(art, {10, 10, 16, 1}, 0, 1); },
         {{{10, 10, 16, 1}, A}}},
        {"the fade reaches the art", 1, [&](auto& cx) { cx.set_fade(0.5f); cx.art_rows(art, {0, 0, 16, 1}, 1, 1); },
         {{{2, 0, 4, 1}, Srgb8{B.r, B.g, B.b, 64}}}},
        {"mask: the art's alpha times the colour's", 1,
         [&](auto& cx) { cx.mask(art, {0, 0, 16, 2}, Srgb8{9, 8, 7, 128}); },
         {{{0, 0, 16, 1}, Srgb8{9, 8, 7, 128}}, {{2, 1, 4, 1}, Srgb8{9, 8, 7, 64}}}},
    });
}

// A 5 x 5 art whose columns have colours of their own; (4, 4) is transparent and (0, 4)
// half transparent.
PixelArt columns() {
    PixelArt art;
    art.width = art.height = 5;
    for (std::uint8_t y = 0; y < 5; ++y)
        for (std::uint8_t x = 0; x < 5; ++x) {
            // Transparency is expressed by leaving the entry out, not by an alpha of 0.
            if (x == 4 && y == 4) continue;
            // Red is 50 times the column, at most 200, so a fill's colour tells which art column
            // it came from.
            art.pixels.push_back({x, y, {std::uint8_t(50 * x), 100, 7, std::uint8_t(x == 0 && y == 4 ? 128 : 255)}});
        }
    return art;
}

// The expected colour for art column x, matching the formula in columns().
Srgb8 col(int x, std::uint8_t a = 255) { return Srgb8{std::uint8_t(50 * x), 100, 7, a}; }

// Corners keep their size and the columns between the borders repeat. With border 1 on a 5-wide
// art the middle is columns 1 to 3, so a width of 8 reads 0 1 2 3 1 2 3 4. Neighbouring pixels of
// the same colour join into one run, but rows are never joined with each other.
TEST_F(Primitives, NineSliceCopiesCornersAndTilesTheMiddle) {
    const PixelArt art = columns();
    // A hand-built art with a pixel beyond its 5 x 5.
    PixelArt stray = art;
    // In a plain 5 x 5 row-major grid this pixel would have index 4 x 5 + 18 = 38, past the last
    // cell at 24.
    stray.pixels.push_back({18, 4, {1, 2, 3, 255}});
    PixelArt huge = art;
    huge.width = 0x80000000u;
    // Far inside the square every visible row is art row 2, one run of column 2.
    std::vector<Fill> square;
    for (int y = 0; y < 64; ++y) square.push_back({{0, float(y), 64, 1}, col(2)});
    // The cut at the target keeps the work bounded by what is visible. For the strip from -99995
    // the right end is at 5, so the two border columns take pixels 3 and 4 and the middle fills 0
    // to 3.
    run({
        {"7 wide, border 2: columns 0 1 2 2 2 3 4", 1, [&](auto& cx) { cx.art_nine_slice(art, {0, 0, 7, 1}, 2); },
         {{{0, 0, 1, 1}, col(0)}, {{1, 0, 1, 1}, col(1)}, {{2, 0, 3, 1}, col(2)}, {{5, 0, 1, 1}, col(3)},
          {{6, 0, 1, 1}, col(4)}}},
        {"border 1 tiles the middle three", 1, [&](auto& cx) { cx.art_nine_slice(art, {0, 0, 8, 1}, 1); },
         {{{0, 0, 1, 1}, col(0)}, {{1, 0, 1, 1}, col(1)}, {{2, 0, 1, 1}, col(2)}, {{3, 0, 1, 1}, col(3)},
          {{4, 0, 1, 1}, col(1)}, {{5, 0, 1, 1}, col(2)}, {{6, 0, 1, 1}, col(3)}, {{7, 0, 1, 1}, col(4)}}},
        {"the last rows come from the art's last rows; 128 outside the tint is 200", 1,
         [&](auto& cx) { cx.art_nine_slice(art, {0, 0, 2, 3}, 1); },
         {{{0, 0, 1, 1}, col(0)}, {{1, 0, 1, 1}, col(4)}, {{0, 1, 1, 1}, col(0)}, {{1, 1, 1, 1}, col(4)},
          {{0, 2, 1, 1}, col(0, 200)}}},
        {"position and size round half away from zero, edges snap at the scale", 2,
         [&](auto& cx) { cx.art_nine_slice(art, {0.5f, 1.4f, 1.5f, 0.6f}, 1); },
         {{{2, 2, 2, 2}, col(0)}, {{4, 2, 2, 2}, col(4)}}},
        {"border 3 is too large for 5", 1, [&](auto& cx) { cx.art_nine_slice(art, {0, 0, 7, 7}, 3); }, {}},
        // 2 x 0x80000001 wraps to 2 in 32 bits and would pass the check.
        {"a border that wraps in 32 bits draws nothing", 1,
         [&](auto& cx) { cx.art_nine_slice(art, {0, 0, 7, 7}, 0x80000001u); }, {}},
        {"negative size: nothing", 1, [&](auto& cx) { cx.art_nine_slice(art, {0, 0, -7, 7}, 1); }, {}},
        {"a pixel past the declared size stays out of the grid", 1,
         [&](auto& cx) { cx.art_nine_slice(stray, {0, 0, 7, 1}, 2); },
         {{{0, 0, 1, 1}, col(0)}, {{1, 0, 1, 1}, col(1)}, {{2, 0, 3, 1}, col(2)}, {{5, 0, 1, 1}, col(3)},
          {{6, 0, 1, 1}, col(4)}}},
        {"an art wider than 256 draws nothing", 1, [&](auto& cx) { cx.art_nine_slice(huge, {0, 0, 7, 7}, 1); }, {}},
        // The renderer's target is 64 x 64: runs are cut where it ends.
        {"a strip far wider than the target", 1, [&](auto& cx) { cx.art_nine_slice(art, {0, 0, 100000, 1}, 2); },
         {{{0, 0, 1, 1}, col(0)}, {{1, 0, 1, 1}, col(1)}, {{2, 0, 62, 1}, col(2)}}},
        {"a strip that ends just inside the target", 1,
         [&](auto& cx) { cx.art_nine_slice(art, {-99995, 0, 100000, 1}, 2); },
         {{{0, 0, 3, 1}, col(2)}, {{3, 0, 1, 1}, col(3)}, {{4, 0, 1, 1}, col(4)}}},
        {"at scale 2 the target is 32 units", 2, [&](auto& cx) { cx.art_nine_slice(art, {30, 0, 100, 1}, 2); },
         {{{60, 0, 2, 2}, col(0)}, {{62, 0, 2, 2}, col(1)}}},
        {"only what the clip shows", 1,
         [&](auto& cx) {
             // The clip goes straight to the renderer and is popped by hand, so push and pop must
             // stay paired around the draw.
             cx.renderer.push_clip({1, 0, 2, 1});
             cx.art_nine_slice(art, {0, 0, 7, 1}, 2);
             cx.renderer.clips.pop_back();
         },
         {{{1, 0, 1, 1}, col(1)}, {{2, 0, 1, 1}, col(2)}}},
        {"a clip outside the target", 1,
         [&](auto& cx) {
             // The art does cross this clip, but the clip lies wholly beyond the 64-pixel target,
             // so nothing is left to draw.
             cx.renderer.push_clip({100, 0, 20, 20});
             cx.art_nine_slice(art, {0, 0, 200, 7}, 2);
             cx.renderer.clips.pop_back();
         },
         {}},
        {"a 100,000-unit square: the rows and columns the target shows", 1,
         [&](auto& cx) { cx.art_nine_slice(art, {-50000, -50000, 100000, 100000}, 2); }, square},
        {"inside the tint the art lies over the tint colour, opaque", 1,
         [&](auto& cx) {
             // The tint's own alpha of 9 leaves no trace: opaque art pixels keep their colour and
             // stay at 255.
             cx.art_nine_slice(art, {10, 0, 5, 1}, 1,
                               vlk_ui::Tint{{12, 0, 2, 1}, Srgb8{0, 0, 0, 9}});
         },
         {{{10, 0, 1, 1}, col(0)}, {{11, 0, 1, 1}, col(1)}, {{12, 0, 1, 1}, col(2)}, {{13, 0, 1, 1}, col(3)},
          {{14, 0, 1, 1}, col(4)}}},
    });
    // A half-transparent pixel over the tint mixes with it; a transparent one draws nothing.
    reset();
    // At 5 x 5 with border 2 the art is copied one to one, so art row 4 is pixel row 4 and the
    // tint covers exactly that row.
    cx().art_nine_slice(art, {0, 0, 5, 5}, 2, vlk_ui::Tint{{0, 4, 5, 1}, Srgb8{200, 0, 255, 0}});
    // The bottom row: (0, 4) at alpha 128 over (200, 0, 255).
    auto bottom = fills();
    std::vector<Fill> last_row;
    for (const auto& f : bottom)
        if (f.rect.y == 4) last_row.push_back(f);
    const double a = 128 / 255.0;
    // Ordinary blending, rounded to nearest: red is 200 x 127 / 255 = 99.6, stored as 100, and
    // blue is 127 + 3.5, stored as 131. The expected alpha is 255 although the tint's is 0.
    auto mix = [&](int under, int over) { return std::uint8_t(std::lround((1 - a) * under + a * over)); };
    // Four fills and not five, because (4, 4) has no pixel and the tint alone paints nothing.
    EXPECT_EQ(last_row, (std::vector<Fill>{{{0, 4, 1, 1}, Srgb8{mix(200, 0), mix(0, 100), mix(255, 7), 255}},
                                           {{1, 4, 1, 1}, Srgb8{50, 100, 7, 255}},
                                           {{2, 4, 1, 1}, Srgb8{100, 100, 7, 255}},
                                           {{3, 4, 1, 1}, Srgb8{150, 100, 7, 255}}}));
}

}  // namespace
