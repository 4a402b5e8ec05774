#pragma once

#include <string>
#include <string_view>

namespace vlk_platform {

// Renders a value for use inside a message: between double quotes, with a
// backslash before '"' and '\', \t \r \n \0, and \u{hex} for every other
// control, non-printable character and combining mark. Bytes that are not
// UTF-8 are shown as U+FFFD. Every value quoted in a message goes through here.
std::string quote(std::string_view value);

}  // namespace vlk_platform
