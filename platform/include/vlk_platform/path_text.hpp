#pragma once
// Paths and text. Inside the program every path is UTF-8 text; the system's own
// form is wide on Windows, where a narrow path string means the ANSI code page
// instead. Every conversion between the two goes through here.

#include <filesystem>
#include <string>
#include <string_view>

namespace vlk_platform {

// The path that UTF-8 text names (ill-formed bytes become U+FFFD on Windows,
// where a path cannot hold them; elsewhere the bytes are kept as they are).
std::filesystem::path path_from_utf8(std::string_view text);

// The UTF-8 text of a path (on Windows an unpaired surrogate becomes U+FFFD;
// elsewhere the path's bytes are given as they are).
std::string utf8_of(const std::filesystem::path& path);
// The same with "/" between the parts, as on every system but Windows.
std::string generic_utf8_of(const std::filesystem::path& path);

}  // namespace vlk_platform
