#pragma once
// Amounts, dates, times, countdowns and coordinates in the UI's one English style,
// and the reading of typed dates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vlk_ui {

// A real day of the proleptic Gregorian calendar: made only by Date::make or parse_date.
class Date {
public:
    // None when the month is outside 1 to 12 or the day outside the month.
    static std::optional<Date> make(std::int32_t year, std::uint8_t month, std::uint8_t day) noexcept;

    std::int32_t year() const noexcept { return year_; }
    std::uint8_t month() const noexcept { return month_; }
    std::uint8_t day() const noexcept { return day_; }

    friend bool operator==(const Date&, const Date&) = default;

private:
    Date(std::int32_t year, std::uint8_t month, std::uint8_t day) : year_(year), month_(month), day_(day) {}

    std::int32_t year_;
    std::uint8_t month_;
    std::uint8_t day_;
};

// Hour and minute are printed as they are; no range is enforced.
struct DateTime {
    Date date;
    std::uint8_t hour;
    std::uint8_t minute;
};

enum class DateError : std::uint8_t {
    BadFormat = 0,  // not of the form DD/MM/YYYY
    NoSuchDay = 1,  // the form is right but the day does not exist
};

// The message shown to the user.
std::string_view display(DateError error) noexcept;

// "DD/MM/YYYY", each part zero-padded and never cut; year -5 gives "-005".
std::string date(const Date& d);
// The date, a space, "HH:MM".
std::string date_time(const DateTime& dt);
// Decimal with "," between groups of three digits: 1234567 gives "1,234,567".
std::string amount(std::uint64_t n);
// The amount followed by " gold".
std::string gold(std::uint64_t n);
// The two largest units, unpadded and not rounded: "1d 1h", "1h 0m", "1m 0s", "59s".
std::string countdown(std::uint64_t seconds);
// "x, y, z", without thousands separators.
std::string coords(std::uint16_t x, std::uint16_t y, std::uint8_t z);

// A date typed as DD/MM/YYYY, white space around it allowed.
std::variant<Date, DateError> parse_date(std::string_view text);

}  // namespace vlk_ui
