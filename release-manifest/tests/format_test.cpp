/*
 * Pins the release manifest's text format from outside: fixed texts go through Manifest::parse,
 * and the result is compared field by field or by its exact error message. Accepted texts are also
 * rendered again, so parser and renderer must agree byte for byte. The later tests call the
 * smaller checks for sizes, versions, paths, names, tags and digests directly, and their limits
 * explain many of the messages in the big parse table. The shared constants at the top build valid
 * text up to a chosen point, after which a test appends the line it is about.
 */
#include "release_manifest/format.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace release_manifest;

namespace {

// Three digests that have the right form, 64 lower-case hex digits, and differ from each other, so
// a mix-up between the bundle's, launcher's and files' digests shows in a comparison.
const std::string A(64, 'a');
const std::string B(64, 'b');
const std::string C(64, 'c');

// Valid through the bundle line, with no launcher and no file yet. On its own it is refused with
// "the manifest lists no file", so a test that expects success has to append at least one file
// line.
const std::string head = "vorlix-release-manifest 1\ntag v1.2.3\nos windows\nbundle " + A + " 10 vorlix-v1.2.3-windows-x64.zip\n";
// A launcher line has the version between size and name. The file paths are in byte order, 'D'
// (0x44) before 'v' (0x76), and the first one holds a space, which belongs to the path because the
// path runs to the end of the line.
const std::string good = head + "launcher " + B + " 5 0.17.5 launcher.exe\nfile " + C + " 0 Data/a b.txt\nfile " + A +
                         " 7 vorlix.exe\n";

}  // namespace

TEST(ManifestParse, AcceptsAndRoundTrips) {
    auto m = Manifest::parse(good);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->tag, "v1.2.3");
    EXPECT_EQ(m->os, "windows");
    EXPECT_EQ(m->bundle, (Artifact{"vorlix-v1.2.3-windows-x64.zip", A, 10}));
    ASSERT_TRUE(m->launcher_entry);
    EXPECT_EQ(*m->launcher_entry, (Launcher{"launcher.exe", B, 5, Version{0, 17, 5}}));
    ASSERT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0], (FileEntry{"Data/a b.txt", C, 0}));
    // Rendering must give back the very same bytes, not just an equivalent manifest, so any change
    // to spacing, line order or number format in either direction fails here.
    EXPECT_EQ(Manifest::render(*m), good);
    auto again = Manifest::parse(Manifest::render(*m));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *m);

    // The launcher line is optional, and this size is the largest that fits in 64 bits. The table
    // in the next test has the same size plus one, ending in 616, which is out of range.
    auto plain = Manifest::parse(head + "file " + A + " 18446744073709551615 x\n");
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_FALSE(plain->launcher_entry);
    EXPECT_EQ(plain->files[0].size, UINT64_MAX);
    EXPECT_EQ(Manifest::render(*plain), head + "file " + A + " 18446744073709551615 x\n");
}

// A text can break several rules at once, and the message tells which check ran first. The whole
// text is checked for UTF-8, then CR, then the final newline; after that come the header, tag, os
// and bundle lines in fixed order, and last the launcher and file lines.
TEST(ManifestParse, ChecksInOrderWithTheirMessages) {
    // Leaves off the path and the newline, so a row can add just the path it wants to try.
    const std::string f = "file " + A + " 1 ";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"not UTF-8 wins over CR", "vorlix\xff\r\n", "the manifest is not UTF-8"},
        {"CR LF line ends", "vorlix-release-manifest 1\r\n", "the manifest has a CR"},
        {"empty", "", "the manifest does not end with a newline"},
        {"no final LF", head + f + "x", "the manifest does not end with a newline"},
        {"one LF alone", "\n", "not a manifest (expected \"vorlix-release-manifest 1\" first)"},
        {"other header", "vorlix-release-manifest 2\n", "not a manifest (expected \"vorlix-release-manifest 1\" first)"},
        {"header only", "vorlix-release-manifest 1\n", "the manifest ends before its tag line"},
        {"bare key word", "vorlix-release-manifest 1\ntag\n", "expected a \"tag\" line, got \"tag\""},
        {"wrong line", "vorlix-release-manifest 1\nos windows\n", "expected a \"tag\" line, got \"os windows\""},
        {"empty tag", "vorlix-release-manifest 1\ntag \n", "invalid tag \"\""},
        {"tag with space", "vorlix-release-manifest 1\ntag a b\n", "invalid tag \"a b\""},
        {"ends after tag", "vorlix-release-manifest 1\ntag v1\n", "the manifest ends before its os line"},
        {"capital key", "vorlix-release-manifest 1\ntag v1\nOS windows\n", "expected a \"os\" line, got \"OS windows\""},
        {"capital os", "vorlix-release-manifest 1\ntag v1\nos Windows\n", "invalid os \"Windows\""},
        {"empty os", "vorlix-release-manifest 1\ntag v1\nos \n", "invalid os \"\""},
        {"ends after os", "vorlix-release-manifest 1\ntag v1\nos windows\n", "the manifest ends before its bundle line"},
        {"bundle without size", "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + A + "\n",
         "missing size in \"" + A + "\""},
        {"bundle without name", "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + A + " 1\n",
         "missing name in \"" + A + " 1\""},
        {"upper-case digest", "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + std::string(64, 'A') + " 1 b\n",
         "not a SHA-256: \"" + std::string(64, 'A') + "\""},
        {"63 digits", "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + std::string(63, 'a') + " 1 b\n",
         "not a SHA-256: \"" + std::string(63, 'a') + "\""},
        {"bundle name with slash", "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + A + " 1 a/b\n",
         "invalid bundle name \"a/b\""},
        {"empty bundle name", "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + A + " 1 \n",
         "invalid bundle name \"\""},
        {"launcher after files", head + f + "a\nlauncher " + B + " 1 1.0.0 l.exe\n",
         "the launcher line is repeated or after the files"},
        {"second launcher", head + "launcher " + B + " 1 1.0.0 l.exe\nlauncher " + B + " 1 1.0.0 l.exe\n",
         "the launcher line is repeated or after the files"},
        {"launcher without name", head + "launcher " + B + " 1 1.0.0\n",
         "missing launcher name in \"launcher " + B + " 1 1.0.0\""},
        {"two-part version", head + "launcher " + B + " 1 1.0 l.exe\n", "invalid launcher version \"1.0\""},
        {"four-part version", head + "launcher " + B + " 1 1.0.0.0 l.exe\n", "invalid launcher version \"1.0.0.0\""},
        {"empty version part", head + "launcher " + B + " 1 1..0 l.exe\n", "invalid launcher version \"1..0\""},
        {"leading zero", head + "launcher " + B + " 1 1.01.0 l.exe\n", "invalid launcher version \"1.01.0\""},
        {"launcher name", head + "launcher " + B + " 1 1.0.0 a/l.exe\n", "invalid launcher name \"a/l.exe\""},
        {"launcher bad size", head + "launcher " + B + " -1 1.0.0 l.exe\n", "not a size: \"-1\""},
        {"unsafe path", head + f + "../x\n", "unsafe path \"../x\""},
        {"path with tab", head + f + "a\tb\n", "unsafe path \"a\\tb\""},
        {"repeated path", head + f + "a\n" + f + "a\n", "\"a\" is out of order or repeated"},
        {"out of order", head + f + "b\n" + f + "a\n", "\"a\" is out of order or repeated"},
        {"prefix sorts first", head + f + "ab\n" + f + "a\n", "\"a\" is out of order or repeated"},
        {"small before capital", head + f + "a\n" + f + "B\n", "\"B\" is out of order or repeated"},
        {"slash after dot", head + f + "a/x\n" + f + "a.x\n", "\"a.x\" is out of order or repeated"},
        {"two final LFs", head + f + "a\n\n", "unknown manifest line \"\""},
        {"other line", head + "files x\n", "unknown manifest line \"files x\""},
        {"bare launcher", head + "launcher\n", "unknown manifest line \"launcher\""},
        {"no file", head, "the manifest lists no file"},
        {"only a launcher", head + "launcher " + B + " 1 1.0.0 l.exe\n", "the manifest lists no file"},
        {"size leading zero", head + "file " + A + " 01 a\n", "not a size: \"01\""},
        {"size two zeros", head + "file " + A + " 00 a\n", "not a size: \"00\""},
        {"size too big", head + "file " + A + " 18446744073709551616 a\n", "size out of range: \"18446744073709551616\""},
        {"size with plus", head + "file " + A + " +1 a\n", "not a size: \"+1\""},
        {"doubled space", head + "file " + A + "  1 a\n", "not a size: \"\""},
        {"quoted controls", head + "file " + A + " 1 a\x01\n", "unsafe path \"a\\u{1}\""},
    };
    for (const auto& c : cases) {
        auto m = Manifest::parse(c.text);
        // A wrongly accepted text ends the test here, since there would be no error to read on the
        // next line. A wrong message is only recorded, and the remaining rows still run.
        ASSERT_FALSE(m.ok()) << c.what;
        EXPECT_EQ(m.error(), c.message) << c.what;
    }
}

// The accepting side of the order rule. The path "ação" has the byte 0xC3 after its 'a', which is
// above '/' (0x2f), so it comes last. Comparing bytes as signed numbers would make 0xC3 negative,
// and this manifest would be refused.
TEST(ManifestParse, OrderFollowsBytes) {
    auto m = Manifest::parse(head + "file " + A + " 1 B\n" + "file " + A + " 1 a.x\n" + "file " + A + " 1 a/x\n" +
                             "file " + A + " 1 ação\n");
    ASSERT_TRUE(m.ok()) << m.error();
    // The lookup returns a pointer, null when the path is not listed. These three lines follow it
    // without a check, so a failed lookup would crash the test rather than report a mismatch.
    EXPECT_EQ(Manifest::file(*m, "a/x")->path, "a/x");
    EXPECT_EQ(Manifest::file(*m, "B")->path, "B");
    EXPECT_EQ(Manifest::file(*m, "ação")->path, "ação");
    // The two absent paths fall at different places: "b" sorts after the last entry, while "a"
    // sorts between "B" and "a.x". A lookup that returned the nearest entry without comparing the
    // whole path would wrongly give "a.x" for the second.
    EXPECT_EQ(Manifest::file(*m, "b"), nullptr);
    EXPECT_EQ(Manifest::file(*m, "a"), nullptr);
}

// Sizes and version parts share the rule of plain decimal digits: no sign, no spaces and no
// leading zero except "0" itself. That leaves one spelling for each number, which the byte-exact
// round trip depends on.
TEST(ManifestChecks, SizesAndVersions) {
    EXPECT_EQ(*parse_size("0"), 0u);
    EXPECT_EQ(*parse_size("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "00", "07", "-1", " 1", "1 ", "1e3", "0x10"}) {
        EXPECT_EQ(parse_size(bad).error(), std::string("not a size: \"") + bad + "\"");
    }
    // Twenty nines have the right form but do not fit in 64 bits, so the message differs from the
    // one for text that is no number at all.
    EXPECT_EQ(parse_size("99999999999999999999").error(), "size out of range: \"99999999999999999999\"");

    EXPECT_EQ(parse_version("0.17.5"), (Version{0, 17, 5}));
    EXPECT_EQ(parse_version("18446744073709551615.0.0"), (Version{UINT64_MAX, 0, 0}));
    // A version needs exactly three non-empty parts, each within 64 bits. The long entry is the
    // largest value plus one, next to the accepted maximum above.
    for (const char* bad : {"1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "1.02.3", "18446744073709551616.0.0", "", "a.b.c"}) {
        EXPECT_FALSE(parse_version(bad)) << bad;
    }
    // Parts are compared from left to right: 17 is below 18, so the final 5 against 0 no longer
    // counts. Likewise 0 against 1 decides the second pair, whatever follows.
    EXPECT_LT((Version{0, 17, 5}), (Version{0, 18, 0}));
    EXPECT_LT((Version{0, 9, 9}), (Version{1, 0, 0}));
}

// The three checks overlap but are not nested. A name is a safe path without a slash. A tag is
// stricter on characters and length, yet accepts "." and "a/./b", which a path refuses.
TEST(ManifestChecks, SafePathsNamesTagsDigests) {
    struct Case {
        std::string text;
        // The expected verdicts of is_safe_path, is_safe_name and is_safe_tag, in this order in
        // each row.
        bool path, name, tag;
    };
    // Paths are refused for an empty, "." or ".." part between slashes, for a colon, backslash or
    // control character, and above 512 bytes. Dots inside a longer part are fine, so "..x/y.."
    // passes as a path; as a tag it fails, because there ".." is refused anywhere. The rows of 64
    // and 65 bytes mark the limit of a tag, those of 512 and 513 the limit of a path and a name.
    const Case cases[] = {
        {"a", true, true, true},
        {"data/maps/a b.bin", true, false, false},
        {"..x/y..", true, false, false},
        {"v1.2.3", true, true, true},
        {"release/v1_2-beta", true, false, true},
        {".", false, false, true},
        {"-", true, true, true},
        {"", false, false, false},
        {"/a", false, false, false},
        {"a/", false, false, false},
        {"a//b", false, false, false},
        {"a/./b", false, false, true},  // a tag only refuses ".." and "//"
        {"a/../b", false, false, false},
        {"a/..", false, false, false},
        {"./a", false, false, true},
        {".a/b./...", true, false, false},
        {"..", false, false, false},
        {"a..b", true, true, false},
        {"c:x", false, false, false},
        {"a\\b", false, false, false},
        {"a\x7f", false, false, false},
        {"a\xC2\x85", false, false, false},  // U+0085
        {"a\xC2\xA0", true, true, false},    // U+00A0 is no control
        {"ação", true, true, false},
        {"a b", true, true, false},
        {std::string(64, 'x'), true, true, true},
        {std::string(65, 'x'), true, true, false},
        {std::string(512, 'x'), true, true, false},
        {std::string(513, 'x'), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_path(c.text), c.path) << c.text;
        EXPECT_EQ(is_safe_name(c.text), c.name) << c.text;
        EXPECT_EQ(is_safe_tag(c.text), c.tag) << c.text;
    }
    EXPECT_TRUE(is_sha256(A));
    EXPECT_FALSE(is_sha256(std::string(64, 'A')));
    EXPECT_FALSE(is_sha256(std::string(63, 'a')));
    EXPECT_FALSE(is_sha256(std::string(65, 'a')));
    EXPECT_FALSE(is_sha256(std::string(63, 'a') + "g"));
    // All sixteen hex digits, four times over, so each of them is accepted in a text of the right
    // length.
    const std::string every_digit = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(is_sha256(every_digit));
    // The neighbours of each digit range, and bytes above ASCII, anywhere in the text.
    for (char bad : {'/', ':', '`', 'g', '@', 'A', 'F', ' ', '\0', '\x80', '\xb0', '\xe1', '\xff'}) {
        // The first and last positions, both sides of an eight-byte boundary, and one in the
        // middle. A check that looks at several bytes at a time has to find a single bad one at
        // each.
        for (size_t at : {0u, 7u, 8u, 33u, 63u}) {
            // A new copy each round, so exactly one byte is wrong and the length stays 64, even
            // for the zero byte. Of the high bytes, 0xb0 and 0xe1 would turn into '0' and 'a' if
            // the top bit were dropped.
            auto text = every_digit;
            text[at] = bad;
            EXPECT_FALSE(is_sha256(text)) << int(static_cast<unsigned char>(bad)) << " at " << at;
        }
    }
}

TEST(ManifestChecks, DigestAndRestKeepsSpacesInTheRest) {
    const std::string text = A + " 12 a name  with spaces ";  // the rest views into it
    // The first space ends the digest and the second ends the size. Whatever follows is left
    // untouched, including the doubled space and the one at the end, because names may contain
    // spaces.
    auto r = digest_and_rest(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->digest, (Digest{A, 12}));
    EXPECT_EQ(r->rest, "a name  with spaces ");
    // With the space after the size present, the rest is empty but not missing. This is why the
    // parse table has two messages: "invalid bundle name" for a line ending in a space, and
    // "missing name" for one without it. The text is a named variable because the result points
    // into it.
    const std::string bare = A + " 0 ";
    auto empty = digest_and_rest(bare);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->rest, "");
}

TEST(ManifestParse, MessagesStayShortForHugeLines) {
    // A broken site can serve one line of any length; the message quotes its start.
    const std::string line(1000000, 'x');
    // The text stops after the tag line. That is enough, because the tag is judged before the os
    // line is looked for.
    auto m = Manifest::parse(std::string(header) + "\n" + "tag " + line + "\n");
    ASSERT_FALSE(m.ok());
    // The quote holds the first 256 bytes, followed by the closing quotation mark, an ellipsis
    // character (the three escaped bytes) and the full length of the tag, not of the line with its
    // key word.
    EXPECT_EQ(m.error(), "invalid tag \"" + std::string(256, 'x') + "\"\xE2\x80\xA6 (1000000 bytes)");
}
