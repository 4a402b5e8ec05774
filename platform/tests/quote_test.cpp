/*
 * Checks the quoted form in which values appear in messages: special and invisible characters are
 * escaped, bytes that are not UTF-8 are replaced, and long values are cut to their start with a
 * note of their length. Both tests compare quote's result with a table of exact outputs.
 */
#include "vlk_platform/quote.hpp"

#include <gtest/gtest.h>

#include <string>

using vlk_platform::quote;

TEST(Quote, EscapesAsMessagesShowThem) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"it's", R"("it's")"},                       // single quote stays
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"\t\r\n", R"("\t\r\n")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
        {"\xC2\x85", R"("\u{85}")"},                  // C1 control
        {"\xC2\xA0", R"("\u{a0}")"},                  // no-break space
        {"\xE2\x80\x8B", R"("\u{200b}")"},            // zero-width space (format)
        {"\xE2\x80\xA8", R"("\u{2028}")"},            // line separator
        {"e\xCC\x81", "\"e\\u{301}\""},               // combining acute accent
        {"\xE0\xA4\xBE", R"("\u{93e}")"},             // spacing combining mark
        {"\xEE\x80\x80", R"("\u{e000}")"},            // private use
        {"\xF0\x9F\x8E\xAE", "\"\xF0\x9F\x8E\xAE\""},  // emoji is printable
        {"ação", "\"ação\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},                 // not UTF-8
        {"a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote(c.in), c.out) << "input bytes: " << c.in.size();
    }
}

TEST(Quote, LongValuesShowTheirStartAndLength) {
    const std::string a256(256, 'a');
    const std::string ao300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "\xC3\xA3";  // 300 characters, 600 bytes
        return s;
    }();
    struct Case {
        std::string in;
        std::string out;
    };
    // The limit counts characters, not bytes: 300 two-byte characters (600 bytes) are shown whole.
    // One more character makes 301, so the first 256 are kept, here 512 bytes, and the note gives
    // the full 601 bytes.
    const Case cases[] = {
        {std::string(300, 'a'), '"' + std::string(300, 'a') + '"'},
        {ao300, '"' + ao300 + '"'},
        {std::string(301, 'a'), '"' + a256 + "\"\xE2\x80\xA6 (301 bytes)"},
        {ao300 + "!", '"' + ao300.substr(0, 512) + "\"\xE2\x80\xA6 (601 bytes)"},
        // The start is escaped as always; the length counts the value's own bytes.
        {std::string(1000000, '\n'), '"' + [] {
             std::string s;
             // The 256 characters are counted before escaping, so the start fills 512 bytes of
             // output.
             for (int i = 0; i < 256; ++i) s += "\\n";
             return s;
         }() + "\"\xE2\x80\xA6 (1000000 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << "input bytes: " << c.in.size();
}
