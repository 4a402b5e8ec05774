#pragma once

#include <string>
#include <string_view>

namespace vlk_platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view bytes) noexcept;

// The text with every ill-formed part replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vlk_platform
