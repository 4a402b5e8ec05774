/*
 * Checks a result type that holds either a value or an error message, also when both are strings,
 * and that reading the absent side ends the program.
 */
#include "vlk_platform/result.hpp"

#include <gtest/gtest.h>

#include <string>

using vlk_platform::err;
using vlk_platform::Result;

namespace {
Result<std::string> pick(bool good) {
    if (good) return std::string("value");
    // err marks the string as the error; a plain string would become the value.
    return err("message");
}
Result<void> pass_on(bool good) {
    auto r = pick(good);
    if (!r) return std::move(r).take_error();
    return {};
}
}  // namespace

TEST(Result, StringValueAndStringErrorStayApart) {
    auto good = pick(true);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, "value");
    auto bad = pick(false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "message");
    EXPECT_TRUE(pass_on(true).ok());
    EXPECT_EQ(pass_on(false).error(), "message");
}

TEST(ResultDeathTest, ReadingTheWrongSideStops) {
    // The empty pattern matches any output, so only the death itself is checked.
    EXPECT_DEATH((void)pick(false).value(), "");
    EXPECT_DEATH((void)pick(true).error(), "");
}
