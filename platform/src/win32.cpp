/*
 * Converts between UTF-8 and the wide strings of Windows, and turns system error codes into UTF-8
 * messages. Malformed text in either direction comes out with U+FFFD instead of failing.
 */
#include "win32.hpp"

#include "vlk_platform/utf8.hpp"

namespace vlk_platform::win32 {

std::wstring wide(std::string_view utf8) {
    const std::u16string w = utf16_from_utf8(utf8);
    // wchar_t has 16 bits on Windows, so the units carry over one for one.
    return std::wstring(w.begin(), w.end());
}

std::string narrow(std::wstring_view wide) { return utf8_from_utf16(std::u16string(wide.begin(), wide.end())); }

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, so
    // LocalFree must release it. Inserts such as %1 stay as they are, since no arguments are
    // passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n == 0 && buffer == nullptr) {
        // Not every system has the English texts: then the user's own language.
        const DWORD m = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (m != 0 && buffer != nullptr) text.assign(buffer, m);
    } else if (buffer != nullptr) {
        text.assign(buffer, n);
    }
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // Reached when neither lookup gave a text.
    if (text.empty()) return "system error " + std::to_string(code);
    return narrow(text);
}

}  // namespace vlk_platform::win32
