/*
 * Checks where the launcher finds its installation, how it reads the installed version and which
 * site and chat addresses it uses. The folder rules are tried twice: through `install_dir_for`
 * with a made-up executable folder, then through `install_dir`, which takes the folder of the
 * running program. Bad or absent input is expected to fall through to the next rule, to an empty
 * string or to the built-in value, not to raise an error. The folder tests work on process-wide
 * environment variables, so they set or unset both before asking.
 */
#include "paths.hpp"

#include <gtest/gtest.h>

#include "vlk_platform/path_text.hpp"
#include "vlk_platform/process.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace launcher;
using vorlix_testing::ScopedEnv;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;

TEST(InstallDir, FollowsTheRulesInOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> install_env;
        std::optional<std::string> local_app_data;
        const char* beside_exe;  // a file put beside the executable, or nullptr
        bool beside_is_folder;
        std::string want;  // "EXE" stands for the executable's folder
    };
    // The rules run from a non-empty VORLIX_INSTALL_DIR, taken as it is, to vorlix.exe or
    // version.txt beside the executable, then LOCALAPPDATA plus /Vorlix, then a Vorlix folder
    // beside the executable. LOCALAPPDATA is trimmed: " /local\t" gives /local/Vorlix, and " \t "
    // counts as unset.
    const std::vector<Case> cases = {
        {"variable wins, untrimmed", " /games/v ", "/local", "vorlix.exe", false, " /games/v "},
        {"empty variable is unset; game beside", "", "/local", "vorlix.exe", false, "EXE"},
        {"version.txt beside", std::nullopt, "/local", "version.txt", false, "EXE"},
        {"a folder named vorlix.exe counts", std::nullopt, "/local", "vorlix.exe", true, "EXE"},
        {"other files beside do not", std::nullopt, " /local\t", "launcher.exe", false, "/local/Vorlix"},
        {"LOCALAPPDATA of blanks", std::nullopt, " \t ", nullptr, false, "EXE/Vorlix"},
        {"LOCALAPPDATA of a user with accents", std::nullopt, "/Users/Jos\u00e9 \u00d1\u00fa\u00f1ez/AppData/Local",
         nullptr, false, "/Users/Jos\u00e9 \u00d1\u00fa\u00f1ez/AppData/Local/Vorlix"},
#ifndef _WIN32
        // Windows hands environment values over as UTF-16: they are always text.
        {"LOCALAPPDATA not UTF-8", std::nullopt, "/l\xFF", nullptr, false, "EXE/Vorlix"},
#endif
        {"nothing at all", std::nullopt, std::nullopt, nullptr, false, "EXE/Vorlix"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, or a vorlix.exe left by one case would decide the next.
        TempDir exe;
        ScopedEnv env;
        if (c.install_env) env.set("VORLIX_INSTALL_DIR", *c.install_env); else env.unset("VORLIX_INSTALL_DIR");
        if (c.local_app_data) env.set("LOCALAPPDATA", *c.local_app_data); else env.unset("LOCALAPPDATA");
        if (c.beside_exe) {
            if (c.beside_is_folder) fs::create_directory(exe / c.beside_exe); else write_file(exe / c.beside_exe, "");
        }
        std::string want = c.want;
        // "EXE/Vorlix" loses its first three characters and keeps "/Vorlix", which is added to the
        // temporary folder's UTF-8 path.
        if (want.starts_with("EXE")) want = vlk_platform::utf8_of(exe.path()) + want.substr(3);
        EXPECT_EQ(paths::install_dir_for(exe.path()), vlk_platform::path_from_utf8(want)) << c.name;
        EXPECT_FALSE(fs::exists(exe / "Vorlix")) << c.name << ": the folder is not created";
    }
}

TEST(InstallDir, UsesTheRunningExecutablesFolder) {
    ScopedEnv env;
    env.unset("VORLIX_INSTALL_DIR");
    env.unset("LOCALAPPDATA");
    const fs::path exe_folder = paths::exe_dir();
    EXPECT_TRUE(fs::exists(exe_folder / vlk_platform::current_exe()->filename()));
    EXPECT_EQ(paths::install_dir(), exe_folder / "Vorlix");
    env.set("VORLIX_INSTALL_DIR", "/somewhere");
    EXPECT_EQ(paths::install_dir(), fs::path("/somewhere"));
}

TEST(InstalledVersion, IsTheTrimmedFileOrEmpty) {
    TempDir t;
    EXPECT_EQ(paths::read_installed_version(t.path()), "");
    write_file(t / "version.txt", " \r\nv1.2\n\r\n");
    EXPECT_EQ(paths::read_installed_version(t.path()), "v1.2");
    write_file(t / "version.txt", "v1\xFF");
    EXPECT_EQ(paths::read_installed_version(t.path()), "");
    fs::remove(t / "version.txt");
    // A folder called version.txt cannot be read as a file, and that too gives the empty string.
    fs::create_directory(t / "version.txt");
    EXPECT_EQ(paths::read_installed_version(t.path()), "");
}

TEST(LoadLinks, ReadsTheConfigBesideTheExeAndTheFallbackInTheInstallation) {
    TempDir exe;
    TempDir install;
    // Nothing configured: the built-in values.
    auto links = paths::load_links(exe.path(), install.path());
    EXPECT_EQ(links.site, std::string(site::builtin_site));
    EXPECT_EQ(links.discord, std::string(site::builtin_discord));

    // A byte order mark, a comment line, blanks around the equals sign and CRLF endings are all
    // accepted, and none of them ends up in the values.
    write_file(exe / "launcher.cfg", "\xEF\xBB\xBF# my links\r\nsite = https://my.site/ \r\ndiscord=http://chat.example\r\n");
    links = paths::load_links(exe.path(), install.path());
    EXPECT_EQ(links.site, "https://my.site/");
    EXPECT_EQ(links.discord, "http://chat.example");
    // The slash that ends the site is not doubled in the joined address.
    EXPECT_EQ(site::version_url(*links.site), "https://my.site/downloads/latest.txt");

    // A file that is not UTF-8 counts as missing.
    write_file(exe / "launcher.cfg", "site=https://my.site\ndiscord=https://discord.gg/abc\n\xC0\xAF");
    links = paths::load_links(exe.path(), install.path());
    // The two valid lines ahead of the bad bytes are dropped too: the file is used whole or not at
    // all.
    EXPECT_EQ(links.site, std::string(site::builtin_site));
    EXPECT_EQ(links.discord, std::string(site::builtin_discord));

    // With a valid built-in address the fallback file is never the answer.
    write_file(install / "assets" / "update.cfg", "https://fallback.site\n");
    EXPECT_EQ(paths::load_links(exe.path(), install.path()).site, std::string(site::builtin_site));
}
