/*
 * Holds the text measuring, wrapping and cutting of the toolkit to three references: the
 * renderer's own fonts, hand-written cases, and slow versions that measure every candidate whole.
 * The hand-written limits are themselves measured with the loaded face, so they sit exactly on or
 * just beside the width in question and do not depend on font numbers written down here. The
 * loading test works in a folder of its own and changes the font files between calls, because each
 * load reads them afresh. The zoom test changes a setting of the thread and puts it back itself.
 */
#include "vlk_ui/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "support/gpu_fixture.hpp"
#include "support/measured_anew.hpp"
#include "support/toolkit_fixture.hpp"
#include "vlk_graphics/font.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_ui/widgets/text_area.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vlk_ui::TextMetrics;
using vlk_ui_test::metrics;

// Each sample runs at every size and limit of the agreement test, so the list mixes empty and
// blank text, descenders, accents, control characters, missing glyphs and broken bytes.
const std::vector<std::string> SAMPLES{
    "",
    " ",
    "Hello, world",
    "Quartz glyph jog, 1234567890!",
    "Açaí, crème brûlée, Straße, Ærø",
    "tab\tand\nline",
    "gjpqy descenders",
    "\xCE\x91\xCE\xB2\xCE\xB3 \xD0\x96\xD1\x8F",  // Greek and Cyrillic
    "\xE2\x9C\x88 not in the face",               // falls back to the missing glyph
    "\xFF broken \xC3",                           // ill-formed bytes count as U+FFFD
};

// The renderer's own faces on the machine's driver.
class AgreementTest : public vlk_graphics_test::GpuTest {};

TEST_F(AgreementTest, WidthsInkRowsAndWrapsEqualTheRenderersFonts) {
    metrics();  // points the asset folder at the build's faces
    auto regular = vlk_graphics::Font::from_asset(device, queue, vlk_graphics::REGULAR_FACE);
    auto bold = vlk_graphics::Font::from_asset(device, queue, vlk_graphics::BOLD_FACE);
    // Fatal on failure, because std::get below would throw if the font had come back as an error.
    ASSERT_TRUE(std::holds_alternative<vlk_graphics::Font>(regular));
    ASSERT_TRUE(std::holds_alternative<vlk_graphics::Font>(bold));
    const auto& r = std::get<vlk_graphics::Font>(regular);
    const auto& b = std::get<vlk_graphics::Font>(bold);
    const TextMetrics& m = metrics();
    for (float px : {7.0f, 12.0f, 13.5f, 18.0f, 24.0f, 41.3f}) {
        // Exact equality on floats is meant: both sides must do the same arithmetic in the same
        // order, or a line could break in one place when laid out and in another when drawn.
        EXPECT_EQ(m.ascent(px), r.ascent(px));
        EXPECT_EQ(m.line_height(px), r.line_height(px));
        for (const auto& s : SAMPLES) {
            SCOPED_TRACE(testing::Message() << px << " \"" << s << "\"");
            EXPECT_EQ(m.measure(px, s), r.measure(px, s));
            EXPECT_EQ(m.measure_styled(px, true, s), b.measure(px, s));
            auto ink = r.ink_bounds(px, s);
            auto rows = m.ink_rows(px, s);
            // Both must agree on whether there is any ink, and the check is fatal because rows is
            // dereferenced next.
            ASSERT_EQ(rows.has_value(), ink.has_value());
            if (ink) {
                // Only the top and the height are compared, as ink_rows() says nothing about left
                // and right.
                EXPECT_EQ(*rows, std::pair(ink->y, ink->h));
            }
            // The limits run from narrow enough to break the longer samples to wide enough for a
            // whole sample at the smaller sizes.
            for (float limit : {40.0f, 90.0f, 1000.0f}) {
                EXPECT_EQ(m.wrap(px, s, limit), vlk_graphics::wrap_text(r, px, s, limit));
                EXPECT_EQ(m.wrap_styled(px, true, s, limit), vlk_graphics::wrap_text(b, px, s, limit));
            }
        }
    }
    // The bold face is the bold file's, not the regular one.
    EXPECT_GT(m.measure_styled(12, true, "Hello"), m.measure(12, "Hello"));
}

TEST(TextMetrics, MeasuresAndInkRows) {
    const TextMetrics& m = metrics();
    EXPECT_EQ(m.measure(12, ""), 0.0f);
    const auto& face = m.face(false);
    EXPECT_EQ(m.measure(12, " "), face.scale(12) * float(face.advance(face.glyph_id(U' '))));
    EXPECT_GT(m.measure(12, " "), 0.0f);
    EXPECT_FLOAT_EQ(m.measure(24, "abc"), 2 * m.measure(12, "abc"));
    // The size is the height from ascender to descender, so a line is that height plus the scaled
    // line gap.
    EXPECT_FLOAT_EQ(m.line_height(12), 12 + face.scale(12) * float(face.line_gap()));

    EXPECT_FALSE(m.ink_rows(12, ""));
    EXPECT_FALSE(m.ink_rows(12, "   "));
    auto x = m.ink_rows(12, "x");
    auto g = m.ink_rows(12, "g");
    ASSERT_TRUE(x && g);
    // Rows count downwards from the top of the line, so first plus second is the bottom of the ink
    // and the ascent is the baseline. One pixel of slack allows for ink that reaches into the next
    // row.
    EXPECT_LE(x->first + x->second, m.ascent(12) + 1) << "x sits on the baseline";
    EXPECT_GT(g->first + g->second, m.ascent(12)) << "g descends below it";
}

TEST(TextMetrics, WrapSplitsAtWhiteSpaceGreedily) {
    const TextMetrics& m = metrics();
    const float both = m.measure(12, "alpha beta");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::string text;
        float limit;
        std::vector<std::string> want;
    };
    // Limits come from measured text, and a line as wide as the limit still fits. The no-break
    // space case splits its literal after \xA0 because the b of "beta" would otherwise be read as
    // another hex digit. NaN makes every comparison false, so no second word ever joins a line.
    const std::vector<Case> cases{
        {"exactly the width of both fits", "alpha beta", both, {"alpha beta"}},
        {"one unit less breaks", "alpha beta", both - 1, {"alpha", "beta"}},
        {"runs of white space act as one; line breaks are not kept", "  alpha \n\n\t beta  ", both, {"alpha beta"}},
        {"no-break space and ideographic space split too", "alpha\xC2\xA0" "beta\xE3\x80\x80gamma", 1000,
         {"alpha beta gamma"}},
        {"a long word stands alone, unbroken", "a incomprehensibilities b", 30, {"a", "incomprehensibilities", "b"}},
        {"empty", "", 100, {}},
        {"only white space", " \t\n\xC2\xA0", 100, {}},
        {"NaN puts every word on its own line", "a b c", nan, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.wrap(12, c.text, c.limit), c.want);
    }
    EXPECT_EQ(m.wrap_styled(12, true, "alpha beta", both), (std::vector<std::string>{"alpha", "beta"}))
        << "bold is wider";
}

TEST(TextMetrics, TruncateCutsCharactersUntilTheEllipsisFits) {
    const TextMetrics& m = metrics();
    const std::string ell = "\xE2\x80\xA6";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::string text;
        float limit;
        std::string want;
        bool cut;
    };
    // Spaces left at the end of the cut text are dropped before the ellipsis is added. So with a
    // limit 0.01 below the width of "Hello t" and its ellipsis, the t goes first, then the space
    // that is now last, and the result is "Hello" with the ellipsis. When not even the ellipsis
    // fits, it is returned all the same, marked as cut.
    const std::vector<Case> cases{
        {"fits exactly: unchanged", "Hello there", m.measure(12, "Hello there"), "Hello there", false},
        {"empty fits anything", "", 0, "", false},
        {"too wide only by its trailing spaces", "Hello          ", m.measure(12, "Hello" + ell), "Hello" + ell, true},
        {"cut to the widest prefix that fits", "Hello there", m.measure(12, "Hello t" + ell), "Hello t" + ell, true},
        {"one unit less drops one more", "Hello there", m.measure(12, "Hello t" + ell) - 0.01f, "Hello" + ell, true},
        {"a prefix ending in a space loses it", "Hello there", m.measure(12, "Hello " + ell), "Hello" + ell, true},
        {"one character that does not fit", "W", 1, ell, true},
        {"not even the ellipsis fits", "Hello", 0, ell, true},
        {"NaN never fits", "Hello", nan, ell, true},
        {"characters, not bytes, are removed", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         m.measure(12, "\xC3\xA9\xC3\xA9" + ell), "\xC3\xA9\xC3\xA9" + ell, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.truncate_styled(c.text, c.limit, 12, false), std::pair(c.want, c.cut));
    }
    // Bold measures with the bold face.
    const float limit = m.measure(12, "Hello t" + ell);
    // The same limit, measured in the regular face, no longer holds this prefix in the wider bold
    // one.
    EXPECT_NE(m.truncate_styled("Hello there", limit, 12, true).first, "Hello t" + ell);
}

// The wrap, the cut and the text area's rows keep running sums where the plain method
// measures every candidate whole: on random texts of letters, white space of every kind,
// long words, line breaks and odd bytes (stray continuation bytes after a space among
// them), with limits that often fall exactly on a candidate's width, they give what it
// gives.
TEST(TextMetrics, TextPathsGiveWhatMeasuringEveryCandidateGives) {
    const TextMetrics& m = metrics();
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    const std::vector<std::string> pieces{"a", "W", " ", "\t", "\xC2\xA0", "\xC3\xA9", "\xE2\x80\xA6", "ij", ".",
                                          "\xE2\x9C\x88", "\xFF", "Q", "  ", "\n", "incomprehensibilities",
                                          "e\xCC\x81\xCC\x81", "\x80\x80"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (int k = int(rng() % 30); k > 0; --k) text += pieces[rng() % pieces.size()];
        // A negative size makes every advance negative, so a text too wide may fit again.
        const float px = std::array{9.0f, 12.0f, 13.5f, 18.0f, -12.0f}[rng() % 5];
        const float full = m.measure(px, text);
        // Half the rounds take 0 to 99 percent of the full width. The others take the width of a
        // random beginning plus the ellipsis, which is often exactly a candidate of the cut. The
        // beginning is chosen by bytes and may split a character. The + 1 lets it be the whole
        // text and keeps the modulus above zero when the text is empty.
        const float limit = rng() % 2 ? full * float(rng() % 100) / 100.0f
                                      : m.measure(px, text.substr(0, rng() % (text.size() + 1)) + "\xE2\x80\xA6");
        const bool bold = rng() % 2;
        SCOPED_TRACE(testing::Message() << "\"" << text << "\" " << px << " " << limit << " " << bold);
        // The slow versions and wrap_rows() get the same measuring function, so a difference can
        // only come from how they choose their breaks.
        const auto measure = [&](std::string_view t) { return m.measure_styled(px, bold, t); };
        EXPECT_EQ(m.truncate_styled(text, limit, px, bold), vlk_ui_test::truncate_anew(measure, text, limit));
        EXPECT_EQ(m.wrap_styled(px, bold, text, limit), vlk_ui_test::wrap_anew(measure, text, limit));
        EXPECT_EQ(vlk_ui::text_area::wrap_rows(text, limit, measure), vlk_ui_test::rows_anew(text, limit, measure));
    }
}

TEST(TextMetrics, TruncateTakesTheCallingThreadsZoom) {
    const TextMetrics& m = metrics();
    // With this zoom a size of 12 becomes 18 pixels, the size passed to truncate_styled() for
    // comparison.
    vlk_ui::set_text_zoom(1.5f);
    const std::string text = "A longer line of text to cut";
    for (float limit : {40.0f, 80.0f, 120.0f, 400.0f})
        EXPECT_EQ(m.truncate(text, limit, vlk_ui::TextSize{12}), m.truncate_styled(text, limit, 18, false));
    // Shows that the zoom makes a difference at this limit; otherwise the equalities above would
    // also hold if it were ignored.
    EXPECT_NE(m.truncate(text, 80, vlk_ui::TextSize{12}), m.truncate_styled(text, 80, 12, false));
    // No fixture restores the zoom here, and later tests on this thread would inherit 1.5.
    vlk_ui::set_text_zoom(1.0f);
}

TEST(TextMetrics, LoadNamesTheFileThatFailed) {
    vorlix_testing::TempDir dir;
    vorlix_testing::ScopedEnv env;
    env.set("VLK_ASSETS_DIR", dir.path().string());
    fs::create_directories(dir / "fonts");

    auto missing = TextMetrics::load();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (dir / "fonts/DejaVuSans.ttf").string() + ": No such file or directory");

    // With the regular face in place, loading gets as far as the bold one, and the error has to
    // name that file instead.
    fs::copy_file(fs::path(VLK_BUILD_ASSETS_DIR) / "fonts/DejaVuSans.ttf", dir / "fonts/DejaVuSans.ttf");
    auto no_bold = TextMetrics::load();
    ASSERT_FALSE(no_bold);
    EXPECT_EQ(no_bold.error(), (dir / "fonts/DejaVuSans-Bold.ttf").string() + ": No such file or directory");

    vorlix_testing::write_file(dir / "fonts/DejaVuSans-Bold.ttf", "not a face");
    auto bad_bold = TextMetrics::load();
    ASSERT_FALSE(bad_bold);
    EXPECT_EQ(bad_bold.error(), (dir / "fonts/DejaVuSans-Bold.ttf").string() + ": InvalidFont");

    // A face with no height from its ascender to its descender would measure every text
    // infinitely wide: refused, with a warning that names the table.
    auto flat = vorlix_testing::read_file(fs::path(VLK_BUILD_ASSETS_DIR) / "fonts/DejaVuSans-Bold.ttf");
    // Goes through an unsigned byte, because a negative char would spread its sign over the higher
    // bits when the bytes are joined.
    const auto at = [&](std::size_t i) { return std::size_t(std::uint8_t(flat[i])); };
    std::size_t hhea = 0;  // where the table lies, from its record in the directory
    // The table directory of a TrueType file starts at byte 12 with 16 bytes for each table, and
    // bytes 4 and 5 hold the number of tables, high byte first. A record begins with the table's
    // four-letter tag and has its offset in bytes 8 to 11.
    for (std::size_t rec = 12; rec < 12 + 16 * (at(4) << 8 | at(5)); rec += 16) {
        if (flat.compare(rec, 4, "hhea") != 0) continue;
        for (std::size_t i = 8; i < 12; ++i) hhea = hhea << 8 | at(rec + i);
    }
    // Zero means that no record matched, since the file header lies at offset 0. Going on would
    // overwrite header bytes instead of the descender.
    ASSERT_NE(hhea, 0u);
    // The ascender is the two bytes at offset 4 of the table and the descender the two at offset
    // 6, so copying one over the other makes their difference zero.
    flat[hhea + 6] = flat[hhea + 4];  // the descender equal to the ascender
    flat[hhea + 7] = flat[hhea + 5];
    vorlix_testing::write_file(dir / "fonts/DejaVuSans-Bold.ttf", flat);
    // Has to exist before the load, so that it is there to record the warning.
    vlk_graphics::log::Capture capture;
    auto flat_bold = TextMetrics::load();
    ASSERT_FALSE(flat_bold);
    EXPECT_EQ(flat_bold.error(), (dir / "fonts/DejaVuSans-Bold.ttf").string() + ": InvalidFont");
    const auto warnings = capture.events("vlk_graphics::font");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "font face refused");
    EXPECT_THAT(warnings[0].fields.at(0).value, testing::StartsWith("\"hhea: the ascender"));

    // The altered file is still there, so the copy must be allowed to overwrite it. The load that
    // follows shows that the earlier refusals came from the files and not from the folder.
    fs::copy_file(fs::path(VLK_BUILD_ASSETS_DIR) / "fonts/DejaVuSans-Bold.ttf", dir / "fonts/DejaVuSans-Bold.ttf",
                  fs::copy_options::overwrite_existing);
    EXPECT_TRUE(TextMetrics::load());
}

}  // namespace
