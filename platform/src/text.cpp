/*
 * Trims Unicode white space and cuts text into lines. Both results are views into the caller's
 * text, valid only as long as its bytes. Trimming takes one character at a time off each end, and
 * bytes that decode to nothing count as no space, so it stops at them.
 */
#include "vlk_platform/text.hpp"

#include <cstdint>

namespace vlk_platform {

bool is_white_space(char32_t c) noexcept {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Decodes the well-formed sequence of `len` bytes at `s`, or gives 0xFFFFFFFF.
char32_t decode(const unsigned char* s, std::size_t len) {
    if (len == 1) return s[0] < 0x80 ? s[0] : 0xFFFFFFFF;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0xFFFFFFFF;
    }
    if (len == 2 && (s[0] & 0xE0) == 0xC0) {
        const char32_t c = (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        // A value below 0x80 is an overlong form: C0 A0 would give U+0020 and be trimmed as a
        // space.
        return c >= 0x80 ? c : 0xFFFFFFFF;
    }
    if (len == 3 && (s[0] & 0xF0) == 0xE0) {
        const char32_t c = (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return c >= 0x800 ? c : 0xFFFFFFFF;
    }
    return 0xFFFFFFFF;
}

// Length of the white-space character starting at `i`, or 0.
std::size_t space_at(std::string_view t, std::size_t i) {
    const auto* s = reinterpret_cast<const unsigned char*>(t.data());
    // Three bytes suffice, since the highest white space is U+3000; a four-byte character gives 0.
    for (std::size_t len = 1; len <= 3 && i + len <= t.size(); ++len) {
        const char32_t c = decode(s + i, len);
        if (c != 0xFFFFFFFF) return is_white_space(c) ? len : 0;
    }
    return 0;
}

// Length of the white-space character ending right before `end`, or 0.
std::size_t space_before(std::string_view t, std::size_t end) {
    const auto* s = reinterpret_cast<const unsigned char*>(t.data());
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        // Continuation bytes alone decode to nothing, so the length grows back to the lead byte:
        // for E3 80 80 (U+3000), 1 and 2 fail and 3 matches.
        const char32_t c = decode(s + end - len, len);
        if (c != 0xFFFFFFFF) return is_white_space(c) ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t n = space_before(text, end);
        // The helper sees the whole text, so a character reaching back past `begin` must be
        // refused here.
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // "a\r\n\nb\n" gives "a", "" and "b": a final line feed adds no empty line.
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            // Without a line feed, a '\r' at the end stays in the line.
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

}  // namespace vlk_platform
