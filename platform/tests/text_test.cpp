#include "vlk_platform/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vlk_platform::split_lines;
using vlk_platform::trim;

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0" "x" "\xE3\x80\x80", "x"},           // no-break space, ideographic space
        {"\xE2\x80\x83x\xE2\x80\xA8", "x"},              // em space, line separator
        {"\xC2\x85" "x\xC2\x85", "x"},                   // next line
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // zero-width space is not white space
        {"\xA0x\xA0", "\xA0x\xA0"},                      // a stray byte is never taken for a space
        {"x\xC3\xA0", "x\xC3\xA0"},                      // a letter ending in 0xA0 stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(SplitLines, EndsLinesAtLineFeedsAndDropsOneCarriageReturn) {
    struct Case {
        std::string in;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\r\nb\r", {"a\r", "b\r"}},
        {"a\rb", {"a\rb"}},
    };
    for (const auto& c : cases) {
        const auto got = split_lines(c.in);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << c.in;
    }
}
