// Faces, metrics and wrapping on the DejaVu faces; damaged font files; the glyph atlas and
// its cache on the real driver; the warnings through the logging facade.

#include "vlk_graphics/font.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/sampled.hpp"
#include "support/tiny_font.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_platform/quote.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace vlk_graphics::log {
// Lets a failing comparison show the events.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << int(e.level) << " " << e.target << ": " << e.message;
    for (const Field& f : e.fields) *os << " " << f.name << "=" << f.value;
    *os << "}";
}
}  // namespace vlk_graphics::log

namespace {

using namespace vlk_graphics_test;
using vlk_graphics::Font;
using vlk_graphics::FontError;
using vlk_graphics::FontFace;
using vlk_graphics::Rect;
namespace fs = std::filesystem;

const fs::path assets = VLK_BUILD_ASSETS_DIR;

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& dejavu() {
    static const auto bytes = file_bytes(assets / vlk_graphics::REGULAR_FACE);
    return bytes;
}

const FontFace& face() {
    static const FontFace f = *FontFace::parse(dejavu());
    return f;
}

float advance_of(char32_t c, float px) { return face().scale(px) * float(face().advance(face().glyph_id(c))); }

TEST(FontFace, Metrics) {
    ASSERT_FALSE(dejavu().empty()) << "no " << (assets / vlk_graphics::REGULAR_FACE);
    const FontFace& f = face();
    EXPECT_GT(f.ascender(), 0);
    EXPECT_LT(f.descender(), 0);
    for (float px : {7.0f, 12.0f, 13.5f, 40.0f}) {
        SCOPED_TRACE(px);
        const float s = f.scale(px);
        // The ascent less the scaled descender is px for every face.
        EXPECT_FLOAT_EQ(vlk_graphics::face_ascent(f, px) - s * float(f.descender()), px);
        EXPECT_FLOAT_EQ(vlk_graphics::face_line_height(f, px), px + s * float(f.line_gap()));
    }
    EXPECT_NE(f.glyph_id('A'), 0);
    EXPECT_NE(f.glyph_id(U'\u00E7'), 0);
    EXPECT_EQ(f.glyph_id(U'\U0010FFFD'), 0);  // not in the face: the missing glyph
    EXPECT_EQ(f.advance(f.glyph_count()), 0);  // past the face's glyphs
}

TEST(FontFace, Measure) {
    const FontFace& f = face();
    const float px = 16;
    EXPECT_EQ(vlk_graphics::face_measure(f, px, ""), 0.0f);
    EXPECT_FLOAT_EQ(vlk_graphics::face_measure(f, px, "  "), 2 * advance_of(' ', px));
    EXPECT_GT(advance_of(' ', px), 0.0f);
    EXPECT_FLOAT_EQ(vlk_graphics::face_measure(f, px, "AV"), advance_of('A', px) + advance_of('V', px));  // no kerning
    // A line break is looked up and measured like any letter.
    EXPECT_FLOAT_EQ(vlk_graphics::face_measure(f, px, "a\nb"), advance_of('a', px) + advance_of('\n', px) +
                                                                      advance_of('b', px));
    EXPECT_FLOAT_EQ(vlk_graphics::face_measure(f, px, "\xC3\xA7"), advance_of(U'\u00E7', px));
    // An ill-formed byte measures as U+FFFD.
    EXPECT_FLOAT_EQ(vlk_graphics::face_measure(f, px, "\xFF"), advance_of(U'\uFFFD', px));
}

TEST(FontFace, InkBounds) {
    const FontFace& f = face();
    const float px = 20;
    EXPECT_EQ(vlk_graphics::face_ink_bounds(f, px, ""), std::nullopt);
    EXPECT_EQ(vlk_graphics::face_ink_bounds(f, px, "   "), std::nullopt);
    auto box = f.pixel_box(f.glyph_id('H'), px);
    ASSERT_TRUE(box);
    const float base = vlk_graphics::face_ascent(f, px);
    auto h = vlk_graphics::face_ink_bounds(f, px, "H");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, (Rect{box->x0, box->y0 + base, box->x1 - box->x0, box->y1 - box->y0}));
    // Boxes are whole pixels from each glyph's own pen: behind a space, x is fractional.
    auto spaced = vlk_graphics::face_ink_bounds(f, px, " H");
    ASSERT_TRUE(spaced);
    EXPECT_FLOAT_EQ(spaced->x, box->x0 + advance_of(' ', px));
    EXPECT_EQ(spaced->w, h->w);
    // Two letters: from the first's left to the second's right, tallest top to lowest bottom.
    auto hg = vlk_graphics::face_ink_bounds(f, px, "Hg");
    auto g = f.pixel_box(f.glyph_id('g'), px);
    ASSERT_TRUE(hg && g);
    EXPECT_FLOAT_EQ(hg->x + hg->w, advance_of('H', px) + g->x1);
    EXPECT_FLOAT_EQ(hg->y + hg->h, base + g->y1);
    EXPECT_GT(hg->y + hg->h, h->y + h->h);  // the descender of g reaches lower
}

TEST(FontFace, WrapText) {
    const FontFace& f = face();
    const float px = 14;
    auto m = [&](std::string_view s) { return vlk_graphics::face_measure(f, px, s); };
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string text;
        float max_width;
        Lines want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"empty", "", 100, {}},
        {"only white space", " \t\n ", 100, {}},
        {"limit exactly the candidate's width keeps the word", "one two", m("one two"), {"one two"}},
        {"a hair less breaks it", "one two", std::nextafter(m("one two"), 0.0f), {"one", "two"}},
        {"a long word stands alone, unbroken", "a extraordinarily b", m("a extra"), {"a", "extraordinarily", "b"}},
        {"line breaks and runs of white space are one separator", "a\n\nb", 1000, {"a b"}},
        {"tabs and the ideographic space split too", "a\tb\xE3\x80\x80" "c", 1000, {"a b c"}},
        {"no-break space splits (White_Space)", "a\xC2\xA0" "b", 1000, {"a b"}},
        {"NaN lets no candidate fit", "a b c", nan, {"a", "b", "c"}},
        {"greedy", "aa bb cc dd", m("aa bb"), {"aa bb", "cc dd"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlk_graphics::wrap_text(f, px, c.text, c.max_width), c.want) << c.what;
    }
}

// Damaged copies of the regular face. Every one is refused or loses only the damaged
// glyphs; none reads outside its bytes (the sanitizer build watches).
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
// The directory record of a table.
std::size_t record(const std::vector<std::uint8_t>& b, const char* tag) {
    const std::size_t count = std::size_t(b[4]) << 8 | b[5];
    for (std::size_t i = 0; i < count; ++i) {
        if (std::memcmp(b.data() + 12 + i * 16, tag, 4) == 0) return 12 + i * 16;
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
}
std::size_t table(const std::vector<std::uint8_t>& b, const char* tag) { return be32(b, record(b, tag) + 8); }

// Each refusal logs a warning whose reason names the table at fault.
TEST(FontFace, DamagedFilesAreRefused) {
    using Mutate = void (*)(std::vector<std::uint8_t>&);
    struct Case {
        const char* what;
        Mutate mutate;
        const char* why;  // how the reason begins
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a TrueType face"},
        {"only the header", [](auto& b) { b.resize(12); }, "table directory: cut short"},
        {"directory cut short", [](auto& b) { b.resize(12 + 16 * 3); }, "table directory: cut short"},
        {"cut to half: tables past the end", [](auto& b) { b.resize(b.size() / 2); }, "\""},
        {"a table's length past the end", [](auto& b) { put32(b, record(b, "GSUB") + 12, 0x7FFFFFFF); },
         "\"GSUB\": past the end of the file"},
        {"a table's offset past the end", [](auto& b) { put32(b, record(b, "name") + 8, 0xFFFFFFF0); },
         "\"name\": past the end of the file"},
        {"offset + length wraps in 32 bits", [](auto& b) {
             put32(b, record(b, "post") + 8, 0xFFFFFF00);
             put32(b, record(b, "post") + 12, 0x200);
         }, "\"post\": past the end of the file"},
        {"no hhea", [](auto& b) { std::memcpy(b.data() + record(b, "hhea"), "xxxx", 4); }, "hhea: missing"},
        {"no loca", [](auto& b) { std::memcpy(b.data() + record(b, "loca"), "xxxx", 4); }, "loca: missing"},
        {"CFF outlines", [](auto& b) { std::memcpy(b.data(), "OTTO", 4); }, "not a TrueType face"},
        {"a collection", [](auto& b) { std::memcpy(b.data(), "ttcf", 4); }, "not a TrueType face"},
        {"no horizontal metrics", [](auto& b) { put16(b, table(b, "hhea") + 34, 0); }, "hhea: no horizontal"},
        {"more metrics than hmtx holds", [](auto& b) { put16(b, table(b, "hhea") + 34, 0xFFFF); }, "hmtx: shorter"},
        {"more glyphs than hmtx holds", [](auto& b) { put16(b, table(b, "maxp") + 4, 0xFFFF); }, "hmtx: shorter"},
        {"loca shorter than the glyphs", [](auto& b) { put32(b, record(b, "loca") + 12, 8); }, "loca: shorter"},
        {"no glyphs", [](auto& b) { put16(b, table(b, "maxp") + 4, 0); }, "maxp: no glyphs"},
        {"unknown loca format", [](auto& b) { put16(b, table(b, "head") + 50, 7); }, "head: unknown loca format 7"},
        {"cmap record past its table", [](auto& b) { put16(b, table(b, "cmap") + 2, 0xFFFF); }, "cmap: records"},
        {"no Unicode cmap", [](auto& b) {
             const std::size_t cmap = table(b, "cmap");
             const std::size_t n = std::size_t(b[cmap + 2]) << 8 | b[cmap + 3];
             for (std::size_t i = 0; i < n; ++i) put16(b, cmap + 4 + i * 8, 1);  // Macintosh only
         }, "cmap: no Unicode subtable"},
        // A size is the height from the ascender to the descender: none, or a negative one,
        // would make every width infinite or negative.
        {"ascender equal to the descender", [](auto& b) {
             put16(b, table(b, "hhea") + 4, 100);
             put16(b, table(b, "hhea") + 6, 100);
         }, "hhea: the ascender (100) is not above the descender (100)"},
        {"ascender below the descender", [](auto& b) { put16(b, table(b, "hhea") + 6, 0x7FFF); },
         "hhea: the ascender ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = dejavu();
        c.mutate(bytes);
        vlk_graphics::log::Capture capture;
        EXPECT_FALSE(FontFace::parse(std::move(bytes)));
        const auto events = capture.events("vlk_graphics::font");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, vlk_graphics::log::Level::Warn);
        EXPECT_EQ(events[0].message, "font face refused");
        ASSERT_EQ(events[0].fields.size(), 1u);
        EXPECT_EQ(events[0].fields[0].name, "why");
        std::string why = vlk_platform::quote(c.why);
        why.pop_back();  // the reason goes on past what the case gives
        EXPECT_THAT(events[0].fields[0].value, testing::StartsWith(why));
    }
    vlk_graphics::log::Capture capture;
    EXPECT_TRUE(FontFace::parse(dejavu()));
    EXPECT_TRUE(capture.events().empty());
}

TEST(FontFace, DamagedGlyphsLoseOnlyTheirOutline) {
    auto bytes = dejavu();
    const std::size_t head = table(bytes, "head"), loca = table(bytes, "loca");
    const bool long_loca = (bytes[head + 50] << 8 | bytes[head + 51]) == 1;
    const std::uint16_t a = face().glyph_id('A');
    // Glyph A's data now ends far past the glyf table.
    if (long_loca) put32(bytes, loca + (a + 1) * 4, 0x7FFFFFF0);
    else put16(bytes, loca + (a + 1) * 2, 0xFFF0);
    auto damaged = FontFace::parse(std::move(bytes));
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(damaged->pixel_box(a, 20));
    EXPECT_TRUE(damaged->pixel_box(damaged->glyph_id('Z'), 20));
    EXPECT_EQ(damaged->advance(a), face().advance(a));  // it still measures
    EXPECT_EQ(vlk_graphics::face_ink_bounds(*damaged, 20, "A"), std::nullopt);
}

TEST(FontFace, TinyFace) {
    auto f = FontFace::parse(tiny_font());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->glyph_id('A'), 1);
    EXPECT_EQ(f->glyph_id('B'), 2);
    EXPECT_EQ(f->glyph_id(' '), 3);
    EXPECT_EQ(f->glyph_id('Z'), 0);
    EXPECT_EQ(f->glyph_id(U'\U0001F3B2'), 0);
    EXPECT_EQ(f->ascender(), 800);
    EXPECT_EQ(f->descender(), -200);
    EXPECT_EQ(f->scale(100), 0.1f);
    EXPECT_FLOAT_EQ(vlk_graphics::face_line_height(*f, 100), 109);
    EXPECT_FLOAT_EQ(vlk_graphics::face_measure(*f, 100, "AB Z"), 60 + 65 + 25 + 60);
    // The square from (100, 0) to (500, 700) at f = 0.1, y downwards from the baseline.
    using Box = FontFace::PixelBox;
    auto same = [](std::optional<Box> a, Box b) {
        return a && a->x0 == b.x0 && a->y0 == b.y0 && a->x1 == b.x1 && a->y1 == b.y1;
    };
    EXPECT_TRUE(same(f->pixel_box(1, 100), {10, -70, 50, 0}));
    EXPECT_TRUE(same(f->pixel_box(2, 100), {10, -70, 50, 0}));
    EXPECT_TRUE(same(f->pixel_box(1, 15), {1, -11, 8, 0}));  // min rounded down, max up
    EXPECT_FALSE(f->pixel_box(3, 100));
    EXPECT_FALSE(f->pixel_box(0, 100));
    EXPECT_EQ(vlk_graphics::face_ink_bounds(*f, 100, " A"), (Rect{35, 10, 40, 70}));
    // The composite rasterises as its component; the square's inside is fully covered.
    std::vector<std::uint8_t> square(40 * 70), composite(40 * 70);
    f->rasterize(1, 100, square.data(), 40, 70, 40);
    f->rasterize(2, 100, composite.data(), 40, 70, 40);
    EXPECT_EQ(square, composite);
    EXPECT_EQ(std::count(square.begin(), square.end(), 255), 40 * 70);
}

// Composites the TrueType library would follow forever, too deep, to a glyph that is not
// there, or in the form it does not understand: the face loads, those glyphs have no outline.
TEST(FontFace, DamagedCompositesHaveNoOutline) {
    const TinyGlyph square = TinyGlyph::square();
    auto composite = [](std::vector<std::uint16_t> parts, bool matched = false) {
        return TinyGlyph::composite(std::move(parts), matched);
    };
    struct Case {
        const char* what;
        std::vector<TinyGlyph> glyphs;
        std::vector<bool> outline;  // per glyph
    };
    // A square far below the baseline, and composites that lift it.
    const TinyGlyph low = TinyGlyph::simple({{100, -28672}, {100, -27972}, {500, -27972}, {500, -28672}});
    auto placed = [](std::uint16_t glyph, std::int16_t up) { return TinyGlyph::composite({glyph}, false, {0, up}); };
    std::vector<TinyGlyph> chain{TinyGlyph{}, square};
    for (std::uint16_t g = 2; g <= 10; ++g) chain.push_back(composite({std::uint16_t(g - 1)}));
    const Case cases[] = {
        {"itself", {TinyGlyph{}, square, composite({2})}, {false, true, false}},
        {"a cycle of two", {TinyGlyph{}, square, composite({3}), composite({2}), composite({1})},
         {false, true, false, false, true}},
        {"a glyph past the face", {TinyGlyph{}, square, composite({1, 9})}, {false, true, false}},
        {"a glyph in the upper half", {TinyGlyph{}, square, composite({0x8001})}, {false, true, false}},
        {"matched points", {TinyGlyph{}, square, composite({1}, true)}, {false, true, false}},
        {"nested eight deep at most", chain,
         {false, true, true, true, true, true, true, true, true, true, false}},
        {"a damaged component damages the whole", {TinyGlyph{}, square, composite({1, 3}), composite({3})},
         {false, true, false, false}},
        // The square reaches x 500: placed at 32,300 it would pass the 16 bits the library
        // keeps its points in.
        {"placed past 16 bits", {TinyGlyph{}, square, TinyGlyph::composite({1}, false, {32300, 0})},
         {false, true, false}},
        {"placed within 16 bits", {TinyGlyph{}, square, TinyGlyph::composite({1}, false, {32200, -32000})},
         {false, true, true}},
        // The library gives moves and lines a control point at the origin, which components
        // place like any point: nested offsets add up there, far from the points themselves.
        {"nested offsets past 16 bits at the origin", {TinyGlyph{}, low, placed(1, 16384), placed(2, 23808)},
         {false, true, true, false}},
        {"nested offsets within 16 bits at the origin", {TinyGlyph{}, low, placed(1, 16384), placed(2, 16000)},
         {false, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = FontFace::parse(tiny_font(c.glyphs, {{u'A', 1}}));
        ASSERT_TRUE(f);
        for (std::uint16_t g = 0; g < c.outline.size(); ++g) {
            auto box = f->pixel_box(g, 30);
            EXPECT_EQ(box.has_value(), bool(c.outline[g])) << "glyph " << g;
            // What has an outline rasterises; the sanitizer build watches the library do it.
            if (!box) continue;
            const auto w = std::uint32_t(box->x1 - box->x0), h = std::uint32_t(box->y1 - box->y0);
            std::vector<std::uint8_t> coverage(std::size_t(w) * h);
            f->rasterize(g, 30, coverage.data(), w, h, w);
        }
        // Nothing here may reach the rasteriser's recursion unchecked.
        EXPECT_TRUE(vlk_graphics::face_ink_bounds(*f, 30, "A"));
    }
}

TEST(FontFace, ContoursTheRasteriserWouldReadPast) {
    // A last contour of one point off the curve: the rasteriser would read the point after
    // it, past its own array. Off the curve elsewhere, or on it, is fine.
    const std::vector<std::array<std::int16_t, 2>> points{{100, 0}, {100, 700}, {500, 700}, {500, 0}, {300, 300}};
    auto glyph = [&](std::vector<std::uint16_t> off) {
        TinyGlyph g = TinyGlyph::simple(points);
        g.ends = {3, 4};
        g.off_curve = std::move(off);
        return g;
    };
    struct Case {
        const char* what;
        std::vector<std::uint16_t> off_curve;
        bool outline;
    };
    const Case cases[] = {
        {"all on the curve", {}, true},
        {"a one-point last contour off the curve", {4}, false},
        {"a first contour starting off the curve", {0}, true},
        {"two off-curve points in a row", {0, 1}, true},
    };
    for (const auto& c : cases) {
        auto f = FontFace::parse(tiny_font({TinyGlyph{}, glyph(c.off_curve)}, {{u'A', 1}}));
        ASSERT_TRUE(f) << c.what;
        EXPECT_EQ(f->pixel_box(1, 40).has_value(), c.outline) << c.what;
        if (auto box = f->pixel_box(1, 40)) {
            std::vector<std::uint8_t> coverage(std::size_t(box->x1 - box->x0) * std::size_t(box->y1 - box->y0));
            f->rasterize(1, 40, coverage.data(), std::uint32_t(box->x1 - box->x0), std::uint32_t(box->y1 - box->y0),
                         std::uint32_t(box->x1 - box->x0));
        }
    }
}

// Outlines turned inside out never reach the rasteriser, which asserts they are not. (A
// face whose descender lies above its ascender is refused whole.)
TEST(FontFace, InsideOutOutlinesAreNotRasterised) {
    auto flipped_box = tiny_font();
    put16(flipped_box, table(flipped_box, "glyf") + 2, 500);  // x from 500 to 100
    put16(flipped_box, table(flipped_box, "glyf") + 6, 100);
    {
        auto f = FontFace::parse(flipped_box);
        ASSERT_TRUE(f);
        std::vector<std::uint8_t> coverage(40 * 70, 0);
        f->rasterize(1, 100, coverage.data(), 40, 70, 40);
        EXPECT_EQ(std::count(coverage.begin(), coverage.end(), 0), 40 * 70);
    }
    auto f = FontFace::parse(tiny_font());
    std::vector<std::uint8_t> coverage(40 * 70, 0);
    f->rasterize(1, -100, coverage.data(), 40, 70, 40);  // a negative size
    EXPECT_EQ(std::count(coverage.begin(), coverage.end(), 0), 40 * 70);
}

TEST(FontFace, SimpleGlyphDataPastItsEnd) {
    auto bytes = tiny_font();
    const std::size_t glyf = table(bytes, "glyf");
    put16(bytes, glyf + 10, 60000);  // the square's last point, far past its data
    auto f = FontFace::parse(std::move(bytes));
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->pixel_box(1, 30));
    EXPECT_FALSE(f->pixel_box(2, 30));  // its composite too
}

TEST(FontError, Display) {
    EXPECT_EQ(FontError::parse().display(), "failed to parse font: InvalidFont");
    EXPECT_EQ(FontError::not_found("No such file or directory").display(),
              "font asset not found: No such file or directory");
    EXPECT_EQ(static_cast<int>(FontError::parse().kind()), 0);
    EXPECT_EQ(static_cast<int>(FontError::not_found("x").kind()), 1);
}

class FontGpu : public SampledTest {
protected:
    void SetUp() override {
        SampledTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("VLK_ASSETS_DIR", assets.string());
    }

    Font regular() {
        auto f = Font::from_asset(device, queue, vlk_graphics::REGULAR_FACE);
        if (auto* e = std::get_if<FontError>(&f)) ADD_FAILURE() << e->display();
        return std::move(std::get<Font>(f));
    }

    vorlix_testing::ScopedEnv env;
};

TEST_F(FontGpu, LoadingErrors) {
    auto missing = Font::from_asset(device, queue, "fonts/NoSuchFace.ttf");
    ASSERT_TRUE(std::holds_alternative<FontError>(missing));
    EXPECT_EQ(std::get<FontError>(missing).display(), "font asset not found: No such file or directory");
    auto junk = Font::from_bytes(device, queue, {1, 2, 3, 4});
    ASSERT_TRUE(std::holds_alternative<FontError>(junk));
    EXPECT_EQ(std::get<FontError>(junk).display(), "failed to parse font: InvalidFont");
}

TEST_F(FontGpu, PrepareRasterisesEachGlyphOnceASize) {
    Font f = regular();
    EXPECT_EQ(f.atlas.width, 512u);
    EXPECT_EQ(f.atlas.height, 512u);
    f.prepare(queue, 12.0f, "");
    EXPECT_TRUE(f.glyphs.empty());

    f.prepare(queue, 12.0f, "aa");
    EXPECT_EQ(f.glyphs.size(), 1u);
    const auto packer_after_a = f.packer;
    f.prepare(queue, 12.5f, "a");
    EXPECT_EQ(f.glyphs.size(), 2u);
    const auto packer_after_b = f.packer;
    EXPECT_NE(packer_after_b, packer_after_a);
    f.prepare(queue, 12.0f, "a");
    EXPECT_EQ(f.glyphs.size(), 2u);
    EXPECT_EQ(f.packer, packer_after_b);

    // A space has no outline: cached with an advance, no atlas space.
    f.prepare(queue, 12.0f, " ");
    auto space = f.glyph(12.0f, f.glyph_id(' '));
    ASSERT_TRUE(space);
    EXPECT_EQ(space->rect, Rect{});
    EXPECT_EQ(space->size, (std::array<float, 2>{0, 0}));
    EXPECT_FLOAT_EQ(space->advance, f.face.scale(12) * float(f.face.advance(f.glyph_id(' '))));
    EXPECT_EQ(f.packer, packer_after_b);

    // Sizes are keys by their bits.
    EXPECT_FALSE(f.glyph(12.000001f, f.glyph_id('a')));
    auto a = f.glyph(12.0f, f.glyph_id('a'));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rect.x, 0);
    EXPECT_EQ(a->rect.y, 0);
    EXPECT_EQ(a->size[0], a->rect.w);
    EXPECT_EQ(a->size[1], a->rect.h);
    auto box = f.face.pixel_box(f.glyph_id('a'), 12.0f);
    EXPECT_EQ(a->offset, (std::array<float, 2>{box->x0, box->y0}));
    EXPECT_LT(a->offset[1], 0.0f);  // ink above the baseline
    // The next glyph starts after a one-pixel gutter.
    auto b = f.glyph(12.5f, f.glyph_id('a'));
    EXPECT_EQ(b->rect.x, a->rect.w + 1);
}

TEST_F(FontGpu, AtlasHoldsWhiteWithCoverageInAlpha) {
    Font f = regular();
    f.prepare(queue, 48.0f, "Vorlix g");
    auto pic = sampled(f.atlas.bind_group, 512, 512);
    Picture shown = pic;  // white ink over black, for a person to look at
    for (std::size_t i = 0; i < shown.bytes.size(); i += 4) {
        shown.bytes[i] = shown.bytes[i + 1] = shown.bytes[i + 2] = pic.bytes[i + 3];
        shown.bytes[i + 3] = 255;
    }
    save_artifact("glyph_atlas", shown);
    auto v = *f.glyph(48.0f, f.glyph_id('V'));
    std::uint32_t inked = 0, partial = 0;
    for (std::uint32_t y = 0; y < std::uint32_t(v.rect.h); ++y) {
        for (std::uint32_t x = 0; x < std::uint32_t(v.rect.w); ++x) {
            auto p = pic.at(std::uint32_t(v.rect.x) + x, std::uint32_t(v.rect.y) + y);
            if (p[3] == 0) continue;
            ++inked;
            if (p[3] < 255) ++partial;
            // sRGB atlas sampled as linear: white stays white.
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[2], 255);
        }
    }
    EXPECT_GT(inked, 200u);
    EXPECT_GT(partial, 20u);  // anti-aliased edges
    // The V is wide at the top and narrow at the bottom: rows count from the top.
    auto row_ink = [&](std::uint32_t y) {
        std::uint32_t n = 0;
        for (std::uint32_t x = 0; x < std::uint32_t(v.rect.w); ++x) {
            n += pic.at(std::uint32_t(v.rect.x) + x, std::uint32_t(v.rect.y) + y)[3] > 128;
        }
        return n;
    };
    EXPECT_GT(row_ink(1), row_ink(std::uint32_t(v.rect.h) - 2));
    // The gutter right of and below the glyph stays clear.
    for (std::uint32_t y = 0; y <= std::uint32_t(v.rect.h); ++y) {
        EXPECT_EQ(pic.at(std::uint32_t(v.rect.x + v.rect.w), std::uint32_t(v.rect.y) + y)[3], 0);
    }
}

TEST_F(FontGpu, FullAtlasWarnsAndCachesNothing) {
    Font f = regular();
    vlk_graphics::log::Capture capture;
    // Glyphs of 500 pixels: a W fills the first shelf, and an M does not fit below it.
    const float px = 500;
    f.prepare(queue, px, "W");
    ASSERT_TRUE(f.glyph(px, f.glyph_id('W')));
    EXPECT_TRUE(capture.events().empty());
    f.prepare(queue, px, "M M");
    EXPECT_FALSE(f.glyph(px, f.glyph_id('M')));
    EXPECT_TRUE(f.glyph(px, f.glyph_id(' ')));  // no outline: still cached
    using vlk_graphics::log::Event;
    const Event warning{vlk_graphics::log::Level::Warn, "vlk_graphics::font", "glyph atlas full; skipping glyph",
                        {{"ch", "'M'"}}};
    EXPECT_EQ(capture.events(), (std::vector<Event>{warning, warning}));
    // Tried again, and warned again, on every later prepare.
    f.prepare(queue, px, "M");
    EXPECT_EQ(capture.events("vlk_graphics::font").size(), 3u);
    // It still measures.
    EXPECT_GT(f.measure(px, "M"), 0.0f);
}

TEST_F(FontGpu, OddSizesNeverReachTheRasteriser) {
    Font f = regular();
    vlk_graphics::log::Capture capture;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float px : {1e30f, inf, -inf, nan, -12.0f, 0.0f, -0.0f, 1e-30f, 3.4e38f}) {
        f.prepare(queue, px, "Ag");
        // Huge sizes can never fit; the rest are cached with no pixels.
        if (auto g = f.glyph(px, f.glyph_id('A'))) {
            EXPECT_LE(g->size[0], 1.0f) << px;
            EXPECT_LE(g->size[1], 1.0f) << px;
        }
    }
    EXPECT_FALSE(f.glyph(1e30f, f.glyph_id('A')));
    EXPECT_FALSE(f.glyph(0.0f, f.glyph_id('A')) == std::nullopt);
    EXPECT_TRUE(f.glyph(-0.0f, f.glyph_id('A')));  // a key of its own
    EXPECT_FALSE(capture.events().empty());
}

TEST_F(FontGpu, StyleFaces) {
    {
        vlk_graphics::log::Capture capture;
        auto [oblique, bold] = vlk_graphics::load_style_faces(device, queue);
        EXPECT_TRUE(oblique);
        EXPECT_TRUE(bold);
        EXPECT_TRUE(capture.events().empty());
        // Different faces: the bold A is wider.
        EXPECT_GT(bold->measure(20, "A"), oblique->measure(20, "A"));
        Font regular_face = regular();
        using vlk_graphics::FontStyle;
        EXPECT_EQ(&vlk_graphics::style_face(FontStyle::Regular, regular_face, oblique, bold), &regular_face);
        EXPECT_EQ(&vlk_graphics::style_face(FontStyle::Oblique, regular_face, oblique, bold), &*oblique);
        EXPECT_EQ(&vlk_graphics::style_face(FontStyle::Bold, regular_face, oblique, bold), &*bold);
        EXPECT_EQ(&vlk_graphics::style_face(FontStyle::Bold, regular_face, oblique, std::nullopt), &regular_face);
        EXPECT_EQ(&vlk_graphics::style_face(FontStyle::Oblique, regular_face, std::nullopt, bold), &regular_face);
    }
    // Only the regular face in the folder: both others absent, each with a warning.
    vorlix_testing::TempDir only_regular;
    fs::create_directories(only_regular / "fonts");
    fs::copy_file(assets / vlk_graphics::REGULAR_FACE, only_regular / vlk_graphics::REGULAR_FACE);
    env.set("VLK_ASSETS_DIR", only_regular.path().string());
    vlk_graphics::log::Capture capture;
    auto [oblique, bold] = vlk_graphics::load_style_faces(device, queue);
    EXPECT_FALSE(oblique);
    EXPECT_FALSE(bold);
    using vlk_graphics::log::Event;
    const std::string missing = "\"font asset not found: No such file or directory\"";
    EXPECT_EQ(capture.events(),
              (std::vector<Event>{
                  {vlk_graphics::log::Level::Warn, "vlk_graphics::font",
                   "font face missing; its text falls back to the regular face",
                   {{"e", missing}, {"rel", "\"fonts/DejaVuSans-Oblique.ttf\""}}},
                  {vlk_graphics::log::Level::Warn, "vlk_graphics::font",
                   "font face missing; its text falls back to the regular face",
                   {{"e", missing}, {"rel", "\"fonts/DejaVuSans-Bold.ttf\""}}},
              }));
}

}  // namespace
