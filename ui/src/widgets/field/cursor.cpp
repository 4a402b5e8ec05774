/*
 * Finds character boundaries in UTF-8 text and moves a cursor between lines. Positions are byte
 * offsets, while columns and counts are in characters; both rest on spotting continuation bytes,
 * without checking that the text is well formed.
 */
#include "vlk_ui/widgets/field/cursor.hpp"

#include <algorithm>

namespace vlk_ui::field {
namespace {

// Continuation bytes have the top bits 10, so any other byte starts a character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// pos advanced by up to n characters, never past end.
std::size_t advance_chars(std::string_view text, std::size_t pos, std::size_t n, std::size_t end) {
    while (n > 0 && pos < end) {
        pos = next_boundary(text, pos);
        --n;
    }
    return std::min(pos, end);
}

}  // namespace

std::size_t floor_boundary(std::string_view text, std::size_t pos) noexcept {
    pos = std::min(pos, text.size());
    while (pos > 0 && pos < text.size() && continuation(text[pos])) --pos;
    // The end of the text is a boundary in itself and comes back unchanged.
    return pos;
}

std::size_t next_boundary(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) return pos;
    ++pos;
    while (pos < text.size() && continuation(text[pos])) ++pos;
    return pos;
}

std::size_t prev_boundary(std::string_view text, std::size_t pos) noexcept {
    if (pos == 0) return 0;
    pos = std::min(pos, text.size()) - 1;
    while (pos > 0 && continuation(text[pos])) --pos;
    return pos;
}

std::size_t char_count(std::string_view text) noexcept {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return !continuation(c); }));
}

// Keeps the column in characters, cut to the length of the target line. In "abc\nde", down from 3
// has column 3 but stops at 6, the end of "de".
std::size_t vertical(std::string_view text, std::size_t pos, bool up) noexcept {
    pos = std::min(pos, text.size());
    // The search starts before pos because an LF at the cursor ends the current line. At 0 there
    // is nothing before, and pos - 1 would wrap.
    const std::size_t lf_before = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
    const std::size_t line_start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t column = char_count(text.substr(line_start, pos - line_start));

    std::size_t start = 0, end = 0;
    if (up) {
        // Up from the first line goes to the start of the text, as down from the last goes to its
        // end.
        if (line_start == 0) return 0;
        end = line_start - 1;  // the LF that ends the previous line
        const std::size_t lf = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        start = lf == std::string_view::npos ? 0 : lf + 1;
    } else {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) return text.size();
        start = lf + 1;
        // On the last line find returns npos, which min turns into the text size.
        end = std::min(text.find('\n', start), text.size());
    }
    return advance_chars(text, start, column, end);
}

}  // namespace vlk_ui::field
