#pragma once
// Multi-line text split into rows that fit a width.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "vlk_ui/widgets/field.hpp"

namespace vlk_ui::text_area {

using field::Span;

// Rows as byte ranges of the whole text. Paragraphs split at LF (which belongs to no row);
// an empty paragraph is one empty row; a row breaks after its last space when a character
// would overflow, else before that character; the first character of a row always stays.
// A space followed by stray continuation bytes is one character that is not a space.
// A row's width is the sum of its characters' widths, each measured alone and added in
// order, which is what the toolkit's measures give for the whole row (no kerning); so a
// text of any length is wrapped in one pass.
std::vector<Span> wrap_rows(std::string_view text, float width,
                            const std::function<float(std::string_view)>& measure);
// The last row starting at or before pos; 0 when none does.
std::size_t cursor_row(const std::vector<Span>& rows, std::size_t pos) noexcept;

}  // namespace vlk_ui::text_area
