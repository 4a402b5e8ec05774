#pragma once
// Text fields: the caret and selection over a string the caller owns, turned by keys,
// typed characters and pastes into edits; the line and box painters; the date form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vlk_platform/key.hpp"
#include "vlk_ui/paint.hpp"
#include "vlk_ui/widgets/field/cursor.hpp"

namespace vlk_ui::field {

using vlk_platform::Key;

struct Mods {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// What a key did: Ignored (the caller may use it), Handled (used, maybe without a change),
// Copy (used; `text` goes onto the clipboard).
struct KeyOutcome {
    enum class Kind : std::uint8_t { Ignored, Handled, Copy };
    Kind kind = Kind::Ignored;
    std::string text;

    static KeyOutcome ignored() { return {}; }
    static KeyOutcome handled() { return {Kind::Handled, {}}; }
    static KeyOutcome copy(std::string text) { return {Kind::Copy, std::move(text)}; }
    friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// A byte range (start, end) of a string.
using Span = std::pair<std::size_t, std::size_t>;

// The editing state of one field; the string is handed in on every call. Stored positions
// are clamped and floored to a character boundary before use, so the caller may change the
// string behind the field's back.
struct TextField {
    std::optional<std::size_t> anchor;  // the selection's other end
    std::size_t cursor = 0;             // the caret, a byte offset
    std::size_t max_chars = SIZE_MAX;   // in scalar values, for this field's insertions
    bool arrows_pass = false;           // Left, Right, Up and Down are the caller's
    bool multiline = false;             // Enter, Up, Down and pasted line breaks are lines
    // A password: copy hands nothing out and cut removes without a copy.
    bool masked = false;

    // The caret, clamped and floored.
    std::size_t cursor_in(std::string_view s) const noexcept;
    // (start, end), start before end; none without an anchor or when it equals the caret.
    std::optional<Span> selection(std::string_view s) const noexcept;
    // Before the selection, the selection, after it; without one: before the caret, empty,
    // from the caret on.
    struct Parts {
        std::string_view before, selected, after;
    };
    Parts render_parts(std::string_view s) const noexcept;

    // Replaces the selection, then inserts what max_chars leaves room for. True on a change.
    bool insert(std::string& s, std::string_view text);
    // Control characters (C0, DEL, C1) are refused with false.
    bool type_char(std::string& s, char32_t c);
    void delete_selection(std::string& s);
    KeyOutcome handle_key(std::string& s, Key key, Mods mods, std::optional<std::string_view> clipboard);

private:
    void move(std::string_view s, std::size_t to, bool select);
};

// A paste as a field takes it: CR LF and lone CR become LF, then tabs become spaces, line
// breaks become LF in a multi-line field and spaces otherwise, other controls are dropped.
std::string normalise_paste(std::string_view text, bool multiline);

// What a line shows: masked, one "*" per character, with the positions mapped onto it.
struct ShownLine {
    std::string text;
    std::optional<Span> selection;
    std::optional<std::size_t> caret;
};
ShownLine shown_line(std::string_view text, bool masked, std::optional<Span> selection,
                     std::optional<std::size_t> caret);

// The line at (x, y): the selection on a hover fill in text_title, the rest in the colour,
// and a "|" at the caret. Positions on character boundaries of the text.
void paint_edit_line(PaintCx& cx, float x, float y, std::string_view text, std::optional<Span> selection,
                     std::optional<std::size_t> caret, TextSize size, Srgb8 colour);
// field_fill, ringed in field_ring (state 0), field_ring_alt (1) or signal_c (any other).
void paint_field_box(PaintCx& cx, const Rect& r, std::uint8_t state);

// True for DD/MM/YYYY exactly: parts of 2, 2 and 4 characters, unsigned decimals where a
// "+" may stand for the first digit, forming a real date.
bool parse_date(std::string_view text);
// None when parse_date accepts the text, else "Use DD/MM/YYYY.".
std::optional<Text> bad_date(std::string_view text);

}  // namespace vlk_ui::field
