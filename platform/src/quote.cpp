#include "vlk_platform/quote.hpp"

#include <algorithm>
#include <cstdint>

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

// One step of the walk: the code point at the front, or U+FFFD for one byte that
// does not start a valid sequence, and the bytes it takes.
utf8proc_ssize_t next_code_point(const utf8proc_uint8_t* bytes, utf8proc_ssize_t left, utf8proc_int32_t& cp) {
    utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &cp);
    if (n > 0) return n;
    cp = 0xFFFD;
    return 1;
}

bool more_code_points_than(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) return false;
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(value.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(value.size());
    for (utf8proc_int32_t cp = 0; left > 0; --limit) {
        if (limit == 0) return true;
        auto n = next_code_point(bytes, left, cp);
        bytes += n;
        left -= n;
    }
    return false;
}

}  // namespace

std::string quote(std::string_view value) {
    // A value from outside can be any length (a whole broken file); its start is
    // what a reader needs.
    std::size_t shown = more_code_points_than(value, quote_bound) ? quote_start : SIZE_MAX;
    std::string out;
    out.reserve(std::min(value.size(), std::size_t{quote_bound}) + 2);
    out.push_back('"');
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(value.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(value.size());
    for (; left > 0 && shown > 0; --shown) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = next_code_point(bytes, left, cp);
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
    if (left > 0) out += fmt::format("\u2026 ({} bytes)", value.size());
    return out;
}

}  // namespace vlk_platform
