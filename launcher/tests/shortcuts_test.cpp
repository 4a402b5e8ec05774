/*
 * Tests how the launcher learns a version from text, from an executable on disk and from itself,
 * and how it deletes old backups. The scan tests write a fake executable to a temporary folder,
 * with the version held between launcher_marker_prefix and a NUL. Unreadable or malformed input
 * must give an empty optional.
 */
#include "shortcuts.hpp"

#include <gtest/gtest.h>

#include "vorlix_testing/temp_dir.hpp"

namespace fs = std::filesystem;
using launcher::shortcuts::installed_launcher_version;
using launcher::shortcuts::parse_version;
using launcher::shortcuts::Version;
using vorlix_testing::TempDir;

namespace {
// The closing NUL is added as a char, so it counts in the string's length and reaches the file.
std::string marker(std::string_view version) {
    return std::string(vlk_platform::launcher_marker_prefix) + std::string(version) + '\0';
}
}  // namespace

TEST(ParseVersion, ThreePartsOfDigits) {
    struct Case {
        std::string text;
        std::optional<Version> want;
    };
    // Each part must fit 64 unsigned bits: 18446744073709551615 is the largest value, and one more
    // is refused instead of wrapping to 0. Leading zeros are dropped, so 1.02.3 equals 1.2.3.
    const std::vector<Case> cases = {
        {"0.17.5", Version{0, 17, 5}},
        {"1.02.3", Version{1, 2, 3}},
        {"00.0.000", Version{0, 0, 0}},
        {"18446744073709551615.0.1", Version{18446744073709551615ull, 0, 1}},
        {"18446744073709551616.0.1", std::nullopt},
        {"", std::nullopt},
        {"1.2", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.0x3", std::nullopt},
        {"\xD9\xA1.2.3", std::nullopt},  // a non-ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

TEST(InstalledLauncherVersion, ScansTheWholeFile) {
    TempDir t;
    EXPECT_EQ(installed_launcher_version(t / "missing"), std::nullopt);
    EXPECT_EQ(installed_launcher_version(t.path()), std::nullopt);  // a folder cannot be read

    // The bare prefix of a reader's search pattern, a long text without a NUL, then the marker.
    std::string exe(200000, '\x90');
    exe += std::string(vlk_platform::launcher_marker_prefix) + '\0' + "MZ";
    // No NUL follows these 40 letters, so the text after this prefix runs straight into the real
    // marker. A scan that skipped on to the next NUL would miss 1.02.3.
    exe += std::string(vlk_platform::launcher_marker_prefix) + std::string(40, 'x');
    exe += marker("1.02.3");
    exe += std::string(5000, '\0');
    vorlix_testing::write_file(t / "launcher.exe", exe);
    EXPECT_EQ(installed_launcher_version(t / "launcher.exe"), (Version{1, 2, 3}));

    // The marker is complete, but 0.17 has only two parts, so it is refused.
    vorlix_testing::write_file(t / "other.exe", std::string(1000, 'x') + marker("0.17"));
    EXPECT_EQ(installed_launcher_version(t / "other.exe"), std::nullopt);
}

TEST(RunningLauncherVersion, IsThisLaunchersOwn) {
    // The expected numbers are written out, so they must change together with the launcher's own
    // version.
    EXPECT_EQ(launcher::running_launcher_version(), (Version{0, 17, 5}));
}

TEST(CleanOldLaunchers, DeletesOnlyTheBackupInEachFolder) {
    TempDir a;
    TempDir b;
    for (const TempDir* d : {&a, &b}) {
        vorlix_testing::write_file(d->path() / "launcher.exe.vorlix-old", "old");
        vorlix_testing::write_file(d->path() / "launcher.exe", "current");
        vorlix_testing::write_file(d->path() / "vorlix.exe.vorlix-old", "game backup");
    }
    // The missing folder in the middle must not stop the work on the one after it.
    launcher::clean_old_launchers({a.path(), a / "no such folder", b.path()});
    for (const TempDir* d : {&a, &b}) {
        EXPECT_FALSE(fs::exists(d->path() / "launcher.exe.vorlix-old"));
        EXPECT_TRUE(fs::exists(d->path() / "launcher.exe"));
        EXPECT_TRUE(fs::exists(d->path() / "vorlix.exe.vorlix-old"));
    }
    launcher::clean_old_launchers({a.path()});  // nothing left to delete: no complaint
}
