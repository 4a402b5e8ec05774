/*
 * Converts between UTF-8 strings and file system paths, by way of UTF-16 on Windows and with the
 * bytes unchanged elsewhere.
 */
#include "vlk_platform/path_text.hpp"

#include "vlk_platform/utf8.hpp"

namespace vlk_platform {

#ifdef _WIN32

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string wide = utf16_from_utf8(text);
    // wchar_t is 16 bits on Windows, so units copy one to one, surrogate pairs included.
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return utf8_from_utf16(std::u16string(wide.begin(), wide.end()));
}

// The generic form has forward slashes: a\b comes out as a/b.
std::string generic_utf8_of(const std::filesystem::path& path) {
    const std::wstring wide = path.generic_wstring();
    return utf8_from_utf16(std::u16string(wide.begin(), wide.end()));
}

#else

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string utf8_of(const std::filesystem::path& path) { return path.native(); }

std::string generic_utf8_of(const std::filesystem::path& path) { return path.generic_string(); }

#endif

}  // namespace vlk_platform
