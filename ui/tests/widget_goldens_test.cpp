// Every widget painter drawn off screen through the renderer's frame at UI scale 1 and 2,
// read back from the driver and checked against its reviewed golden. Each render, its
// difference from the golden and a gallery page that shows them side by side are left in
// build/artifacts for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "support/toolkit_fixture.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_ui/golden.hpp"
#include "vlk_ui/tooltip.hpp"
#include "vlk_ui/widgets/card.hpp"
#include "vlk_ui/widgets/check.hpp"
#include "vlk_ui/widgets/field.hpp"
#include "vlk_ui/widgets/item_card.hpp"
#include "vlk_ui/widgets/map_pin.hpp"
#include "vlk_ui/widgets/marks.hpp"
#include "vlk_ui/widgets/picture.hpp"
#include "vlk_ui/widgets/scrollbar.hpp"
#include "vlk_ui/widgets/tabs.hpp"
#include "vlk_ui/widgets/window.hpp"

namespace {

namespace fs = std::filesystem;
namespace golden = vlk_ui::golden;
using vlk_graphics::Rect;
using vlk_ui::PaintCx;
using vlk_ui::Srgb8;
using vlk_ui::TextSize;

// A dusky palette of ours: the toolkit ships no token values. Every token stands well apart
// from the backdrop (22, 22, 28) and from what it is drawn over, also faded by half, so that
// a part that goes missing fails its golden (EveryTokenAGoldenShowsCouldFailIt).
vlk_ui::Theme golden_theme() {
    vlk_ui::Theme t;
    t.panel_fill = {44, 38, 52, 255};
    t.panel_light = {92, 82, 104, 255};
    t.panel_dark = {4, 2, 6, 255};
    t.tick_fill = {52, 46, 62, 255};
    t.well_fill = {64, 58, 78, 255};
    t.edge_light = {86, 78, 96, 255};
    t.edge_dark = {2, 0, 4, 255};
    t.frame_fill = {56, 50, 64, 255};
    t.frame_dark = {4, 2, 8, 255};
    t.frame_light = {104, 94, 118, 255};
    t.pin_outer = {96, 52, 24, 255};
    t.rule = {120, 104, 84, 255};
    t.hover = {70, 96, 150, 255};
    t.selected = {236, 196, 84, 255};
    t.well_highlight = {48, 56, 80, 255};
    t.signal_a = {222, 84, 72, 255};
    t.signal_b = {122, 204, 122, 255};
    t.signal_c = {92, 172, 232, 255};
    // With card_tones at 3, tones 0 to 2 have a fill. The cards-raised case also paints tone 3,
    // the first one past them.
    t.card_fill = {Srgb8{62, 54, 72, 255}, Srgb8{50, 66, 58, 255}, Srgb8{74, 54, 50, 255}};
    t.card_tones = 3;
    t.field_fill = {40, 34, 58, 255};
    t.field_ring = {80, 72, 92, 255};
    t.field_ring_alt = {150, 130, 90, 255};
    t.scroll_track = {50, 44, 60, 255};
    t.text_body = {222, 214, 200, 255};
    t.text_alt = {172, 202, 232, 255};
    t.text_muted = {142, 134, 126, 255};
    t.text_aside = {122, 112, 102, 255};
    t.text_title = {250, 236, 190, 255};
    t.rarity_text = {Srgb8{204, 204, 204, 255}, Srgb8{112, 212, 112, 255}, Srgb8{92, 152, 242, 255},
                     Srgb8{192, 112, 242, 255}, Srgb8{250, 162, 62, 255}};
    return t;
}

// A 12 x 11 heart: two reds and a highlight.
std::shared_ptr<const vlk_ui::PixelArt> heart() {
    // Each character is one pixel: a is the dark red, b the light red, and a blank leaves a hole.
    static const char* rows[] = {
        " aa    aa ", "abba  abba", "abhbaabbba", "abbbbbbbba", "abbbbbbbba", " abbbbbba ",
        "  abbbba  ", "   abba   ", "    aa    ",
    };
    auto art = std::make_shared<vlk_ui::PixelArt>();
    art->width = 10;
    art->height = 9;
    // The bounds index the strings directly, so they must match the rows. A row one character
    // short would turn its terminator into a highlight pixel, and a still shorter one would be
    // read past its end.
    for (std::uint8_t y = 0; y < 9; ++y) {
        for (std::uint8_t x = 0; x < 10; ++x) {
            const char c = rows[y][x];
            if (c == ' ') continue;
            // Whatever is neither a blank, a nor b becomes the highlight; the h at column 2 of row
            // 2 is the one such pixel.
            const vlk_ui::Rgba colour = c == 'a' ? vlk_ui::Rgba{120, 20, 36, 255}
                                        : c == 'b' ? vlk_ui::Rgba{214, 48, 64, 255}
                                                   : vlk_ui::Rgba{255, 200, 200, 255};
            art->pixels.push_back({x, y, colour});
        }
    }
    return art;
}

// A 9 x 9 frame for nine-slice: a 3-unit border with a gold corner stud and a see-through
// checkered middle, which shows a tint through it.
vlk_ui::PixelArt frame_art() {
    vlk_ui::PixelArt art;
    art.width = 9;
    art.height = 9;
    for (std::uint8_t y = 0; y < 9; ++y) {
        for (std::uint8_t x = 0; x < 9; ++x) {
            // Columns and rows 3 to 5 are the middle, which leaves 3 pixels of border on each
            // side. This must agree with the border of 3 that the nine-slice case passes.
            const bool edge = x < 3 || x > 5 || y < 3 || y > 5;
            const bool corner = (x < 3 || x > 5) && (y < 3 || y > 5);
            const bool outer = x == 0 || y == 0 || x == 8 || y == 8;
            vlk_ui::Rgba c;
            // The order of the tests matters: every outer pixel is also an edge pixel, so the dark
            // outline has to be chosen before the edge colour. The studs sit one pixel in from the
            // corners, at 1 and 7.
            if (corner && (x == 1 || x == 7) && (y == 1 || y == 7)) c = {236, 196, 84, 255};
            else if (outer) c = {4, 2, 6, 255};
            else if (edge) c = {96, 84, 110, 255};
            else c = (x + y) % 2 ? vlk_ui::Rgba{52, 46, 60, 96} : vlk_ui::Rgba{58, 52, 68, 160};
            art.pixels.push_back({x, y, c});
        }
    }
    return art;
}

vlk_ui::ItemCard tones_card() {
    using vlk_ui::CardTone;
    // Walks a card through its layouts: five lines of one tone each, one line that mixes six runs,
    // an empty line, an empty section and a long sentence. Rarity 9 lies outside 1 to 5, so that
    // run has no rarity colour to take.
    vlk_ui::ItemCard card;
    card.title = "Lantern of the Deep";
    card.rarity = 4;
    card.sections = {
        {{{{"Normal text", CardTone::normal()}}}, {{{"Muted text", CardTone::muted()}}},
         {{{"Alt text", CardTone::alt()}}}, {{{"Heading text", CardTone::heading()}}},
         {{{"Signal text", CardTone::signal()}}}},
        {{{{"R1 ", CardTone::of_rarity(1)}, {"R2 ", CardTone::of_rarity(2)}, {"R3 ", CardTone::of_rarity(3)},
           {"R4 ", CardTone::of_rarity(4)}, {"R5 ", CardTone::of_rarity(5)}, {"R9", CardTone::of_rarity(9)}}},
         {}},
        {},
        {{{{"A light that never goes out, however deep the water it is carried into.", CardTone::normal()}}}},
    };
    card.footer = "Weight 1.5 oz";
    return card;
}

// One picture to check. The name becomes part of the golden's file name and of the test's name, so
// it must be unique. The size is cut to whole units before scaling, so a fraction in w or h would
// be lost. Painting must depend on nothing but the context, as the same case is rendered again
// with other themes and scales.
struct GoldenCase {
    const char* name;
    float w, h;  // the canvas in logical units
    std::function<void(PaintCx&)> paint;
};

const std::vector<GoldenCase>& cases() {
    using namespace vlk_ui;
    // Built on the first call and kept until the program ends, so references to a case stay valid.
    // Being local to the function, it is also ready when the test parameters are made, whatever
    // the order of static initialisation.
    static const std::vector<GoldenCase> all{
        {"frame-large", 120, 72, [](PaintCx& cx) { window::paint_frame(cx, {8, 8, 104, 56}, false, false); }},
        {"frame-small-title", 120, 72,
         [](PaintCx& cx) {
             window::paint_frame(cx, {8, 8, 104, 56}, true, true);
             cx.text_str(12, 11, "Backpack", TextSize{10}, true, cx.theme.text_title);
         }},
        {"cards-raised", 132, 44,
         [](PaintCx& cx) {
             // Cards start 31 units apart and are 27 wide, which leaves gaps of 4; the last one
             // ends at 6 + 3 * 31 + 27 = 126 of 132.
             for (std::uint8_t tone = 0; tone < 4; ++tone) card::paint_raised(cx, {6 + tone * 31.0f, 8, 27, 28}, tone);
         }},
        {"item-card-tones", 220, 190,
         [](PaintCx& cx) {
             const auto card = tones_card();
             // The card is painted into exactly the size measured for it, so the golden also shows
             // whether measuring and painting agree.
             const auto [w, h] = item_card_size(cx.metrics, card);
             paint_item_card(cx, {8, 8, w, h}, card);
         }},
        {"item-card-rarities", 262, 150,
         [](PaintCx& cx) {
             // Ranks 0 and 9 have no rarity colour; they show how a title looks without one.
             const std::pair<const char*, std::uint8_t> titles[] = {{"Plain stick", 0},   {"Worn boots", 1},
                                                                    {"Green cloak", 2},   {"Blue amulet", 3},
                                                                    {"Violet tome", 4},   {"Golden crown", 5},
                                                                    {"Odd rarity 9", 9}};
             float y = 6;
             float x = 6;
             for (const auto& [title, rarity] : titles) {
                 ItemCard card;
                 card.title = title;
                 card.rarity = rarity;
                 const auto [w, h] = item_card_size(cx.metrics, card);
                 // A card that would reach below 146 starts a second column 126 units to the
                 // right, at x = 132. The test comes before painting, so no card is cut by the
                 // canvas edge at 150.
                 if (y + h > 146) {
                     y = 6;
                     x += 126;
                 }
                 paint_item_card(cx, {x, y, w, h}, card);
                 y += h + 4;
             }
         }},
        {"wells-and-pictures", 212, 88,
         [](PaintCx& cx) {
             // All wells are 36 units square and 40 apart, and the pictures in them are asked for
             // at 32.
             const auto well = [&](float x, float y, bool lit) { picture::paint_well(cx, {x, y, 36, 36}, lit); };
             well(8, 8, false);
             picture::paint_pic(cx, {8, 8, 36, 36}, ItemSprite{3031, 2}, 32);
             well(48, 8, true);
             picture::paint_pic(cx, {48, 8, 36, 36}, ItemSprite{3031, 0}, 32);
             picture::paint_state_ring(cx, {48, 8, 36, 36}, true, false);
             well(88, 8, false);
             picture::paint_pic(cx, {88, 8, 36, 36}, ItemSprite{2400, 0, 0, false, true}, 32);
             picture::paint_state_ring(cx, {88, 8, 36, 36}, false, true);
             well(128, 8, false);
             picture::paint_pic(cx, {128, 8, 36, 36}, ItemSprite{2160, 0, 0, true, false}, 32);
             picture::paint_target(cx, {128, 8, 36, 36}, 1);
             well(168, 8, false);
             picture::paint_pic(cx, {168, 8, 36, 36}, ItemSprite{128, 0}, 32);
             picture::paint_target(cx, {168, 8, 36, 36}, 2);
             well(8, 48, false);
             picture::paint_pic(cx, {8, 48, 36, 36}, heart(), 32);
             well(48, 48, false);
             // A picture that holds nothing, to pin down what the well shows then.
             picture::paint_pic(cx, {48, 48, 36, 36}, std::monostate{}, 32);
             // The fade stays on the context until it is set again, so it covers both the well and
             // its picture and must go back to 1 afterwards.
             cx.set_fade(0.5f);
             well(88, 48, false);
             picture::paint_pic(cx, {88, 48, 36, 36}, ItemSprite{2160, 0}, 32);
             cx.set_fade(1);
         }},
        {"marks", 120, 52,
         [](PaintCx& cx) {
             picture::paint_well(cx, {8, 8, 36, 36}, false);
             new_marker::paint_mark(cx, {8, 8, 36, 36});
             picture::paint_well(cx, {50, 8, 36, 36}, false);
             new_marker::paint_ring(cx, {50, 8, 36, 36});
             new_marker::paint_dot(cx, 94, 10);
             for (std::uint8_t kind = 0; kind < 3; ++kind) marks::paint_dot(cx, 94 + kind * 8.0f, 24, kind);
         }},
        {"tick-boxes", 84, 28,
         [](PaintCx& cx) {
             // The four calls go through every combination of the two flags.
             check::paint_tick_box(cx, 8, 8, false, false);
             check::paint_tick_box(cx, 26, 8, false, true);
             check::paint_tick_box(cx, 44, 8, true, false);
             check::paint_tick_box(cx, 62, 8, true, true);
         }},
        {"scrollbars", 72, 120,
         [](PaintCx& cx) {
             // The bars cover the start, the middle and two extremes: 5000 against a total of 1000
             // lies far past the end, and 10 of 10 leaves nothing to scroll.
             scrollbar::paint_scrollbar(cx, {8, 8, 8, 104}, 0, 10, 1000);
             scrollbar::paint_scrollbar(cx, {24, 8, 8, 104}, 25, 50, 100);
             scrollbar::paint_scrollbar(cx, {40, 8, 8, 104}, 5000, 10, 1000);
             scrollbar::paint_scrollbar(cx, {56, 8, 8, 104}, 0, 10, 10);
         }},
        {"tabs", 260, 40,
         [](PaintCx& cx) {
             // The three tabs differ in their extras: the first is plain, the second has a badge
             // and unsaved changes, the third has art.
             Page pages[3] = {Page{{}, Text(Text::Raw{"Inventory"}), {}}, Page{"12", Text(Text::Raw{"Quests"}), {}},
                              Page{{}, Text(Text::Raw{"Notes"}), {}}};
             pages[1].dirty = true;
             pages[2] = Page::with_art(pages[2], *heart());
             float x = 8;
             std::uint8_t tone = 0;
             for (const Page& p : pages) {
                 // tone doubles as the tab's index. The first tab is measured with the flag set
                 // and is also the one that gets the cross below, so the two conditions have to
                 // stay the same.
                 const float w = tabs::tab_width(cx.metrics, p, tone == 0);
                 card::paint_raised(cx, {x, 8, w, 22}, tone == 0 ? 0 : 1);
                 // tx is the pen position: it starts at the left inset and moves on by the
                 // measured width of each piece plus a gap.
                 float tx = x + 4;
                 if (p.art) {
                     cx.art(*p.art, {x + 6, 14, float(p.art->width), float(p.art->height)});
                     // Beside art the title starts 35 units in. The heart covers x + 6 to x + 16,
                     // so the two do not touch.
                     tx = x + 39 - 4;
                 }
                 const auto title = p.title.resolve();
                 cx.text_str(tx, 13, title.view(), TextSize{10}, false, cx.theme.text_body);
                 // Measured at the size it was painted with, 10 for the title and 9 for the badge;
                 // with another size the next piece would overlap or drift away.
                 tx += cx.metrics.measure(10, title.view()) + 4;
                 if (p.badge) {
                     cx.text_str(tx, 14, *p.badge, TextSize{9}, false, cx.theme.text_muted);
                     tx += cx.metrics.measure(9, *p.badge) + 3;
                 }
                 if (p.dirty) cx.text_str(tx, 13, "*", TextSize{10}, false, cx.theme.selected);
                 // The cross is placed from the right edge, not from tx, so its position depends
                 // on tab_width alone.
                 if (tone == 0) cx.text_str(x + w - 12, 14, "\u00d7", TextSize{9}, false, cx.theme.text_muted);
                 x += w + 2;
                 ++tone;
             }
         }},
        {"map-pins", 72, 32,
         [](PaintCx& cx) {
             // The middle pin is faded by half. The last one lies at y = 16.5, which is between
             // pixels at scale 1 and on the whole pixel 33 at scale 2.
             map_pin::paint_pin(cx, 14, 14);
             cx.set_fade(0.5f);
             map_pin::paint_pin(cx, 36, 14);
             cx.set_fade(1);
             map_pin::paint_pin(cx, 58, 16.5f);
         }},
        {"tooltips", 200, 96,
         [](PaintCx& cx) {
             const char* plain = "Drag to move\nRight-click for options";
             auto [w, h] = tooltip_size(cx.metrics, plain, std::nullopt);
             paint_tooltip(cx, {6, 6, w, h}, plain);
             const char* lead = "Iron sword\nSharp\nHeavy";
             // std::tie assigns to the names of the binding above, so w and h now hold the second
             // size. The same note must go to the measuring and to the painting, or the box would
             // not fit. Three lines make 3 * 12 + 12 = 48 units, so the box ends at 94 of 96.
             std::tie(w, h) = tooltip_size(cx.metrics, lead, "lvl 3");
             paint_tooltip_lead(cx, {6, 46, w, h}, lead, "lvl 3", true);
         }},
        {"text-fields", 200, 84,
         [](PaintCx& cx) {
             const TextSize size{12};
             // A selection with the caret at its end.
             field::TextField f;
             std::string name = "Adventurer";
             // The anchor lies after the cursor, so this is a selection made backward: it covers
             // offsets 2 to 7, "ventu", and the caret stands at its left.
             f.cursor = 2;
             f.anchor = 7;
             field::paint_field_box(cx, {8, 8, 184, 18}, 0);
             const auto sel = f.selection(name);
             field::paint_edit_line(cx, 11, 11, name, sel, f.cursor_in(name), size, cx.theme.text_body);
             // A masked field, focused.
             const std::string secret = "hunter2\u00e9";
             const auto shown = field::shown_line(secret, true, std::nullopt, secret.size());
             field::paint_field_box(cx, {8, 34, 184, 18}, 1);
             field::paint_edit_line(cx, 11, 37, shown.text, shown.selection, shown.caret, size, cx.theme.text_body);
             // A refused date in the warning state, a masked selection.
             field::paint_field_box(cx, {8, 60, 88, 18}, 2);
             // Neither a selection nor a caret: the field shows its text without being edited.
             field::paint_edit_line(cx, 11, 63, "31/02/2024", std::nullopt, std::nullopt, size, cx.theme.text_muted);
             // Offsets 1 to 4 cover three of the six masked characters, with the caret at their
             // right end.
             const auto masked_sel = field::shown_line("abcdef", true, field::Span{1, 4}, 4);
             field::paint_field_box(cx, {104, 60, 88, 18}, 0);
             field::paint_edit_line(cx, 107, 63, masked_sel.text, masked_sel.selection, masked_sel.caret, size,
                                    cx.theme.text_body);
         }},
        {"outlined-text", 180, 60,
         [](PaintCx& cx) {
             // The outlines are almost black. The colour (16, 12, 20) is at most 10 per channel
             // from the frame's backdrop (22, 22, 28), so without this green the outlines would
             // hardly show.
             cx.fill({0, 0, 180, 60}, {70, 110, 80, 255});
             cx.outlined_text(8, 8, "Level up!", TextSize{16}, true, cx.theme.selected, {0, 0, 0, 255});
             cx.outlined_text(8, 34, "-12 hp", TextSize{12}, false, cx.theme.signal_a, {16, 12, 20, 255});
             cx.outlined_text(80, 34, "\u00c5ngstr\u00f6m", TextSize{12}, false, cx.theme.text_body, {16, 12, 20, 255});
         }},
        {"nine-slice", 160, 72,
         [](PaintCx& cx) {
             const auto art = frame_art();
             // First at the art's own size, where nothing needs stretching, then wide, large with
             // a tint behind the middle, and tall.
             cx.art_nine_slice(art, {6, 6, 9, 9}, 3);
             cx.art_nine_slice(art, {20, 6, 40, 24}, 3);
             cx.art_nine_slice(art, {66, 6, 88, 60}, 3, vlk_ui::Tint{{80, 20, 40, 20}, {236, 196, 84, 255}});
             cx.art_nine_slice(art, {6, 36, 24, 30}, 3);
             // Two borders of 5 need 10 pixels, but the art has 9, so no middle would be left.
             cx.art_nine_slice(art, {36, 36, 24, 24}, 5);  // a border too wide: nothing
         }},
    };
    return all;
}

// Each case has one golden for every scale listed here, so a new scale needs a new image for each
// case.
constexpr std::uint32_t SCALES[] = {1, 2};

// For example "tabs@2x". The golden, the render, the difference image, the gallery and the test
// names are all built from this, so a change here orphans the existing goldens.
std::string golden_name(const GoldenCase& c, std::uint32_t scale) { return fmt::format("{}@{}x", c.name, scale); }

// The page written by write_gallery sits one folder up and links to "goldens/" by name, so the two
// must change together.
fs::path gallery_dir() { return vlk_graphics_test::artifact_dir() / "goldens"; }

// One HTML page with every golden beside its latest render and their difference. Written
// anew by every case through a temporary file, so parallel cases never leave half a page.
void write_gallery() {
    const fs::path goldens = golden::Dirs::repo().goldens;
    std::string html =
        "<!doctype html><meta charset=utf-8><title>UI goldens</title><style>"
        "body{background:#202024;color:#ddd;font:14px sans-serif}td{padding:6px;vertical-align:top}"
        "img{image-rendering:pixelated;zoom:2;background:#000}th{text-align:left}</style>"
        "<h1>UI goldens</h1><p>Golden (reviewed, in the repository), latest render, and their difference (red where "
        "a pixel differs by more than the tolerance; the golden at a third elsewhere). Bless a changed render with "
        "<code>VORLIX_BLESS_GOLDENS=1</code> after looking at it.</p><table><tr><th>name</th><th>golden</th>"
        "<th>render</th><th>difference</th></tr>\n";
    // The page lists every case whether or not it was rendered. It links to the images and does
    // not embed them, so later renders show up in it, and a missing image shows its alt text.
    for (const auto& c : cases()) {
        for (std::uint32_t scale : SCALES) {
            const std::string n = golden_name(c, scale);
            html += fmt::format(
                "<tr><td>{0}</td><td><img src=\"file://{1}/{0}.png\" alt=\"no golden\"></td>"
                "<td><img src=\"goldens/{0}.png\" alt=\"not rendered\"></td>"
                "<td><img src=\"goldens/{0}.diff.png\" alt=\"no difference image\"></td></tr>\n",
                n, goldens.string());
        }
    }
    html += "</table>\n";
    const fs::path page = vlk_graphics_test::artifact_dir() / "ui-goldens.html";
    // The process id keeps test processes that run at the same time from writing into one
    // another's temporary file.
    const fs::path part = page.string() + fmt::format(".{}.part", ::getpid());
    // A failed write returns before the rename, so the previous page stays in place. ASSERT leaves
    // only this function; the calling test goes on.
    ASSERT_TRUE(vlk_platform::write_file(part, html).ok());
    ASSERT_TRUE(vlk_platform::rename_replace(part, page).ok());
}

// Shares one offscreen renderer among the tests of a suite. The first SetUp makes it and
// TearDownTestSuite drops it; should another suite derived from this one run later, its SetUp
// finds the pointer empty and makes a new renderer.
class WidgetGoldens : public vlk_graphics_test::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A skip or fatal failure in the base returns only from the base's SetUp, so it has to be
        // asked for here before a renderer is made.
        if (IsSkipped() || HasFatalFailure()) return;
        vlk_ui_test::metrics();  // the build's fonts as the asset folder
        if (!renderer_) {
            // The size is just a start, as render() resizes the target for each case.
            auto made = vlk_graphics::Renderer::new_offscreen(64, 64);
            // FAIL returns from SetUp, and a fatal failure there keeps the test body from running,
            // so no test dereferences an empty renderer_.
            if (auto* e = std::get_if<vlk_graphics::RendererError>(&made)) FAIL() << "no offscreen renderer: " << e->display();
            renderer_ = std::make_unique<vlk_graphics::Renderer>(std::move(std::get<vlk_graphics::Renderer>(made)));
        }
    }

    // The driver's threads end with the renderer while the test program still runs, not
    // among the static destructors that the leak check at exit runs beside.
    static void TearDownTestSuite() { renderer_.reset(); }

    static inline std::unique_ptr<vlk_graphics::Renderer> renderer_;
};

// The parameter is an index into cases() and a scale from SCALES.
class WidgetGolden : public WidgetGoldens,
                     public testing::WithParamInterface<std::tuple<std::size_t, std::uint32_t>> {};

// The case painted with the theme at the scale through the renderer's frame, read back.
std::vector<std::uint8_t> render(vlk_graphics::Renderer& r, const GoldenCase& c, const vlk_ui::Theme& theme,
                                 std::uint32_t scale) {
    // The canvas in pixels: 120 x 72 units at scale 2 are 240 x 144.
    const auto w = std::uint32_t(c.w) * scale, h = std::uint32_t(c.h) * scale;
    r.resize(w, h);
    EXPECT_EQ(r.config.width, w);
    EXPECT_EQ(r.config.height, h);
    // The renderer is shared, so fills, texts and the layer may still be those of the case before.
    // They are reset before painting, or they would show up in this render.
    r.clear_fills();
    r.clear_texts();
    r.layer = vlk_graphics::Layer::raised();
    // The zoom is shared by the whole program, and the goldens are made at 1.
    vlk_ui::set_text_zoom(1);
    // The context refers to these sprites, so they are declared first and outlive it.
    golden::KitSprites kit;
    PaintCx cx{kit, r, theme, vlk_ui_test::metrics(), float(scale)};
    c.paint(cx);
    // A value here is an error. The pixels can be read back only after this call, which draws what
    // the case has painted.
    EXPECT_FALSE(r.render().has_value());
    auto rgba = r.offscreen_rgba();
    EXPECT_TRUE(rgba.has_value());
    if (!rgba || rgba->size() != std::size_t(w) * h * 4) {
        ADD_FAILURE() << c.name << ": no render of " << w << "x" << h;
        // Callers index the result by pixel, so after a failure they still get a buffer of the
        // full size: 240 x 144 pixels take 138240 zero bytes.
        return std::vector<std::uint8_t>(std::size_t(w) * h * 4);
    }
    return std::move(*rgba);
}

TEST_P(WidgetGolden, MatchesItsGolden) {
    const auto& c = cases()[std::get<0>(GetParam())];
    const std::uint32_t scale = std::get<1>(GetParam());
    const std::string name = golden_name(c, scale);
    const auto w = std::uint32_t(c.w) * scale, h = std::uint32_t(c.h) * scale;
    const auto rgba = render(*renderer_, c, golden_theme(), scale);
    // render() reports trouble without stopping, so this stops here, before a blank picture is
    // written out as the latest render.
    ASSERT_FALSE(HasFailure());

    // The latest render and its difference from the golden, for the gallery.
    ASSERT_TRUE(golden::write_png(gallery_dir() / (name + ".png"), rgba, w, h).ok());
    std::error_code ignored;
    // Removed first, since the steps below may write no new one; otherwise the gallery would show
    // the difference of an earlier run. The error is ignored because the file need not exist.
    fs::remove(gallery_dir() / (name + ".diff.png"), ignored);
    // A golden that is absent or does not decode only means no difference image; the verdict is
    // left to golden::check.
    if (auto bytes = vlk_platform::read_file(golden::Dirs::repo().goldens / (name + ".png"))) {
        auto g = vlk_graphics::decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        // The difference is taken pixel by pixel, so both images must have the same size.
        if (g && g->width == w && g->height == h) {
            const auto diff = golden::diff_image(g->rgba, rgba, w, h, golden::CHANNEL_TOLERANCE);
            ASSERT_TRUE(golden::write_png(gallery_dir() / (name + ".diff.png"), diff, w, h).ok());
        }
    }
    write_gallery();

    // Comes last, so that a mismatch still leaves the render, the difference and the page to look
    // at.
    golden::check(name, rgba, w, h);
}

std::vector<std::tuple<std::size_t, std::uint32_t>> params() {
    std::vector<std::tuple<std::size_t, std::uint32_t>> out;
    // Pairs every case with every scale, the scale changing fastest: (0, 1), (0, 2), (1, 1) and so
    // on.
    for (std::size_t i = 0; i < cases().size(); ++i) {
        for (std::uint32_t s : SCALES) out.emplace_back(i, s);
    }
    return out;
}

// A part of a golden is guarded only when it differs from what lies around it by far more
// than the compare's tolerance: here, by more than five times it.
constexpr std::uint8_t SEEN_TOLERANCE = 5 * golden::CHANNEL_TOLERANCE;

// Every colour token of the golden theme, one at a time, painted fully transparent: wherever
// a golden shows the token, losing it must change the render by more than SEEN_TOLERANCE,
// and the token must stand that far from the backdrop that the widgets lie on, so that no
// part of a golden can vanish into its surroundings unnoticed. Fills change whole pixels
// alike and text only at its edges by a part of its colour, so a token that leaves most of
// the pixels it changes within the tolerance has a part that could go unseen, even when
// another of its parts would be seen.
TEST_F(WidgetGoldens, EveryTokenAGoldenShowsCouldFailIt) {
    using vlk_ui::Theme;
    // Pointers to members name a token without tying it to one theme, so it can be changed in a
    // fresh copy each time. The list is kept by hand: a colour added to Theme is not guarded until
    // it is added here.
    std::vector<std::pair<std::string, Srgb8 Theme::*>> tokens{
        {"panel_fill", &Theme::panel_fill},     {"panel_light", &Theme::panel_light},
        {"panel_dark", &Theme::panel_dark},     {"tick_fill", &Theme::tick_fill},
        {"well_fill", &Theme::well_fill},       {"edge_light", &Theme::edge_light},
        {"edge_dark", &Theme::edge_dark},       {"frame_fill", &Theme::frame_fill},
        {"frame_dark", &Theme::frame_dark},     {"frame_light", &Theme::frame_light},
        {"pin_outer", &Theme::pin_outer},       {"rule", &Theme::rule},
        {"hover", &Theme::hover},               {"selected", &Theme::selected},
        {"well_highlight", &Theme::well_highlight}, {"signal_a", &Theme::signal_a},
        {"signal_b", &Theme::signal_b},         {"signal_c", &Theme::signal_c},
        {"field_fill", &Theme::field_fill},     {"field_ring", &Theme::field_ring},
        {"field_ring_alt", &Theme::field_ring_alt}, {"scroll_track", &Theme::scroll_track},
        {"text_body", &Theme::text_body},       {"text_alt", &Theme::text_alt},
        {"text_muted", &Theme::text_muted},     {"text_aside", &Theme::text_aside},
        {"text_title", &Theme::text_title},
    };
    // Elements of an array cannot be named by a pointer to member, so each token becomes a
    // function that returns a reference into the given theme.
    std::vector<std::pair<std::string, std::function<Srgb8&(Theme&)>>> all;
    for (const auto& token : tokens) {
        const auto member = token.second;
        all.emplace_back(token.first, [member](Theme& t) -> Srgb8& { return t.*member; });
    }
    // Goes over every slot, also those that golden_theme leaves unset; a token that no case shows
    // is skipped further down.
    for (std::size_t i = 0; i < vlk_ui::MAX_CARD_TONES; ++i)
        all.emplace_back(fmt::format("card_fill[{}]", i), [i](Theme& t) -> Srgb8& { return t.card_fill[i]; });
    for (std::size_t i = 0; i < 5; ++i)
        all.emplace_back(fmt::format("rarity_text[{}]", i), [i](Theme& t) -> Srgb8& { return t.rarity_text[i]; });

    const Srgb8 backdrop{22, 22, 28, 255};  // the renderer's frame backdrop
    // The largest difference in any one channel: (48, 56, 80) against (22, 22, 28) differs by 26,
    // 34 and 52, so with equal alpha the result is 52.
    auto apart = [](const std::uint8_t* a, const std::uint8_t* b) {
        int most = 0;
        for (int ch = 0; ch < 4; ++ch) most = std::max(most, std::abs(int(a[ch]) - int(b[ch])));
        return most;
    };
    std::vector<std::vector<std::uint8_t>> renders;
    // The full renders are made once, at scale 1, and every token is compared with them.
    for (const auto& c : cases()) renders.push_back(render(*renderer_, c, golden_theme(), 1));
    for (const auto& [token, of] : all) {
        bool shown_anywhere = false;
        for (std::size_t k = 0; k < cases().size(); ++k) {
            const auto& c = cases()[k];
            const auto& shown = renders[k];
            const auto w = std::uint32_t(c.w), h = std::uint32_t(c.h);
            // A fresh theme each time, so that exactly one token is missing.
            Theme theme = golden_theme();
            of(theme).a = 0;
            const auto lost = render(*renderer_, c, theme, 1);
            std::size_t changed = 0, faint = 0;
            for (std::size_t i = 0; i < shown.size(); i += 4) {
                const int by = apart(&shown[i], &lost[i]);
                // Each comparison adds 0 or 1. faint counts the changed pixels that stay within
                // the tolerance, so it is never more than changed.
                changed += by > 0;
                faint += by > 0 && by <= SEEN_TOLERANCE;
            }
            if (changed == 0) continue;  // not in this golden
            shown_anywhere = true;
            // At most a quarter of the changed pixels may be faint: of 100 changed pixels, 25 pass
            // and 26 fail, as 4 * 26 = 104.
            EXPECT_LE(4 * faint, changed) << c.name << " without " << token << ": " << faint << " of " << changed
                                          << " changed pixels within the tolerance";
            // compare returns a value when the images do not match, so true here means the loss
            // was noticed, even with the wider tolerance.
            EXPECT_TRUE(golden::compare(shown, lost, w, h, golden::ALLOWED_FRACTION, SEEN_TOLERANCE))
                << c.name << " without " << token;
        }
        if (!shown_anywhere) continue;
        Theme plain = golden_theme();
        const Srgb8 t = of(plain);
        // Both get alpha 255, so only the colours count. well_highlight, for one, stands 52 from
        // the backdrop through its blue, 80 against 28.
        const std::uint8_t a[4]{t.r, t.g, t.b, 255}, b[4]{backdrop.r, backdrop.g, backdrop.b, 255};
        EXPECT_GT(apart(a, b), SEEN_TOLERANCE) << token << " against the backdrop";
    }
}

// The goldens fade a well and a map pin by half: each colour those widgets show must then
// differ from itself unfaded, over the backdrop, by more than SEEN_TOLERANCE, or a lost fade
// would pass.
TEST_F(WidgetGoldens, FadedPartsDifferFromPlainOnes) {
    using vlk_ui::Theme;
    const Theme theme = golden_theme();
    const std::vector<std::pair<const char*, Srgb8>> faded{
        {"well_fill", theme.well_fill}, {"edge_light", theme.edge_light}, {"edge_dark", theme.edge_dark},
        {"pin_outer", theme.pin_outer}, {"selected", theme.selected}};
    // A case of its own, outside cases(), so it has no golden. The canvas is one pixel high and
    // holds a pair per colour, plain at the even x and faded at the odd one: five colours take 10
    // pixels.
    const GoldenCase pairs{"fade-pairs", float(2 * faded.size()), 1, [&](PaintCx& cx) {
                               for (std::size_t i = 0; i < faded.size(); ++i) {
                                   // The round before left the fade at one half, so the plain
                                   // pixel has to set it back.
                                   cx.set_fade(1);
                                   cx.fill({2.0f * float(i), 0, 1, 1}, faded[i].second);
                                   cx.set_fade(0.5f);
                                   cx.fill({2.0f * float(i) + 1, 0, 1, 1}, faded[i].second);
                               }
                           }};
    const auto px = render(*renderer_, pairs, theme, 1);
    for (std::size_t i = 0; i < faded.size(); ++i) {
        int most = 0;
        // A pair takes 8 bytes: for i = 2 the plain pixel starts at byte 16 and the faded one at
        // 20. Alpha is left out, since a difference there would not be a visible colour.
        for (std::size_t ch = 0; ch < 3; ++ch) most = std::max(most, std::abs(int(px[8 * i + ch]) - int(px[8 * i + 4 + ch])));
        EXPECT_GT(most, int(SEEN_TOLERANCE)) << faded[i].first;
    }
}

// GoogleTest allows only letters, digits and underscores here, so "frame-large@1x" becomes
// "frame_large_1x". Names must also stay unique after this, so two cases may not differ in
// punctuation alone.
INSTANTIATE_TEST_SUITE_P(Widgets, WidgetGolden, testing::ValuesIn(params()), [](const auto& info) {
    std::string n = golden_name(cases()[std::get<0>(info.param)], std::get<1>(info.param));
    for (char& ch : n) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
});

}  // namespace
