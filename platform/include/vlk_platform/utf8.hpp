#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlk_platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view bytes) noexcept;

// The text with every ill-formed part replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The Unicode scalar value starting at byte i, and i moved past it; an ill-formed byte
// gives U+FFFD and moves i by one, as utf8_lossy would. i must be below the size.
char32_t next_scalar(std::string_view bytes, std::size_t& i) noexcept;

// UTF-16, the form of text at the Windows API. Ill-formed UTF-8 and unpaired
// surrogates both become U+FFFD, so that no text is refused on the way.
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace vlk_platform
