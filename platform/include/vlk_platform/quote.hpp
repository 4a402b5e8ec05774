#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlk_platform {

// A value of more characters than `quote_bound` shows its first `quote_start`
// characters, then an ellipsis and its full length in bytes.
inline constexpr std::size_t quote_bound = 300;
inline constexpr std::size_t quote_start = 256;

// Renders a value for use inside a message: between double quotes, with a
// backslash before '"' and '\', \t \r \n \0, and \u{hex} for every other
// control, non-printable character and combining mark. Bytes that are not
// UTF-8 are shown as U+FFFD. Every value quoted in a message goes through here:
// "abc", or for a long one "<its first characters>"… (1000019 bytes).
std::string quote(std::string_view value);

}  // namespace vlk_platform
