/*
 * Checks the launcher's one stored choice, `close_on_play`, from text to value and from value to
 * file. Anything that cannot be read as a clear "false" gives the default, true, and a failed save
 * is silent, so a bad settings file cannot stop the launcher.
 */
#include "settings.hpp"

#include <gtest/gtest.h>

#include "vorlix_testing/temp_dir.hpp"

namespace fs = std::filesystem;
using launcher::Settings;
using vorlix_testing::TempDir;

TEST(Settings, ParseLetsTheLastCloseOnPlayLineWin) {
    struct Case {
        std::string text;
        bool close_on_play;
    };
    // Just "false", "no" and "0" in small letters turn the setting off. The key is case-sensitive
    // too, and the text is split at the first equals sign, so "false=x" is the value of that line
    // and means true.
    const std::vector<Case> cases = {
        {"", true},
        {"close_on_play=false\n", false},
        {"close_on_play = no \r\n", false},
        {"close_on_play=0", false},
        {"close_on_play=0\nclose_on_play=yes\n", true},
        {"close_on_play=false\nclose_on_play=\n", true},  // an empty value means true
        {"close_on_play=FALSE\n", true},
        {"close_on_play=No\n", true},
        {"Close_On_Play=false\n", true},
        {"close_on_play false\n", true},
        {"# close_on_play=false\n", true},
        {"  close_on_play=false=x\n", true},
        {"other=1\n close_on_play =\tfalse\t\nanother=2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Settings::parse(c.text).close_on_play, c.close_on_play) << c.text;
}

TEST(Settings, LoadGivesDefaultsForMissingOrNonUtf8Files) {
    TempDir t;
    EXPECT_TRUE(Settings::load(t.path()).close_on_play);
    vorlix_testing::write_file(t / "launcher-settings.txt", "close_on_play=false\n\xFF\n");
    // The first line alone would give false; the bad byte after it discards the whole file.
    EXPECT_TRUE(Settings::load(t.path()).close_on_play);
    vorlix_testing::write_file(t / "launcher-settings.txt", "close_on_play=false\r\n");
    EXPECT_FALSE(Settings::load(t.path()).close_on_play);
}

TEST(Settings, SaveWritesTheOneLineAndCreatesTheFolder) {
    TempDir t;
    const fs::path folder = t / "a" / "b";
    Settings{false}.save(folder);
    EXPECT_EQ(vorlix_testing::read_file(folder / "launcher-settings.txt"), "close_on_play=false\n");
    EXPECT_FALSE(Settings::load(folder).close_on_play);
    vorlix_testing::write_file(folder / "launcher-settings.txt", "close_on_play=false\nmore=lines that go\n");
    // Saving rewrites the file, it does not edit it: lines it does not know are lost.
    Settings{true}.save(folder);
    EXPECT_EQ(vorlix_testing::read_file(folder / "launcher-settings.txt"), "close_on_play=true\n");

    // Failures are silent: a file where the folder should be.
    vorlix_testing::write_file(t / "file", "x");
    Settings{false}.save(t / "file" / "sub");
    EXPECT_EQ(vorlix_testing::read_file(t / "file"), "x");
}
