/*
 * Turns labels and date lines into the text the window shows, and works out rectangles and texture
 * coordinates. The text helpers work on UTF-8 bytes, so they decode whole code points or check
 * character boundaries before they change or cut anything. Unreadable input is not an error: a bad
 * byte becomes a replacement character, and a line without a valid date comes back unchanged.
 */
#include "layout.hpp"

#include <array>
#include <optional>
#include <utility>

#include <utf8proc.h>
#include <vlk_ui/format.hpp>

namespace launcher::layout {

namespace {

// Letters whose capital form is more than one character (the unconditional
// mappings of Unicode's special casing for Latin); every other letter maps by
// its simple upper-case mapping.
constexpr std::array<std::pair<char32_t, std::u32string_view>, 10> multi_caps{{
    {U'\u00DF', U"SS"},
    {U'\u0149', U"\u02BCN"},
    {U'\u01F0', U"J\u030C"},
    {U'\uFB00', U"FF"},
    {U'\uFB01', U"FI"},
    {U'\uFB02', U"FL"},
    {U'\uFB03', U"FFI"},
    {U'\uFB04', U"FFL"},
    {U'\uFB05', U"ST"},
    {U'\uFB06', U"ST"},
}};

void append_utf8(std::string& out, char32_t c) {
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// A decimal number of the form an integer parser with an optional "+" accepts.
std::optional<long> decimal(std::string_view s) {
    // Only one sign is dropped: "+5" reads as 5, while "-5", a lone "+" and the empty text give no
    // number.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    long v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Callers pass at most four characters, so the value stays within 9999 and cannot
        // overflow.
        v = v * 10 + (c - '0');
    }
    return v;
}

// True where the text can be cut without splitting a character: a UTF-8 continuation byte has the
// bits 10xxxxxx, and the end counts as a boundary.
bool is_boundary(std::string_view s, std::size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

}  // namespace

std::string spaced_caps(std::string_view label) {
    std::u32string caps;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(label.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(label.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        if (n <= 0) {  // not UTF-8: shown as the replacement character
            c = 0xFFFD;
            // Stepping over a single byte keeps the loop moving and lets decoding resume at the
            // next one.
            n = 1;
        }
        p += n;
        left -= n;
        bool special = false;
        for (const auto& [from, to] : multi_caps) {
            if (static_cast<char32_t>(c) == from) {
                caps += to;
                special = true;
                break;
            }
        }
        if (!special) caps += static_cast<char32_t>(utf8proc_toupper(c));
    }
    std::string out;
    for (std::size_t i = 0; i < caps.size(); ++i) {
        if (i > 0) out += "\u200A";
        append_utf8(out, caps[i]);
    }
    return out;
}

std::string release_stamp(std::string_view line) {
    if (line.size() < 10) return std::string(line);
    // The separators are not compared, so "2024/03/05" is read just like "2024-03-05".
    for (const std::size_t cut : {std::size_t{0}, std::size_t{4}, std::size_t{5}, std::size_t{7}, std::size_t{8},
                                  std::size_t{10}}) {
        if (!is_boundary(line, cut)) return std::string(line);
    }
    const auto year = decimal(line.substr(0, 4));
    const auto month = decimal(line.substr(5, 2));
    const auto day = decimal(line.substr(8, 2));
    if (!year || !month || !day || *month > 255 || *day > 255) return std::string(line);
    const auto date = vlk_ui::Date::make(static_cast<std::int32_t>(*year), static_cast<std::uint8_t>(*month),
                                         static_cast<std::uint8_t>(*day));
    if (!date) return std::string(line);

    std::string_view rest = line.substr(10);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == 'T')) rest.remove_prefix(1);
    if (rest.size() >= 5 && is_boundary(rest, 5)) {
        const std::string_view hm = rest.substr(0, 5);
        // "2024-03-05T14:30:00Z" leaves "14:30" here and gives "05/03/2024 14:30". With "9:30:00"
        // the colon comes second, so the date is shown alone.
        if (hm.find(':') == 2) {
            const auto hour = decimal(hm.substr(0, 2));
            const auto minute = decimal(hm.substr(3, 2));
            if (hour && minute && *hour <= 23 && *minute <= 59) {
                return vlk_ui::date_time(
                    {*date, static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute)});
            }
        }
    }
    return vlk_ui::date(*date);
}

std::string amount(std::uint64_t n) { return vlk_ui::amount(n); }

Box place(Point origin, Point offset, Point size) {
    const Point min{origin.x + offset.x, origin.y + offset.y};
    return {min, {min.x + size.x, min.y + size.y}};
}

// The longer side of the picture is cropped equally at both ends. A 200 x 100 picture over a 100 x
// 100 area has a = 2 and r = 1, so su = 0.5 and u runs from 0.25 to 0.75 while v keeps 0 to 1.
// Sizes must be positive.
Box cover_uv(Point area, Point picture) {
    const float a = picture.x / picture.y;
    const float r = area.x / area.y;
    float su = 1.0f, sv = 1.0f;
    if (a > r) {
        su = r / a;
    } else {
        sv = a / r;
    }
    return {{(1.0f - su) / 2.0f, (1.0f - sv) / 2.0f}, {(1.0f + su) / 2.0f, (1.0f + sv) / 2.0f}};
}

}  // namespace launcher::layout
