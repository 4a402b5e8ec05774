#pragma once
// Line splitting and trimming shared by every reader of the system's small text files.

#include <string_view>
#include <vector>

namespace vlk_platform {

// Unicode's White_Space property: the ASCII blanks, NEL, NBSP, the general punctuation
// spaces, the line and paragraph separators, ideographic space.
bool is_white_space(char32_t c) noexcept;

// The text without Unicode white space (ASCII blanks, NEL, NBSP, the general
// punctuation spaces, the line and paragraph separators, ideographic space) at
// either end. Bytes that are not UTF-8 are never taken for white space.
std::string_view trim(std::string_view text);

// The lines of a text: each ends at a line feed, one carriage return right before
// the line feed is dropped, and a last line without a line feed counts. An empty
// text has no lines; a text ending in a line feed has no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace vlk_platform
