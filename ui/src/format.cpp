/*
 * Formats dates, amounts, countdowns and coordinates as display text, and parses typed dates back.
 * Parsing tells text of the wrong shape from a well-formed date that is not in the calendar, and
 * both go through Date::make, which holds the calendar rules. Parsing reads the same day, month,
 * year order that date writes.
 */
#include "vlk_ui/format.hpp"

#include <fmt/format.h>

#include <array>

#include "vlk_platform/text.hpp"

namespace vlk_ui {
namespace {

bool is_leap(std::int32_t year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, since it indexes the table directly; Date::make checks it before
// calling.
std::uint8_t month_length(std::int32_t year, std::uint8_t month) noexcept {
    constexpr std::array<std::uint8_t, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap(year)) return 29;
    return days[month - 1];
}

// The value of a part made only of ASCII digits and of the given length, else none.
std::optional<std::int32_t> digits(std::string_view part, size_t length) noexcept {
    // The exact length refuses "1" where "01" is needed, and with at most four digits asked for,
    // the sum cannot overflow.
    if (part.size() != length) return std::nullopt;
    std::int32_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<Date> Date::make(std::int32_t year, std::uint8_t month, std::uint8_t day) noexcept {
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > month_length(year, month)) return std::nullopt;
    return Date(year, month, day);
}

std::string_view display(DateError error) noexcept {
    switch (error) {
        case DateError::BadFormat: return "Enter the date as DD/MM/YYYY.";
        case DateError::NoSuchDay: return "That day does not exist.";
    }
    return {};
}

std::string date(const Date& d) {
    return fmt::format("{:02}/{:02}/{:04}", unsigned{d.day()}, unsigned{d.month()}, d.year());
}

std::string date_time(const DateTime& dt) {
    return fmt::format("{} {:02}:{:02}", date(dt.date), unsigned{dt.hour}, unsigned{dt.minute});
}

// A comma goes before a digit when the digits left, itself included, are a multiple of 3: 1234567
// has 6 left at the 2 and 3 left at the 5, giving 1,234,567. The first digit is exempt, so 123
// gets no leading comma.
std::string amount(std::uint64_t n) {
    std::string digits_text = fmt::format("{}", n);
    std::string out;
    out.reserve(digits_text.size() + digits_text.size() / 3);
    for (size_t i = 0; i < digits_text.size(); ++i) {
        size_t remaining = digits_text.size() - i;
        if (i > 0 && remaining % 3 == 0) out.push_back(',');
        out.push_back(digits_text[i]);
    }
    return out;
}

std::string gold(std::uint64_t n) { return amount(n) + " gold"; }

// Shows the two largest units, rounded down: 90061 gives "1d 1h", and 3605 gives "1h 0m" with the
// seconds dropped.
std::string countdown(std::uint64_t s) {
    std::uint64_t days = s / 86400;
    std::uint64_t hours = s / 3600 % 24;
    std::uint64_t minutes = s / 60 % 60;
    std::uint64_t seconds = s % 60;
    if (s >= 86400) return fmt::format("{}d {}h", days, hours);
    if (hours != 0) return fmt::format("{}h {}m", hours, minutes);
    if (minutes != 0) return fmt::format("{}m {}s", minutes, seconds);
    return fmt::format("{}s", seconds);
}

std::string coords(std::uint16_t x, std::uint16_t y, std::uint8_t z) {
    return fmt::format("{}, {}, {}", x, y, unsigned{z});
}

// Surrounding blanks are trimmed, then the shape is checked before the calendar: "1/2/2024" is
// BadFormat, while "31/02/2024" is NoSuchDay.
std::variant<Date, DateError> parse_date(std::string_view text) {
    text = vlk_platform::trim(text);
    std::array<std::string_view, 3> parts;
    size_t n = 0;
    for (size_t from = 0;;) {
        size_t at = text.find('/', from);
        // Tested before storing, so a third slash is refused instead of writing past the array.
        if (n == parts.size()) return DateError::BadFormat;
        parts[n++] = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (at == std::string_view::npos) break;
        from = at + 1;
    }
    if (n != 3) return DateError::BadFormat;
    auto day = digits(parts[0], 2);
    auto month = digits(parts[1], 2);
    auto year = digits(parts[2], 4);
    if (!day || !month || !year) return DateError::BadFormat;
    if (*month < 1 || *month > 12) return DateError::NoSuchDay;
    auto d = Date::make(*year, static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day));
    if (!d) return DateError::NoSuchDay;
    return *d;
}

}  // namespace vlk_ui
