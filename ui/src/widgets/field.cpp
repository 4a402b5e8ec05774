/*
 * Edits a string held by the caller, paints it and checks typed dates. TextField does not own the
 * string: its cursor and anchor are byte offsets into whatever string is passed in, so they are
 * brought back to a character boundary before use. Typed characters come in through type_char and
 * other keys through handle_key; typing, pasting and line breaks all end in insert, which applies
 * the length limit. The clipboard is not touched here: pasted text arrives as an argument and
 * copied text leaves in the KeyOutcome.
 */
#include "vlk_ui/widgets/field.hpp"

#include <algorithm>

#include "vlk_platform/utf8.hpp"
#include "vlk_ui/format.hpp"

namespace vlk_ui::field {
namespace {

// Tab and LF count as controls too, so type_char refuses them; a line break gets in through Enter
// or a paste.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Does no range check of its own; type_char screens its input first. U+00E9 takes the two byte
// branch and gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The byte length of the first n characters of the text (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
    // Steps by whole characters, so a cut at the limit cannot split a multi-byte one.
    std::size_t pos = 0;
    while (n > 0 && pos < text.size()) {
        pos = next_boundary(text, pos);
        --n;
    }
    return pos;
}

}  // namespace

std::size_t TextField::cursor_in(std::string_view s) const noexcept { return floor_boundary(s, cursor); }

// The span is ordered whichever way the selection was made: anchor 5 and cursor 2 give 2 to 5. An
// anchor that lands on the cursor counts as no selection.
std::optional<Span> TextField::selection(std::string_view s) const noexcept {
    if (!anchor) return std::nullopt;
    const std::size_t a = floor_boundary(s, *anchor), c = cursor_in(s);
    if (a == c) return std::nullopt;
    return Span{std::min(a, c), std::max(a, c)};
}

TextField::Parts TextField::render_parts(std::string_view s) const noexcept {
    if (auto sel = selection(s)) {
        return {s.substr(0, sel->first), s.substr(sel->first, sel->second - sel->first), s.substr(sel->second)};
    }
    const std::size_t c = cursor_in(s);
    // With no selection the middle part is empty but still sits at the cursor, so the three parts
    // joined always give the whole text.
    return {s.substr(0, c), s.substr(c, 0), s.substr(c)};
}

// Replaces the selection, or inserts at the cursor, and returns whether the string changed. With
// max_chars 5, "abcd" with "cd" selected and "xyzw" coming in, the erase leaves "ab", room is 3,
// and the result is "abxyz" with the cursor at 5. The incoming text must not be a view into s,
// because s is erased from before the text is read.
bool TextField::insert(std::string& s, std::string_view text) {
    bool changed = false;
    if (auto sel = selection(s)) {
        s.erase(sel->first, sel->second - sel->first);
        cursor = sel->first;
        changed = true;
    }
    anchor.reset();
    cursor = cursor_in(s);
    const std::size_t count = char_count(s);
    // The limit counts characters, not bytes, and is taken after the erase so the removed
    // selection makes room. A string already over the limit gets room 0 instead of an unsigned
    // wrap.
    const std::size_t room = count < max_chars ? max_chars - count : 0;
    const std::size_t take = prefix_bytes(text, room);
    if (take > 0) {
        s.insert(cursor, text.substr(0, take));
        cursor += take;
        changed = true;
    }
    return changed;
}

bool TextField::type_char(std::string& s, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form: refused like controls.
    if (is_control(c) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    std::string utf8;
    append_utf8(utf8, c);
    return insert(s, utf8);
}

void TextField::delete_selection(std::string& s) {
    if (auto sel = selection(s)) {
        s.erase(sel->first, sel->second - sel->first);
        cursor = sel->first;
    }
    // Dropped even when nothing was selected; an anchor left behind would turn the next cursor
    // change into a selection.
    anchor.reset();
}

void TextField::move(std::string_view s, std::size_t to, bool select) {
    if (select) {
        // The anchor is taken before the cursor moves and then kept, so repeated selecting moves
        // grow from the same starting point.
        if (!anchor) anchor = cursor_in(s);
    } else {
        anchor.reset();
    }
    cursor = to;
}

// Applies one key to s and reports whether it was used. Ignored means that neither the string nor
// the selection was acted on as an edit, which leaves the key for the caller. The order matters:
// modifier combinations are settled first, then movement with or without Shift, then the editing
// keys.
KeyOutcome TextField::handle_key(std::string& s, Key key, Mods mods, std::optional<std::string_view> clipboard) {
    // The caller may have changed or shortened s since the last key, so the cursor is fitted to it
    // before any branch uses it.
    cursor = cursor_in(s);
    const std::size_t end = s.size();
    if (mods.alt) return KeyOutcome::ignored();

    if (mods.ctrl && !mods.shift) {
        switch (key) {
            case Key::A:
                if (s.empty()) return KeyOutcome::ignored();
                anchor = 0;
                cursor = end;
                return KeyOutcome::handled();
            case Key::C: {
                const auto sel = selection(s);
                // A masked field does not give out its text.
                if (!sel || masked) return KeyOutcome::ignored();
                return KeyOutcome::copy(s.substr(sel->first, sel->second - sel->first));
            }
            case Key::X: {
                const auto sel = selection(s);
                if (!sel) return KeyOutcome::ignored();
                std::string cut = s.substr(sel->first, sel->second - sel->first);
                delete_selection(s);
                // The selection is still removed from a masked field, but its text is not handed
                // over.
                if (masked) return KeyOutcome::handled();
                return KeyOutcome::copy(std::move(cut));
            }
            case Key::V:
                // The key counts as handled even when there is no clipboard text or no room for
                // it.
                if (clipboard) insert(s, normalise_paste(*clipboard, multiline));
                return KeyOutcome::handled();
            default: return KeyOutcome::ignored();
        }
    }
    // Only Ctrl with Shift gets this far, since plain Ctrl has returned in each case above.
    if (mods.ctrl) return KeyOutcome::ignored();

    const bool select = mods.shift;
    switch (key) {
        case Key::Left:
        case Key::Right: {
            // With arrows_pass set, plain arrows are left to the caller. Shift with an arrow still
            // moves the cursor, but the move below then drops the anchor instead of selecting.
            if (arrows_pass && !select) return KeyOutcome::ignored();
            const std::size_t to = key == Key::Left ? prev_boundary(s, cursor) : next_boundary(s, cursor);
            move(s, to, select && !arrows_pass);
            return KeyOutcome::handled();
        }
        case Key::Up:
        case Key::Down:
            if (!multiline || arrows_pass) return KeyOutcome::ignored();
            move(s, vertical(s, cursor, key == Key::Up), select);
            return KeyOutcome::handled();
        case Key::Home:
            // Already at the edge, the key is reported as ignored so the caller can use it.
            if (cursor == 0) return KeyOutcome::ignored();
            move(s, 0, select);
            return KeyOutcome::handled();
        case Key::End:
            if (cursor == end) return KeyOutcome::ignored();
            move(s, end, select);
            return KeyOutcome::handled();
        default: break;
    }
    // Shift has a meaning for movement keys only, so Shift with Enter, Backspace or Delete is
    // ignored.
    if (select) return KeyOutcome::ignored();

    switch (key) {
        case Key::Enter:
            if (!multiline) return KeyOutcome::ignored();
            insert(s, "\n");
            return KeyOutcome::handled();
        case Key::Backspace:
        case Key::Delete: {
            if (selection(s)) {
                delete_selection(s);
                return KeyOutcome::handled();
            }
            anchor.reset();
            // Only an empty string passes the key on; Backspace at the start of a non-empty one is
            // handled without changing anything.
            if (s.empty()) return KeyOutcome::ignored();
            if (key == Key::Backspace && cursor > 0) {
                const std::size_t from = prev_boundary(s, cursor);
                s.erase(from, cursor - from);
                cursor = from;
            } else if (key == Key::Delete && cursor < end) {
                s.erase(cursor, next_boundary(s, cursor) - cursor);
            }
            return KeyOutcome::handled();
        }
        default: return KeyOutcome::ignored();
    }
}

// Makes pasted text fit the field: tabs become spaces, line breaks become LF or, in a single line
// field, a space, and other controls are dropped. "a\r\nb" gives "a b" there, with one space and
// not two.
std::string normalise_paste(std::string_view text, bool multiline) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF as LF
        const char32_t c = vlk_platform::next_scalar(text, i);
        if (c == '\t') {
            out += ' ';
        } else if (c == '\n' || c == '\r') {
            out += multiline ? '\n' : ' ';
        } else if (!is_control(c)) {
            append_utf8(out, c);
        }
    }
    return out;
}

ShownLine shown_line(std::string_view text, bool masked, std::optional<Span> selection,
                     std::optional<std::size_t> caret) {
    if (!masked) return {std::string(text), selection, caret};
    // Each character becomes one single-byte star, so byte offsets must turn into character
    // counts. For a two byte letter followed by a digit, a caret at byte 2 moves to 1 in "**".
    const auto chars_before = [&](std::size_t pos) { return char_count(text.substr(0, std::min(pos, text.size()))); };
    ShownLine out{std::string(char_count(text), '*'), std::nullopt, std::nullopt};
    if (selection) out.selection = Span{chars_before(selection->first), chars_before(selection->second)};
    if (caret) out.caret = chars_before(*caret);
    return out;
}

void paint_edit_line(PaintCx& cx, float x, float y, std::string_view text, std::optional<Span> selection,
                     std::optional<std::size_t> caret, TextSize size, Srgb8 colour) {
    const float px = size.px();
    const auto width = [&](std::string_view part) { return cx.metrics.measure_styled(px, false, part); };
    // Offsets past the end are pulled in, and stop cannot fall before start. Without a selection
    // both are 0, so the whole text is drawn as the last part.
    const std::size_t start = selection ? std::min(selection->first, text.size()) : 0;
    const std::size_t stop = selection ? std::clamp(selection->second, start, text.size()) : 0;
    const std::string_view before = text.substr(0, start), selected = text.substr(start, stop - start),
                           after = text.substr(stop);
    const float before_w = selection ? width(before) : 0;
    const float selected_w = selection ? width(selected) : 0;
    if (!selected.empty()) cx.fill({x + before_w, y, selected_w, px}, cx.theme.hover);
    cx.text_str(x, y, before, size, false, colour);
    cx.text_str(x + before_w, y, selected, size, false, cx.theme.text_title);
    cx.text_str(x + before_w + selected_w, y, after, size, false, colour);
    // The caret is drawn over the line at the width of the text before it, so it pushes no
    // characters aside.
    if (caret) cx.text_str(x + width(text.substr(0, std::min(*caret, text.size()))), y, "|", size, false, colour);
}

void paint_field_box(PaintCx& cx, const Rect& r, std::uint8_t state) {
    const Theme& t = cx.theme;
    cx.fill(r, t.field_fill);
    // Any state other than 0 and 1 gets the signal_c ring.
    cx.ring(r, state == 0 ? t.field_ring : state == 1 ? t.field_ring_alt : t.signal_c);
}

// Wants three parts of 2, 2 and 4 characters between slashes: "07/03/2024" reaches Date::make as
// 2024, 3, 7, and the result there decides. Short forms such as "7/3/2024" fail on length.
bool parse_date(std::string_view text) {
    std::uint32_t parts[3] = {};
    constexpr std::size_t lengths[3] = {2, 2, 4};
    std::size_t n = 0, from = 0;
    while (true) {
        const std::size_t slash = text.find('/', from);
        const std::string_view part = text.substr(from, slash == std::string_view::npos ? slash : slash - from);
        // The test for n == 3 comes first, so a fourth part is refused before lengths is read past
        // its end. An empty part fails on length, before part[0] is read.
        if (n == 3 || char_count(part) != lengths[n]) return false;
        // A leading "+" stands in for the first digit; the rest are ASCII digits.
        const std::string_view digits = part[0] == '+' ? part.substr(1) : part;
        if (digits.empty()) return false;
        std::uint32_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + std::uint32_t(c - '0');
        }
        parts[n++] = value;
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    if (n != 3) return false;
    return Date::make(std::int32_t(parts[2]), std::uint8_t(parts[1]), std::uint8_t(parts[0])).has_value();
}

// Returns the message to show, or nothing when the date parses. Empty text counts as bad.
std::optional<Text> bad_date(std::string_view text) {
    if (parse_date(text)) return std::nullopt;
    return Text(Text::Bare{Str{324}});
}

}  // namespace vlk_ui::field
