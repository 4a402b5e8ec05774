/*
 * Checks the search for a version marker inside arbitrary bytes, and the ordering of the versions
 * it yields. The scanner finds a fixed prefix, takes the text up to the next NUL within 32 bytes
 * and passes it to a parser supplied by the caller. The tests supply a small digit parser and
 * build their input with a helper that adds the prefix and the closing NUL.
 */
#include "vlk_platform/marker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vlk_platform::launcher_marker_prefix;
using vlk_platform::scan_launcher_marker;
using vlk_platform::Version;

namespace {

// A permissive rule for the scanner's tests: three dot-separated runs of digits.
std::optional<Version> digits(std::string_view text) {
    // n counts the dots and is also the index of the part being filled; any tells whether that
    // part has a digit yet, so "1..2" and "1.2." are both refused.
    std::uint64_t parts[3] = {0, 0, 0};
    int n = 0;
    bool any = false;
    for (char c : text) {
        if (c == '.') {
            // A third dot returns here, before n = 3 could index past the array.
            if (!any || ++n > 2) return std::nullopt;
            any = false;
        } else if (c >= '0' && c <= '9') {
            parts[n] = parts[n] * 10 + static_cast<std::uint64_t>(c - '0');
            any = true;
        } else {
            return std::nullopt;
        }
    }
    if (n != 2 || !any) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

// The closing NUL is part of the marker: without it the scanner has no end for the version text.
std::string marker(std::string_view version) {
    return std::string(launcher_marker_prefix) + std::string(version) + '\0';
}

// Built from the view with its length, so the leading NUL is kept.
const std::string P(launcher_marker_prefix);

}  // namespace

TEST(LauncherMarker, PrefixIsTheNulAndTwentyFourCharacters) {
    EXPECT_EQ(launcher_marker_prefix.size(), 25u);
    EXPECT_EQ(launcher_marker_prefix[0], '\0');
    EXPECT_EQ(launcher_marker_prefix.substr(1), "VORLIX-LAUNCHER-VERSION:");
    // 25 bytes of prefix, 6 of version and the closing NUL make 32.
    EXPECT_EQ(marker("0.17.5").size(), 32u);
}

TEST(LauncherMarker, ScansForTheFirstAcceptableOccurrence) {
    // Holds 30 bytes despite its name. Adding "0" makes 31, so the NUL is the 32nd byte and is
    // still found, and the patch number reads 30; adding "00" pushes the NUL to the 33rd.
    const std::string thirty_one = "1.2.00000000000000000000000003";  // 30 bytes
    ASSERT_EQ((thirty_one + "0").size(), 31u);
    struct Case {
        const char* name;
        std::string data;
        std::optional<Version> want;
    };
    // After a refused occurrence the search must resume close behind it. In the "rejected window"
    // case the text "x" is ended by the very NUL that opens the next marker, so skipping past that
    // NUL would lose 4.5.6.
    const std::vector<Case> cases = {
        {"in the middle", std::string(1000, 'x') + marker("0.17.5") + std::string(1000, '\xFF'), Version{0, 17, 5}},
        {"at the very start", marker("1.2.3"), Version{1, 2, 3}},
        {"no NUL within 32 bytes, later marker", P + std::string(40, '1') + marker("2.0.1"), Version{2, 0, 1}},
        {"prefix followed by a NUL, later marker", P + '\0' + "junk" + marker("3.4.5"), Version{3, 4, 5}},
        {"version text of 31 bytes, NUL 32nd", "ab" + P + thirty_one + "0" + '\0', Version{1, 2, 30}},
        {"NUL only as the 33rd byte", P + thirty_one + "00" + '\0', std::nullopt},
        {"invalid version, then a valid one", marker("1.2") + marker("1.2.3.4") + marker("7.8.9"), Version{7, 8, 9}},
        {"version text not UTF-8", marker("1.2.3\xFF"), std::nullopt},
        {"several markers: the first wins", marker("1.0.0") + marker("2.0.0"), Version{1, 0, 0}},
        {"a valid marker inside a rejected window", P + "x" + marker("4.5.6"), Version{4, 5, 6}},
        {"prefix at the very end", "data" + P, std::nullopt},
        {"prefix with a few bytes and no NUL", P + "1.2.3", std::nullopt},
        {"no prefix at all", "VORLIX-LAUNCHER-VERSION:1.2.3" + std::string(1, '\0'), std::nullopt},
        {"empty data", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_launcher_marker(c.data, digits), c.want) << c.name;
}

TEST(LauncherMarker, ParserDecidesWhatIsAVersion) {
    // Refuses everything, so a well-formed marker yielding nothing shows that the scanner applies
    // no version rule of its own.
    const auto none = [](std::string_view) -> std::optional<Version> { return std::nullopt; };
    EXPECT_EQ(scan_launcher_marker(marker("1.2.3"), none), std::nullopt);
}

TEST(Version, OrdersMajorThenMinorThenPatch) {
    EXPECT_LT((Version{0, 17, 4}), (Version{0, 17, 5}));
    EXPECT_LT((Version{0, 99, 99}), (Version{1, 0, 0}));
    EXPECT_LT((Version{1, 1, 99}), (Version{1, 2, 0}));
    EXPECT_EQ((Version{1, 2, 3}), (Version{1, 2, 3}));
}
