// Text fields: keys and their outcomes as tables, insertion limits, paste normalisation,
// line moves, row wrapping, masking, the date form, and the painted line and box read back
// from an offscreen renderer's band.
#include <gtest/gtest.h>

#include <cmath>

#include "support/toolkit_fixture.hpp"
#include "vlk_ui/widgets/field.hpp"
#include "vlk_ui/widgets/text_area.hpp"

namespace {

using vlk_platform::Key;
using vlk_ui::field::KeyOutcome;
using vlk_ui::field::Mods;
using vlk_ui::field::Span;
using vlk_ui::field::TextField;
using vlk_graphics::Rect;
using vlk_ui::Srgb8;

// Mods is filled in the order ctrl, shift, alt.
constexpr Mods NONE{}, CTRL{true, false, false}, SHIFT{false, true, false}, ALT{false, false, true},
    CTRL_SHIFT{true, true, false};

// One key press: the field before it, the key, then the field and outcome expected after it. Caret
// and anchor are byte offsets. An anchor of {} means none is set, while 0 is an anchor at the
// start of the text.
struct KeyCase {
    const char* what;
    std::string text;
    std::size_t caret;
    std::optional<std::size_t> anchor;
    Key key;
    Mods mods;
    std::string want_text;
    std::size_t want_caret;
    std::optional<std::size_t> want_anchor;
    KeyOutcome want;
    // Last and defaulted, so rows that paste nothing can leave it out; the field then gets no
    // clipboard text.
    std::optional<std::string> clipboard = {};
};

// Plays each case on a fresh copy of base, so settings such as multiline or masked carry over from
// the caller, but no caret, anchor or text leaks from one case into the next.
void run(const std::vector<KeyCase>& cases, TextField base = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextField f = base;
        f.cursor = c.caret;
        f.anchor = c.anchor;
        std::string s = c.text;
        const auto got = f.handle_key(s, c.key, c.mods, c.clipboard);
        EXPECT_EQ(got.kind, c.want.kind);
        EXPECT_EQ(got.text, c.want.text);
        EXPECT_EQ(s, c.want_text);
        EXPECT_EQ(f.cursor, c.want_caret);
        EXPECT_EQ(f.anchor, c.want_anchor);
    }
}

// HANDLED does not promise a change, nor IGNORED the lack of one. Backspace at offset 0 is HANDLED
// though text and caret stay, and backspace on an empty text is IGNORED yet drops the anchor.
const KeyOutcome IGNORED = KeyOutcome::ignored(), HANDLED = KeyOutcome::handled();
KeyOutcome copy(std::string t) { return KeyOutcome::copy(std::move(t)); }

// "é" is two bytes: "aéb" has boundaries 0, 1, 3, 4.
TEST(TextField, SingleLineKeys) {
    // The literals are split before the b because a hex escape takes in as many hex digits as
    // follow, and b is one. In that text offset 2 lies inside the é, so Right first goes back to 1
    // and then on to 3. A caret of 9 in "ab" is cut to 2 before Shift+Home sets the anchor, hence
    // an anchor of 2. Home at 0 is IGNORED and keeps the anchor, while Left at 0 is HANDLED.
    run({
        {"ctrl+a selects all", "abc", 1, {}, Key::A, CTRL, "abc", 3, 0, HANDLED},
        {"ctrl+a on empty", "", 0, {}, Key::A, CTRL, "", 0, {}, IGNORED},
        {"ctrl+c copies the selection", "hello", 4, 1, Key::C, CTRL, "hello", 4, 1, copy("ell")},
        {"ctrl+c without a selection", "hello", 4, {}, Key::C, CTRL, "hello", 4, {}, IGNORED},
        {"ctrl+c with the anchor on the caret", "hello", 2, 2, Key::C, CTRL, "hello", 2, 2, IGNORED},
        {"ctrl+x cuts", "hello", 1, 4, Key::X, CTRL, "ho", 1, {}, copy("ell")},
        {"ctrl+x without a selection", "hello", 1, {}, Key::X, CTRL, "hello", 1, {}, IGNORED},
        {"ctrl+v pastes at the caret", "ac", 1, {}, Key::V, CTRL, "abbc", 3, {}, HANDLED, "bb"},
        {"ctrl+v replaces the selection", "abcd", 1, 3, Key::V, CTRL, "aXd", 2, {}, HANDLED, "X"},
        {"ctrl+v without clipboard text", "ab", 1, 0, Key::V, CTRL, "ab", 1, 0, HANDLED},
        {"ctrl+shift+v", "ab", 1, {}, Key::V, CTRL_SHIFT, "ab", 1, {}, IGNORED, "x"},
        {"ctrl+left", "ab", 1, {}, Key::Left, CTRL, "ab", 1, {}, IGNORED},
        {"alt+left", "ab", 1, {}, Key::Left, ALT, "ab", 1, {}, IGNORED},
        {"ctrl+b", "ab", 1, {}, Key::B, CTRL, "ab", 1, {}, IGNORED},
        {"left over a two-byte character", "a\xC3\xA9" "b", 3, {}, Key::Left, NONE, "a\xC3\xA9" "b", 1, {}, HANDLED},
        {"right over it", "a\xC3\xA9" "b", 1, {}, Key::Right, NONE, "a\xC3\xA9" "b", 3, {}, HANDLED},
        {"left clears the selection", "abc", 2, 0, Key::Left, NONE, "abc", 1, {}, HANDLED},
        {"left at 0 stays", "abc", 0, {}, Key::Left, NONE, "abc", 0, {}, HANDLED},
        {"a caret inside a character is floored first", "a\xC3\xA9" "b", 2, {}, Key::Right, NONE, "a\xC3\xA9" "b", 3, {}, HANDLED},
        {"a caret past the end is clamped", "ab", 9, {}, Key::Home, SHIFT, "ab", 0, 2, HANDLED},
        {"up in a single-line field", "ab", 1, {}, Key::Up, NONE, "ab", 1, {}, IGNORED},
        {"enter in a single-line field", "ab", 1, {}, Key::Enter, NONE, "ab", 1, {}, IGNORED},
        {"backspace removes the character before", "a\xC3\xA9" "b", 3, {}, Key::Backspace, NONE, "ab", 1, {}, HANDLED},
        {"backspace at 0", "ab", 0, {}, Key::Backspace, NONE, "ab", 0, {}, HANDLED},
        {"backspace on empty", "", 0, 0, Key::Backspace, NONE, "", 0, {}, IGNORED},
        {"backspace removes the selection", "abcd", 3, 1, Key::Backspace, NONE, "ad", 1, {}, HANDLED},
        {"delete removes the character at the caret", "a\xC3\xA9" "b", 1, {}, Key::Delete, NONE, "ab", 1, {}, HANDLED},
        {"delete at the end", "ab", 2, {}, Key::Delete, NONE, "ab", 2, {}, HANDLED},
        {"delete on empty", "", 0, {}, Key::Delete, NONE, "", 0, {}, IGNORED},
        {"delete with an anchor on the caret clears it", "ab", 1, 1, Key::Delete, NONE, "a", 1, {}, HANDLED},
        {"home", "ab", 2, 1, Key::Home, NONE, "ab", 0, {}, HANDLED},
        {"home at 0 changes nothing", "ab", 0, 1, Key::Home, NONE, "ab", 0, 1, IGNORED},
        {"end", "ab", 0, {}, Key::End, NONE, "ab", 2, {}, HANDLED},
        {"end at the end", "ab", 2, {}, Key::End, NONE, "ab", 2, {}, IGNORED},
        {"shift+end selects to the end", "abc", 1, {}, Key::End, SHIFT, "abc", 3, 1, HANDLED},
        {"shift+home keeps the anchor", "abc", 2, 3, Key::Home, SHIFT, "abc", 0, 3, HANDLED},
        {"shift+home at 0", "abc", 0, {}, Key::Home, SHIFT, "abc", 0, {}, IGNORED},
        {"shift+end at the end", "abc", 3, {}, Key::End, SHIFT, "abc", 3, {}, IGNORED},
        {"shift+up in a single-line field", "abc", 1, {}, Key::Up, SHIFT, "abc", 1, {}, IGNORED},
        {"shift+backspace", "abc", 1, {}, Key::Backspace, SHIFT, "abc", 1, {}, IGNORED},
        {"a letter without ctrl", "abc", 1, {}, Key::A, NONE, "abc", 1, {}, IGNORED},
    });
}

TEST(TextField, ShiftArrowsSelectByCharacter) {
    TextField f;
    std::string s = "a\xC3\xA9" "bc";
    EXPECT_EQ(f.handle_key(s, Key::Right, SHIFT, {}), HANDLED);
    EXPECT_EQ(f.handle_key(s, Key::Right, SHIFT, {}), HANDLED);
    // Two characters but three bytes: a takes one and é two. The anchor stays at 0, where the
    // first press set it.
    EXPECT_EQ(f.selection(s), Span(0, 3));
    EXPECT_EQ(f.handle_key(s, Key::Left, SHIFT, {}), HANDLED);
    EXPECT_EQ(f.selection(s), Span(0, 1));
    const auto parts = f.render_parts(s);
    EXPECT_EQ(parts.before, "");
    EXPECT_EQ(parts.selected, "a");
    EXPECT_EQ(parts.after, "\xC3\xA9" "bc");
}

TEST(TextField, ArrowsPass) {
    TextField base;
    base.arrows_pass = true;
    // In a single-line field Down is IGNORED anyway; with multiline on, that outcome has to come
    // from arrows_pass.
    base.multiline = true;
    // Plain arrows and Shift+Up are left to the caller, but Shift with Left or Right moves the
    // caret as a plain arrow does elsewhere: an old anchor is dropped and no new one is set.
    run({
        {"left is the caller's", "abc", 1, {}, Key::Left, NONE, "abc", 1, {}, IGNORED},
        {"right too", "abc", 1, {}, Key::Right, NONE, "abc", 1, {}, IGNORED},
        {"and down", "a\nb", 0, {}, Key::Down, NONE, "a\nb", 0, {}, IGNORED},
        {"shift+up", "a\nb", 2, {}, Key::Up, SHIFT, "a\nb", 2, {}, IGNORED},
        {"shift+left moves without selecting", "abc", 2, 0, Key::Left, SHIFT, "abc", 1, {}, HANDLED},
        {"shift+right moves without selecting", "abc", 1, {}, Key::Right, SHIFT, "abc", 2, {}, HANDLED},
    },
        base);
}

TEST(TextField, MultiLineKeys) {
    TextField base;
    base.multiline = true;
    // The column is counted in characters and limited by the target line. In "abcdef\ngh\nij"
    // column 5 lands on 9, the end of gh, which starts at 7. In the row with two é the caret at 9
    // is three characters past its line start at 6, and three characters into the line above are 2
    // + 2 + 1 = 5 bytes.
    run({
        {"enter inserts a line feed", "ab", 1, {}, Key::Enter, NONE, "a\nb", 2, {}, HANDLED},
        {"enter replaces the selection", "abc", 0, 2, Key::Enter, NONE, "\nc", 1, {}, HANDLED},
        {"up on the first line goes to 0", "abc\nd", 2, {}, Key::Up, NONE, "abc\nd", 0, {}, HANDLED},
        {"down on the last line goes to the end", "ab\ncd", 3, {}, Key::Down, NONE, "ab\ncd", 5, {}, HANDLED},
        {"down keeps the column", "abcd\nefgh", 2, {}, Key::Down, NONE, "abcd\nefgh", 7, {}, HANDLED},
        {"down from column 5 onto a line of 2", "abcdef\ngh\nij", 5, {}, Key::Down, NONE, "abcdef\ngh\nij", 9, {}, HANDLED},
        {"up counts the column in characters", "\xC3\xA9\xC3\xA9x\nabc", 9, {}, Key::Up, NONE, "\xC3\xA9\xC3\xA9x\nabc", 5, {}, HANDLED},
        {"up onto an empty line", "a\n\nbc", 4, {}, Key::Up, NONE, "a\n\nbc", 2, {}, HANDLED},
        {"up from the line after a leading LF", "\nab", 2, {}, Key::Up, NONE, "\nab", 0, {}, HANDLED},
        {"shift+down selects", "ab\ncd", 1, {}, Key::Down, SHIFT, "ab\ncd", 4, 1, HANDLED},
    },
        base);
}

TEST(TextField, MaskedFieldsHandNothingOut) {
    TextField base;
    base.masked = true;
    // The cut removes bytes 1 to 3 but reports HANDLED and not a copy, so the caller gets no text
    // it could put on the clipboard.
    run({
        {"copy is ignored", "secret", 0, 6, Key::C, CTRL, "secret", 0, 6, IGNORED},
        {"cut removes without a copy", "secret", 1, 3, Key::X, CTRL, "sret", 1, {}, HANDLED},
        {"cut without a selection", "secret", 1, {}, Key::X, CTRL, "secret", 1, {}, IGNORED},
        {"paste still works", "ab", 2, {}, Key::V, CTRL, "abcd", 4, {}, HANDLED, "cd"},
    },
        base);
}

TEST(TextField, InsertKeepsToMaxChars) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t caret;
        std::optional<std::size_t> anchor;
        std::string insert;
        std::string want;
        std::size_t want_caret;
        bool changed;
    };
    // The limit is 5, and the selection goes before the room is counted: abc with bc selected
    // keeps one character and has room for four, giving a1234. The three é are six bytes but three
    // characters, which leaves room for two. Removing a selection counts as a change even when the
    // inserted text is empty.
    const std::vector<Case> cases{
        {"seven into room for two", "abc", 3, {}, "1234567", "abc12", 5, true},
        {"over a two-character selection: four", "abc", 1, 3, "1234567", "a1234", 5, true},
        {"counted in characters, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9", 0, {}, "xyz", "xy\xC3\xA9\xC3\xA9\xC3\xA9", 2, true},
        {"a multi-byte character is never split", "abc", 0, {}, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC" "abc", 6, true},
        {"full: nothing", "abcde", 2, {}, "x", "abcde", 2, false},
        {"full with a selection: the selection goes", "abcde", 1, 2, "", "acde", 1, true},
        {"caret inside a character", "a\xC3\xA9", 2, {}, "x", "ax\xC3\xA9", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextField f;
        f.max_chars = 5;
        f.cursor = c.caret;
        f.anchor = c.anchor;
        std::string s = c.text;
        EXPECT_EQ(f.insert(s, c.insert), c.changed);
        EXPECT_EQ(s, c.want);
        EXPECT_EQ(f.cursor, c.want_caret);
        EXPECT_EQ(f.anchor, std::nullopt);
    }
}

TEST(TextField, TypeCharRefusesControls) {
    // Tab, line feed, NUL, DEL and two C1 controls, then a surrogate and the first value past
    // U+10FFFF. The last two have no valid UTF-8 form.
    for (char32_t c : {U'\t', U'\n', U'\0', char32_t(0x7F), char32_t(0x85), char32_t(0x9F), char32_t(0xD800),
                       char32_t(0x110000)}) {
        TextField f;
        std::string s = "ab";
        // The whole text is selected, so a character refused too late, after the selection had
        // been removed, would show up as an empty string.
        f.anchor = 0;
        f.cursor = 2;
        EXPECT_FALSE(f.type_char(s, c)) << std::hex << std::uint32_t(c);
        EXPECT_EQ(s, "ab");
        EXPECT_EQ(f.anchor, 0u);
    }
    TextField f;
    f.max_chars = 3;
    std::string s = "ab";
    EXPECT_TRUE(f.type_char(s, U'\u20AC'));
    EXPECT_EQ(s, "\xE2\x82\xAC" "ab");
    EXPECT_FALSE(f.type_char(s, U'x'));
    EXPECT_EQ(s, "\xE2\x82\xAC" "ab");
    // The caret of 99 is brought back to the end, byte 5, so the selection from 0 covers the whole
    // text.
    f.cursor = 99;
    f.anchor = 0;
    f.delete_selection(s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(f.cursor, 0u);
}

TEST(TextField, PasteNormalisation) {
    struct Case {
        const char* what;
        std::string paste;
        bool multiline;
        std::string want;
    };
    // In CR CR LF the first CR stands alone and the second pairs with the LF, which makes two
    // breaks, not three. The explicit lengths keep NUL bytes in the strings, since std::string
    // would stop at the first one. The length of 9 takes in the closing NUL after the literal's
    // eight bytes, one more control to drop.
    const std::vector<Case> cases{
        {"single line: breaks and tabs become spaces", "a\r\nb\tc", false, "a b c"},
        {"multi-line: one LF for CR LF, tab a space", "a\r\nb\tc", true, "a\nb c"},
        {"lone CR", "a\rb", true, "a\nb"},
        {"CR CR LF", "a\r\r\nb", true, "a\n\nb"},
        {"other controls dropped, C1 too", std::string("a\x01" "b\x7F" "c\xC2\x85" "d", 9), false, "abcd"},
        {"NUL dropped", std::string("a\0b", 3), false, "ab"},
        {"ill-formed bytes become U+FFFD", "a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"others unchanged", "\xC3\xA9 \xE2\x82\xAC", false, "\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked on the function itself and again through Ctrl+V, where handle_key gets the raw
        // clipboard text and has to normalise it by the field's own multiline setting.
        EXPECT_EQ(vlk_ui::field::normalise_paste(c.paste, c.multiline), c.want);
        TextField f;
        f.multiline = c.multiline;
        std::string s;
        EXPECT_EQ(f.handle_key(s, Key::V, CTRL, c.paste), HANDLED);
        EXPECT_EQ(s, c.want);
    }
}

TEST(TextField, Boundaries) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC";  // 0, 1, 3, 6
    EXPECT_EQ(vlk_ui::field::next_boundary(s, 0), 1u);
    EXPECT_EQ(vlk_ui::field::next_boundary(s, 1), 3u);
    EXPECT_EQ(vlk_ui::field::next_boundary(s, 3), 6u);
    // At the end there is no next boundary and the offset stays, so a loop that steps with this
    // call must test for the end itself. The same holds for prev_boundary at 0.
    EXPECT_EQ(vlk_ui::field::next_boundary(s, 6), 6u);
    EXPECT_EQ(vlk_ui::field::prev_boundary(s, 6), 3u);
    EXPECT_EQ(vlk_ui::field::prev_boundary(s, 3), 1u);
    EXPECT_EQ(vlk_ui::field::prev_boundary(s, 0), 0u);
    // Offset 5 is the last byte of the €, which begins at 3. An offset past the end gives the
    // length.
    EXPECT_EQ(vlk_ui::field::floor_boundary(s, 5), 3u);
    EXPECT_EQ(vlk_ui::field::floor_boundary(s, 60), 6u);
}

// Every character 10 wide, spaces included, so the widths are plain to read.
float tens(std::string_view t) { return 10.0f * float(vlk_ui::field::char_count(t)); }

// The spans are byte offsets with the end left out. A line feed belongs to no row, so neighbouring
// spans can have a gap between them.
struct RowsCase {
    const char* what;
    std::string text;
    float width;
    std::vector<Span> want;
};

TEST(TextArea, WrapRows) {
    // At ten per character "abc d" is exactly 50 and fits; the e overflows, and the row ends after
    // the space, at 4. In "ab cdefg" at 40 the first row ends at 3; the next overflows at g and
    // holds no space, so it is cut at 7. A break still remembered at 3 would put that cut at the
    // row's own start. Comparisons with NaN are false, so no row counts as too wide.
    const std::vector<RowsCase> cases{
        {"two words: the first keeps its space", "abc def", 50, {{0, 4}, {4, 7}}},
        {"all on one row", "abc def", 70, {{0, 7}}},
        {"a long word cut before the overflowing character", "abcdefgh", 30, {{0, 3}, {3, 6}, {6, 8}}},
        {"a row's first character stays however wide", "abc", 5, {{0, 1}, {1, 2}, {2, 3}}},
        {"a letter and a final LF: an empty second row", "a\n", 100, {{0, 1}, {2, 2}}},
        {"empty text: one empty row", "", 100, {{0, 0}}},
        {"two LFs: an empty paragraph between", "a\n\nb", 100, {{0, 1}, {2, 2}, {3, 4}}},
        {"the break candidate is forgotten at a break", "ab cdefg", 40, {{0, 3}, {3, 7}, {7, 8}}},
        {"trailing spaces stay on the row", "ab   cd", 40, {{0, 5}, {5, 7}}},
        {"multi-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 20, {{0, 4}, {4, 6}}},
        {"NaN never breaks", "abc def", std::nanf(""), {{0, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vlk_ui::text_area::wrap_rows(c.text, c.width, tens), c.want);
    }
}

// Stray continuation bytes after a space make one character with it, which the renderer
// draws as a space and a replacement glyph for each stray byte: that character is no space
// to break after, and it is measured as drawn, so none of these rows of several characters
// runs past the width.
TEST(TextArea, IllFormedBytesAfterASpaceAreMeasuredAsDrawn) {
    const auto& m = vlk_ui_test::metrics();
    const auto measure = [&](std::string_view t) { return m.measure(12, t); };
    // In the first text the space and both stray bytes form one character, from 3 to 6, and the
    // cut falls before it. In the second, d overflows with no space to go back to, so the row ends
    // at 5. In the third, the plain space at 4 offers a break after it, also at 5. The added 0.5
    // keeps the limit clear of rounding.
    const std::vector<RowsCase> cases{
        {"they overflow: cut before them", "abc \x80\x80", measure("abc ") + 1, {{0, 3}, {3, 6}}},
        {"they fit: the next letter cuts the word, there being no space", "ab \x80" "cd",
         measure("ab \x80" "c") + 0.5f, {{0, 5}, {5, 6}}},
        {"a plain space after them still breaks", "ab \x80 cd", measure("ab \x80 c") + 0.5f, {{0, 5}, {5, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = vlk_ui::text_area::wrap_rows(c.text, c.width, measure);
        EXPECT_EQ(rows, c.want);
        for (const auto& [start, end] : rows) {
            // Spaces at the end may hang past the width, so they come off before measuring. A
            // single character left over is not checked, as a row keeps its first character even
            // when that is too wide.
            std::string_view row = std::string_view(c.text).substr(start, end - start);
            while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
            if (vlk_ui::field::char_count(row) > 1) {
                EXPECT_LE(measure(row), c.width) << "row " << start;
            }
        }
    }
}

TEST(TextArea, WrapRowsWithTheFontAndCursorRow) {
    const auto& m = vlk_ui_test::metrics();
    const auto measure = [&](std::string_view t) { return m.measure(12, t); };
    // Fits "abc d" but not "abc de".
    const float width = (m.measure(12, "abc d") + m.measure(12, "abc de")) / 2;
    // The width lies halfway between two measurements, so the expected rows do not hang on the
    // font's exact numbers. The row ends after the space, not after the d that still fitted.
    const auto rows = vlk_ui::text_area::wrap_rows("abc def", width, measure);
    EXPECT_EQ(rows, (std::vector<Span>{{0, 4}, {4, 7}}));

    using vlk_ui::text_area::cursor_row;
    EXPECT_EQ(cursor_row(rows, 0), 0u);
    EXPECT_EQ(cursor_row(rows, 3), 0u);
    EXPECT_EQ(cursor_row(rows, 4), 1u);  // the boundary belongs to the later row
    EXPECT_EQ(cursor_row(rows, 7), 1u);
    // An empty list also gives 0, so the answer is no valid index until the list is known to have
    // rows.
    EXPECT_EQ(cursor_row({}, 3), 0u);
    // The rows of "a\n\nb". Offset 1, just before the first line feed, is still in row 0, offset 2
    // is the empty row, and offset 4, the end of the text, stays in the last row.
    const std::vector<Span> paragraphs{{0, 1}, {2, 2}, {3, 4}};
    EXPECT_EQ(cursor_row(paragraphs, 1), 0u);
    EXPECT_EQ(cursor_row(paragraphs, 2), 1u);
    EXPECT_EQ(cursor_row(paragraphs, 4), 2u);
}

TEST(ShownLine, MaskingMapsPositionsToCharacters) {
    const std::string three = "\xE2\x82\xAC\xC3\xA9\xF0\x9F\x98\x80";  // 3 + 2 + 4 bytes
    // The é covers bytes 3 to 5 and is the second character, so its selection becomes 1 to 2; the
    // caret at 9 becomes 3. A star is one byte, so these character counts are also byte offsets
    // into the shown text.
    auto shown = vlk_ui::field::shown_line(three, true, Span{3, 5}, 9);
    EXPECT_EQ(shown.text, "***");
    EXPECT_EQ(shown.selection, Span(1, 2));
    EXPECT_EQ(shown.caret, 3u);
    shown = vlk_ui::field::shown_line(three, true, {}, 99);  // clamped
    EXPECT_EQ(shown.caret, 3u);
    EXPECT_EQ(shown.selection, std::nullopt);
    shown = vlk_ui::field::shown_line(three, false, Span{3, 5}, 9);
    EXPECT_EQ(shown.text, three);
    EXPECT_EQ(shown.selection, Span(3, 5));
    EXPECT_EQ(shown.caret, 9u);
}

TEST(FieldDate, DayMonthYear) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The parts must be two, two and four characters long, with no space around them. A plus sign
    // may take the place of a part's first digit, so +5 is day 5; a minus may not. The day must
    // exist: 29 February passes in 2024 and fails in 2023. Year 0000 is accepted.
    const std::vector<Case> cases{
        {"29/02/2024", true},  {"+5/03/2020", true},  {"05/+3/2020", true}, {"05/03/+999", true},
        {"31/12/0001", true},  {"29/02/2023", false}, {"5/03/2020", false}, {"05/3/2020", false},
        {" 05/03/2020", false}, {"05/03/2020 ", false}, {"05/03/20", false}, {"05/03/2020/", false},
        {"", false},           {"++/03/2020", false}, {"-5/03/2020", false}, {"0x/03/2020", false},
        {"31/04/2020", false}, {"00/01/2020", false}, {"01/13/2020", false}, {"01/01/0000", true},
        {"\xC3\xA9\xC3\xA9/01/2020", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vlk_ui::field::parse_date(c.text), c.ok);
        // The reverse of parse_date: there is a message just where parsing fails, and the empty
        // text counts as a failure too.
        const auto bad = vlk_ui::field::bad_date(c.text);
        EXPECT_EQ(bad.has_value(), !c.ok);
        if (bad) {
            const auto resolved = bad->resolve();
            EXPECT_EQ(resolved.view(), "Use DD/MM/YYYY.");
        }
    }
}

class FieldPaint : public vlk_ui_test::PaintTest {};

TEST_F(FieldPaint, EditLineAndBox) {
    const auto& t = theme;
    const auto& m = vlk_ui_test::metrics();
    const float w_ab = m.measure(12, "ab"), w_abcd = m.measure(12, "abcd"), w_cd = m.measure(12, "cd");

    auto& c = cx(2);
    vlk_ui::field::paint_edit_line(c, 10, 20, "abcdef", Span{2, 4}, 4, vlk_ui::TextSize{12}, t.text_body);
    // The selection's fill, snapped at scale 2.
    const auto f = fills();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].colour, t.hover);
    EXPECT_EQ(f[0].rect, vlk_ui::Scale{2}.snap({10 + w_ab, 20, w_cd, 12}));
    const auto tx = texts();
    // The text before, inside and after the selection, then the caret, itself drawn as the text
    // "|". Its place is 10 plus the width of abcd, the text up to offset 4.
    ASSERT_EQ(tx.size(), 4u);
    const std::vector<std::tuple<std::string, float, Srgb8>> want{
        {"ab", 10, t.text_body}, {"cd", 10 + w_ab, t.text_title}, {"ef", 10 + w_ab + w_cd, t.text_body},
        {"|", 10 + w_abcd, t.text_body}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tx[i].text, std::get<0>(want[i]));
        // Scale 2 doubles x and rounds it down, and turns y 20 into 40 and size 12 into 24.
        EXPECT_EQ(tx[i].x, std::floor(std::get<1>(want[i]) * 2));
        EXPECT_EQ(tx[i].y, 40);
        EXPECT_EQ(tx[i].size, 24);
        EXPECT_EQ(vlk_ui_test::srgb_of(tx[i].color), std::get<2>(want[i]));
        EXPECT_EQ(styles()[i], vlk_graphics::FontStyle::Regular);
    }

    // Masked: the stars are drawn and measured, never the secret.
    reset();
    auto& c1 = cx(1);
    // The ä is bytes 1 to 3, so the selection becomes 1 to 2 and the caret 2. That splits the four
    // stars into one, one and two, and puts the caret after two stars.
    const auto shown = vlk_ui::field::shown_line("p\xC3\xA4ss", true, Span{1, 3}, 3);
    vlk_ui::field::paint_edit_line(c1, 0, 0, shown.text, shown.selection, shown.caret, vlk_ui::TextSize{12}, t.text_body);
    ASSERT_EQ(texts().size(), 4u);
    EXPECT_EQ(texts()[0].text, "*");
    EXPECT_EQ(texts()[1].text, "*");
    EXPECT_EQ(texts()[2].text, "**");
    EXPECT_EQ(texts()[3].x, std::floor(m.measure(12, "**")));

    // No selection, no caret: one text, no fill.
    reset();
    vlk_ui::field::paint_edit_line(cx(1), 3, 4, "abc", {}, {}, vlk_ui::TextSize{12}, t.text_body);
    EXPECT_TRUE(fills().empty());
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0].text, "abc");

    const Rect r{10, 20, 30, 12};
    // 255 is tried along with 2 to show that the largest state takes the same ring colour.
    const std::vector<std::pair<std::uint8_t, Srgb8>> states{
        {0, t.field_ring}, {1, t.field_ring_alt}, {2, t.signal_c}, {255, t.signal_c}};
    for (const auto& [state, ring] : states) {
        SCOPED_TRACE(int(state));
        reset();
        vlk_ui::field::paint_field_box(cx(1), r, state);
        // The box is filled first, then the ring around it, one unit wide: top, bottom, left,
        // right. The top strip starts at 9, 19 and is 30 + 2 = 32 wide; the right one stands at 10
        // + 30 = 40. The side strips are just 12 high, as the top and bottom strips already cover
        // the corners.
        EXPECT_EQ(fills(), (std::vector<vlk_ui_test::Fill>{{r, t.field_fill},
                                                           {{9, 19, 32, 1}, ring},
                                                           {{9, 32, 32, 1}, ring},
                                                           {{9, 20, 1, 12}, ring},
                                                           {{40, 20, 1, 12}, ring}}));
    }
}

}  // namespace
