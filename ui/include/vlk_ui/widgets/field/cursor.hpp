#pragma once
// Character boundaries and line moves over UTF-8 text, in byte offsets.

#include <cstddef>
#include <string_view>

namespace vlk_ui::field {

// The position clamped to the text's length and moved back to the start of the character
// it falls in.
std::size_t floor_boundary(std::string_view text, std::size_t pos) noexcept;
// The boundary after the character at pos, or pos itself at the end.
std::size_t next_boundary(std::string_view text, std::size_t pos) noexcept;
// The start of the character before pos, or 0 at the start.
std::size_t prev_boundary(std::string_view text, std::size_t pos) noexcept;
// The position one line up or down at the same column, counted in characters: up from the
// first line gives 0, down from the last gives the end; a shorter line stops at its end.
std::size_t vertical(std::string_view text, std::size_t pos, bool up) noexcept;
// The number of characters (scalar values) in the text.
std::size_t char_count(std::string_view text) noexcept;

}  // namespace vlk_ui::field
