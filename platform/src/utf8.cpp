/*
 * Checks, repairs and converts UTF-8, with one helper deciding what is well formed wherever UTF-8
 * is read. Where that helper gives 0, the check fails, while the lossy copy and the decoder put
 * U+FFFD for a single byte and go on at the next. The conversion to UTF-16 is built on that
 * decoder, and the one back replaces lone surrogates in the same way.
 */
#include "vlk_platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vlk_platform {
namespace {

// Length of the well-formed sequence at p (at most n bytes available), or 0.
size_t sequence_length(const unsigned char* p, size_t n) noexcept {
    // Read without a look at n, so callers must have at least one byte left.
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 are left out: they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (n < 2) return 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // E0 with a second byte below A0 would spell a value under U+0800, which fits in two
        // bytes.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
        if (p[1] < lo || p[1] > hi) return 0;
        return cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (n < 2) return 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b == 0xF0) lo = 0x90;
        // F4 90 would already be U+110000, past the last code point.
        if (b == 0xF4) hi = 0x8F;
        if (p[1] < lo || p[1] > hi) return 0;
        return cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

bool is_utf8(std::string_view bytes) noexcept {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Manifests and settings are nearly all ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            // Copied because p + i need not be aligned for a uint64_t.
            std::memcpy(&w, p + i, 8);
            // A byte outside ASCII has its top bit set, so the test holds in either byte order.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The skip may end exactly at the end, where p[i] must not be read.
        if (i >= n) break;
        // Single steps cover the ASCII bytes before a non-ASCII one in the same word, and a rest
        // shorter than eight.
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t len = sequence_length(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        size_t len = sequence_length(p + i, n - i);
        if (len == 0) {
            // One mark for each bad byte: a cut-off E2 82 gives two.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

char32_t next_scalar(std::string_view bytes, std::size_t& i) noexcept {
    // Taken before i moves, so the decoding below still reads from the lead byte. i must be below
    // the size.
    auto p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
    size_t len = sequence_length(p, bytes.size() - i);
    if (len == 0) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    switch (len) {
        case 1: return p[0];
        case 2: return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
        case 3: return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        default:
            return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                   (p[3] & 0x3F);
    }
}

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_scalar(text, i);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its low ten,
            // 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Only this unit is replaced; the one after a lone high surrogate is read on its own.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace vlk_platform
