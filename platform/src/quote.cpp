#include "vlk_platform/quote.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

namespace vlk_platform {
namespace {

bool needs_escape(utf8proc_int32_t cp) {
    if (cp == ' ') return false;
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_CC:  // controls
        case UTF8PROC_CATEGORY_CF:  // format characters: invisible
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:  // unassigned
        case UTF8PROC_CATEGORY_ZS:  // spaces other than U+0020
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_MN:  // combining marks would attach to the quote
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string quote(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(value.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(value.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &cp);
        if (n <= 0) {
            // One byte that does not start a valid sequence.
            cp = 0xFFFD;
            n = 1;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (needs_escape(cp)) {
                    out += fmt::format("\\u{{{:x}}}", cp);
                } else if (cp == 0xFFFD && n == 1) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
                }
        }
        bytes += n;
        left -= n;
    }
    out.push_back('"');
    return out;
}

}  // namespace vlk_platform
