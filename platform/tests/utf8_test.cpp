/*
 * Checks the UTF-8 routines against well-formed and damaged text: the validity test, the form that
 * replaces bad bytes, decoding one character at a time, and conversion to and from UTF-16 and
 * paths. Damage becomes U+FFFD in each of the converting routines, and the tables pin how many
 * replacements a given fault produces.
 */
#include "vlk_platform/utf8.hpp"

#include "vlk_platform/path_text.hpp"

#include <gtest/gtest.h>

#include <string>

using vlk_platform::is_utf8;
using vlk_platform::next_scalar;
using vlk_platform::utf8_lossy;

TEST(Utf8, WellFormedness) {
    struct Case {
        std::string bytes;
        bool ok;
    };
    // The string with a NUL inside needs its length given, 3 + 1 + 6 = 10, or it would end at the
    // NUL and test less.
    const Case cases[] = {
        {"", true},
        {"plain ascii that is longer than eight bytes", true},
        {"ação ✓ 🎮", true},
        {std::string("nul\0inside", 10), true},
        {"\x80", false},                     // lone continuation
        {"abcdefgh\xC3", false},             // cut short after the fast path
        {"\xC0\xAF", false},                 // overlong '/'
        {"\xE0\x80\xAF", false},             // overlong
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xF0\x9F\x8E", false},             // truncated four-byte form
        {"\xFE", false},
        {"\xEF\xBF\xBD", true},              // U+FFFD itself
    };
    for (const auto& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.ok) << testing::PrintToString(c.bytes);
}

TEST(Utf8, LossyReplacesEachBadPart) {
    EXPECT_EQ(utf8_lossy("ok"), "ok");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("ação"), "ação");
}

TEST(Utf8, NextScalarDecodesLikeTheLossyForm) {
    struct Case {
        std::string bytes;
        std::u32string want;
    };
    const Case cases[] = {
        {"", U""},
        {"a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x8E\xB2", U"a\u00E7\u20AC\U0001F3B2"},
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xE2\x82", U"\uFFFD\uFFFD"},   // cut short: each byte on its own
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
    };
    for (const auto& c : cases) {
        std::u32string got;
        // next_scalar moves i past what it decoded, so it must advance even on a bad byte or this
        // loop would not end. In the second case i goes 0, 1, 3, 6, 10.
        for (std::size_t i = 0; i < c.bytes.size();) got += next_scalar(c.bytes, i);
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf16, ConvertsBothWaysAndReplacesWhatCannotBeCarried) {
    using vlk_platform::utf16_from_utf8;
    using vlk_platform::utf8_from_utf16;
    const std::string text = "ação ✓ 🎮 名前";
    EXPECT_EQ(utf16_from_utf8(text), u"ação ✓ 🎮 名前");
    EXPECT_EQ(utf8_from_utf16(u"ação ✓ 🎮 名前"), text);
    EXPECT_EQ(utf16_from_utf8("a\xFF" "b"), u"a\uFFFDb");
    // 0xD800 needs a low surrogate after it but meets "b", and 0xDC00 has no high one before it.
    // Each is replaced alone, and the "b" survives.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(utf8_from_utf16(std::u16string_view(lone, 4)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(utf8_from_utf16(u""), "");
}

TEST(PathText, RoundTripsUtf8) {
    const std::string text = "pasta ação/ünï 𝄞 名前.txt";
    const auto path = vlk_platform::path_from_utf8(text);
    // The generic form writes forward slashes on every platform, so the text with its folder part
    // can be compared directly; the bare file name below has no separator.
    EXPECT_EQ(vlk_platform::generic_utf8_of(path), text);
    EXPECT_EQ(path.filename(), vlk_platform::path_from_utf8("ünï 𝄞 名前.txt"));
    EXPECT_EQ(vlk_platform::utf8_of(path.filename()), "ünï 𝄞 名前.txt");
}
