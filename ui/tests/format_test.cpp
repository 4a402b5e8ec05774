/*
 * Pins down, by tables of input and expected text, how dates, amounts, countdowns and coordinates
 * are written and how a typed date is read back. Rows sit on both sides of each limit, such as 999
 * and 1000 or 59 and 60. The date tests build their expected values through the helper day, which
 * itself relies on Date::make, so a fault in make shows up in the formatting and parsing tests as
 * well.
 */
#include "vlk_ui/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using vlk_ui::Date;
using vlk_ui::DateError;

// A day that does not exist is reported without ending the test, and 1 January 2000 is returned so
// that the caller still has a date to work with. That fallback is built and dereferenced on every
// call, even when the wanted day exists.
Date day(std::int32_t y, std::uint8_t m, std::uint8_t d) {
    auto date = Date::make(y, m, d);
    if (!date) ADD_FAILURE() << "no such day " << y << "-" << int{m} << "-" << int{d};
    return date.value_or(*Date::make(2000, 1, 1));
}

TEST(Date, MakeRefusesDaysThatDoNotExist) {
    struct Case {
        std::int32_t y;
        std::uint8_t m, d;
        bool exists;
    };
    // 29 February separates the leap year rules: 2000 has it as a multiple of 400, 1900 lacks it
    // as a multiple of 100 only. The same rule runs on below year 0, so -4 and -400 have the day
    // and -100 does not.
    const Case cases[] = {
        {2000, 2, 29, true},  {2024, 2, 29, true},  {1900, 2, 29, false}, {2023, 2, 29, false},
        {2023, 2, 28, true},  {-4, 2, 29, true},    {-100, 2, 29, false}, {-400, 2, 29, true},
        {2024, 4, 30, true},  {2024, 4, 31, false}, {2024, 1, 31, true},  {2024, 12, 31, true},
        {2024, 6, 31, false}, {2024, 9, 31, false}, {2024, 11, 31, false}, {2024, 1, 0, false},
        {2024, 0, 1, false},  {2024, 13, 1, false}, {2024, 1, 255, false},
    };
    for (const auto& c : cases) {
        auto d = Date::make(c.y, c.m, c.d);
        // The int casts make the message print numbers; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(d.has_value(), c.exists) << c.y << "-" << int{c.m} << "-" << int{c.d};
        if (d) {
            EXPECT_EQ(d->year(), c.y);
            EXPECT_EQ(d->month(), c.m);
            EXPECT_EQ(d->day(), c.d);
        }
    }
}

TEST(Format, DatesAndTimes) {
    EXPECT_EQ(vlk_ui::date(day(2024, 3, 5)), "05/03/2024");
    // The year is padded with zeros to four characters and the minus sign counts as one of them,
    // so 7 gives 0007 and -5 gives -005. A longer year is written in full.
    EXPECT_EQ(vlk_ui::date(day(7, 1, 1)), "01/01/0007");
    EXPECT_EQ(vlk_ui::date(day(12345, 1, 1)), "01/01/12345");
    EXPECT_EQ(vlk_ui::date(day(-5, 12, 31)), "31/12/-005");
    EXPECT_EQ(vlk_ui::date(day(0, 1, 1)), "01/01/0000");
    EXPECT_EQ(vlk_ui::date_time({day(2024, 3, 5), 9, 5}), "05/03/2024 09:05");
    // Hour and minute are padded to two digits but not checked for range: 25 stays 25, and 255
    // takes three digits.
    EXPECT_EQ(vlk_ui::date_time({day(2024, 3, 5), 25, 0}), "05/03/2024 25:00");
    EXPECT_EQ(vlk_ui::date_time({day(2024, 3, 5), 23, 255}), "05/03/2024 23:255");
}

TEST(Format, Amounts) {
    struct Case {
        std::uint64_t n;
        const char* want;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {100, "100"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {100000, "100,000"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {1234567, "1,234,567"},
        {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlk_ui::amount(c.n), c.want);
    }
    EXPECT_EQ(vlk_ui::gold(1500), "1,500 gold");
    EXPECT_EQ(vlk_ui::gold(0), "0 gold");
}

TEST(Format, Countdowns) {
    struct Case {
        std::uint64_t s;
        const char* want;
    };
    // Only the two largest units are shown and the rest is cut off, not rounded: 172859 seconds
    // are two days and 59 seconds, written "2d 0h". The largest 64-bit value leaves 25215 seconds
    // after its whole days, which is 7 hours and 15 seconds.
    const Case cases[] = {
        {0, "0s"},          {59, "59s"},          {60, "1m 0s"},        {61, "1m 1s"},
        {3599, "59m 59s"},  {3600, "1h 0m"},      {3661, "1h 1m"},      {86399, "23h 59m"},
        {86400, "1d 0h"},   {90061, "1d 1h"},     {172800 + 59, "2d 0h"},
        {18446744073709551615ull, "213503982334601d 7h"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlk_ui::countdown(c.s), c.want) << c.s;
    }
}

TEST(Format, Coords) {
    EXPECT_EQ(vlk_ui::coords(32000, 31000, 7), "32000, 31000, 7");
    // Unlike amounts, coordinates get no thousands separators.
    EXPECT_EQ(vlk_ui::coords(65535, 0, 255), "65535, 0, 255");
}

TEST(ParseDate, Cases) {
    struct Case {
        std::string text;
        std::optional<DateError> error;  // none: 5 March 2024 expected unless noted below
        std::int32_t y = 2024;
        std::uint8_t m = 3, d = 5;
    };
    // White space is dropped at both ends but not inside, and the fields must be exactly two, two
    // and four ASCII digits. Shape is judged before the calendar, so NoSuchDay is only expected
    // for well-formed text. The em space literal is split because a hex escape would otherwise
    // swallow the digits 05 after it.
    const Case cases[] = {
        {"05/03/2024", std::nullopt},
        {"  05/03/2024\t\n", std::nullopt},
        {"\xE2\x80\x83" "05/03/2024\xC2\xA0\xE3\x80\x80", std::nullopt},  // em space, NBSP, ideographic space
        {"29/02/2024", std::nullopt, 2024, 2, 29},
        {"01/01/0000", std::nullopt, 0, 1, 1},
        {"31/12/9999", std::nullopt, 9999, 12, 31},
        {"1/3/2024", DateError::BadFormat},
        {"01-03-2024", DateError::BadFormat},
        {"01/03/24", DateError::BadFormat},
        {"01/03/2024/1", DateError::BadFormat},
        {"01/03/2024/", DateError::BadFormat},
        {"01/03", DateError::BadFormat},
        {"", DateError::BadFormat},
        {"   ", DateError::BadFormat},
        {"+1/03/2024", DateError::BadFormat},
        {"01/03/-024", DateError::BadFormat},
        {"01/03/02024", DateError::BadFormat},
        {"01 /03/2024", DateError::BadFormat},
        {"0a/03/2024", DateError::BadFormat},
        {"\xD9\xA1\xD9\xA1/03/2024", DateError::BadFormat},  // Arabic-Indic digits are not ASCII
        {"31/04/2024", DateError::NoSuchDay},
        {"00/01/2024", DateError::NoSuchDay},
        {"01/13/2024", DateError::NoSuchDay},
        {"01/00/2024", DateError::NoSuchDay},
        {"29/02/2023", DateError::NoSuchDay},
        {"29/02/1900", DateError::NoSuchDay},
    };
    for (const auto& c : cases) {
        auto got = vlk_ui::parse_date(c.text);
        if (c.error) {
            // This must be fatal: std::get on the wrong alternative throws.
            ASSERT_TRUE(std::holds_alternative<DateError>(got)) << c.text;
            EXPECT_EQ(std::get<DateError>(got), *c.error) << c.text;
        } else {
            ASSERT_TRUE(std::holds_alternative<Date>(got)) << c.text;
            EXPECT_EQ(std::get<Date>(got), day(c.y, c.m, c.d)) << c.text;
        }
    }
}

TEST(ParseDate, ErrorTexts) {
    EXPECT_EQ(vlk_ui::display(DateError::BadFormat), "Enter the date as DD/MM/YYYY.");
    EXPECT_EQ(vlk_ui::display(DateError::NoSuchDay), "That day does not exist.");
}

}  // namespace
