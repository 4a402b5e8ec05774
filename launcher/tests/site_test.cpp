/*
 * Tests the text handling and process starts behind the launcher's links: download addresses,
 * version tags, release notes, URL checks, the link settings and the opening of a browser or the
 * Discord app. The text tests are mostly tables of inputs and wanted results. Settings go from
 * parse_cfg through Links::resolve, which falls back to built-in values. Where a system tool has
 * to run, StandIns takes its place and the recorded call is compared, except in the last Windows
 * test, which runs the real reg.exe.
 */
#include "site.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vlk_platform/process.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/stand_in.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace launcher::site;
using vorlix_testing::ScopedEnv;
using vorlix_testing::TempDir;

TEST(SiteUrls, DropTrailingSlashesBeforeTheirPath) {
    for (const char* site : {"https://a.example", "https://a.example/", "https://a.example//"}) {
        EXPECT_EQ(version_url(site), "https://a.example/downloads/latest.txt") << site;
        EXPECT_EQ(notes_url(site), "https://a.example/downloads/notes.txt") << site;
        EXPECT_EQ(bundle_url(site, "1.0"), "https://a.example/downloads/vorlix-1.0-windows-x64.zip") << site;
        const Links links{std::string(site), std::nullopt};
        EXPECT_EQ(links.sign_up(), "https://a.example/sign_up");
        EXPECT_EQ(links.recover(), "https://a.example/recover");
    }
    // A slash in the tag would start a new path segment, so the file name takes a hyphen instead:
    // beta/2 becomes beta-2.
    EXPECT_EQ(bundle_url("https://s", "beta/2"), "https://s/downloads/vorlix-beta-2-windows-x64.zip");
    EXPECT_EQ(Links{}.sign_up(), std::nullopt);
    EXPECT_EQ(Links{}.recover(), std::nullopt);
}

TEST(SiteTexts, ValidTag) {
    for (const char* ok : {"v1.2.3", "beta/2", "a_b-c", "A", "x/y/z.1"}) EXPECT_TRUE(valid_tag(ok)) << ok;
    // 64 characters is the longest tag accepted; 65 is refused below.
    EXPECT_TRUE(valid_tag(std::string(64, 'a')));
    // Slashes and dots may stand inside a tag, but a slash at either end, a double slash or a
    // double dot is refused. Blanks are not trimmed here, so v1 with a line feed fails.
    for (const char* bad : {"", "/v1", "v1/", "a//b", "a..b", "v 1", " v1", "v1\n", "v1+2", "v\xC3\xA9"}) {
        EXPECT_FALSE(valid_tag(bad)) << bad;
    }
    EXPECT_FALSE(valid_tag(std::string(65, 'a')));
}

TEST(SiteTexts, IsNewerComparesTrimmedTagsWithoutOrder) {
    struct Case {
        const char* installed;
        const char* latest;
        bool newer;
    };
    // Versions are not ranked: a difference after trimming counts as newer, so installed 2.0 with
    // latest 1.0 gives true. An empty or blank latest text gives false.
    for (const Case& c : {Case{"1.0", " 1.0 ", false}, Case{"", "1.0", true}, Case{"1.0", "", false},
                          Case{"1.0", " \r\n", false}, Case{"2.0", "1.0", true}, Case{"1.0\n", "1.1", true},
                          Case{"v1", "V1", true}}) {
        EXPECT_EQ(is_newer(c.installed, c.latest), c.newer) << c.installed << " / " << c.latest;
    }
}

TEST(SiteTexts, SplitNotes) {
    struct Case {
        std::string text;
        std::optional<std::string> date;
        std::string body;
    };
    // The first line is the date when, once trimmed, it begins with four, two and two digits
    // joined by hyphens; a trailing x stays in the date. With a date, CRLF inside the body becomes
    // LF. Without one, the whole text is trimmed and its inner CRLF stays. An empty first line
    // means no date, so a date on the second line remains in the body.
    const std::vector<Case> cases = {
        {"2024-05-01 18:00\r\n\r\nFixed things.\n", "2024-05-01 18:00", "Fixed things."},
        {"Fixed things.", std::nullopt, "Fixed things."},
        {"", std::nullopt, ""},
        {"  2024-05-01  \nA\r\nB\n", "2024-05-01", "A\nB"},
        {"2024-05-01", "2024-05-01", ""},
        {"9999-99-99x\nbody", "9999-99-99x", "body"},  // the shape counts, not the calendar
        {"2024-5-01 \nbody", std::nullopt, "2024-5-01 \nbody"},
        {"\n 2024-05-01\nbody", std::nullopt, "2024-05-01\nbody"},
        {"Line one\r\nLine two\r\n", std::nullopt, "Line one\r\nLine two"},
    };
    for (const auto& c : cases) {
        const auto notes = split_notes(c.text);
        EXPECT_EQ(notes.date, c.date) << c.text;
        EXPECT_EQ(notes.body, c.body) << c.text;
    }
}

TEST(SiteTexts, PlainUrl) {
    EXPECT_EQ(plain_url("  https://a.example/x?y=1#z \t"), "https://a.example/x?y=1#z");
    EXPECT_EQ(plain_url("http://a.example"), "http://a.example");
    // Blanks around an address are trimmed, but a blank inside, a control character, a quote or a
    // character such as %, & or ^ refuses the whole address. Nothing is escaped or repaired, and
    // the scheme must be lower case.
    for (const char* bad : {"https://a.example/a%20b", "https://a b", "https://\xC3\xA9.example", "https://a/?x=1&y=2",
                            "ftp://a.example", "HTTPS://a.example", "https://a/\"", "https://a/'", "https://a/<",
                            "https://a/>", "https://a/^", "https://a/|", "https://a/\x7F", "https://a/\tb", ""}) {
        EXPECT_EQ(plain_url(bad), std::nullopt) << bad;
    }
    // An address must name a host.
    for (const char* hostless : {"https://", "https:///", "https:///downloads/latest.txt", "http://", "https://?x=1",
                                 "https://#top", "https://user@/", "https://:443/", "https://[]/"}) {
        EXPECT_EQ(plain_url(hostless), std::nullopt) << hostless;
    }
    for (const char* hosted : {"https://a:443/", "https://user@a/", "https://[::1]:8443/x", "https://127.0.0.1"}) {
        EXPECT_EQ(plain_url(hosted), hosted) << hosted;
    }
    // secure_site trims in the same way but takes https only. It keeps the trailing slash, which
    // the URL builders drop later.
    EXPECT_EQ(secure_site(" https://a.example/ "), "https://a.example/");
    EXPECT_EQ(secure_site("http://a.example"), std::nullopt);
}

TEST(SiteTexts, DiscordAppUrl) {
    struct Case {
        const char* link;
        std::optional<std::string> app;
    };
    for (const Case& c : {Case{"https://discord.gg/AbC-123/", "discord://-/invite/AbC-123"},
                          Case{" https://discord.com/invite/xyz// ", "discord://-/invite/xyz"},
                          Case{"https://discord.gg/a_b", std::nullopt}, Case{"https://discord.gg/ab?x", std::nullopt},
                          Case{"https://discord.gg/", std::nullopt}, Case{"https://discord.gg//", std::nullopt},
                          Case{"https://example.com/invite/abc", std::nullopt},
                          Case{"http://discord.gg/abc", std::nullopt}, Case{"HTTPS://DISCORD.GG/abc", std::nullopt}}) {
        EXPECT_EQ(discord_app_url(c.link), c.app) << c.link;
    }
}

TEST(Links, ParseCfgAndResolve) {
    const std::string builtin = "https://built.in";
    const std::string invite = "https://discord.gg/VorlixHub";
    struct Case {
        const char* name;
        std::string cfg;
        std::optional<std::string> site;
        std::optional<std::string> discord;
    };
    const std::vector<Case> cases = {
        {"blanks round '=' and value", "site =  https://my.site/ \r\n", "https://my.site/", invite},
        {"later http line replaces https", "site=https://a.site\nsite=http://b.site\n", builtin, invite},
        {"http site skipped, http invite taken", "site=http://a.site\ndiscord=http://chat.example/x", builtin,
         "http://chat.example/x"},
        {"comment, no '=', wrong case", "#site=https://c.site\nsite https://d.site\nSite=https://e.site\n", builtin,
         invite},
        {"indented comment", "   # site=https://c.site", builtin, invite},
        {"value holding '='", "site=https://a.site/?x=1", "https://a.site/?x=1", invite},
        {"refused later invite leaves it to the built-in", "discord=https://x.example/a\ndiscord=bad", builtin,
         invite},
        {"other keys ignored, last line without line feed", "foo=bar\n  discord = https://discord.gg/zz", builtin,
         "https://discord.gg/zz"},
        {"empty file", "", builtin, invite},
        {"site without a host", "site=https://\n", builtin, invite},
        {"site with an empty host before its path", "site=https:///\ndiscord=https:///x", builtin, invite},
    };
    for (const auto& c : cases) {
        // No fallback is passed, so a refused site can only give way to the built-in one.
        const Links links = Links::resolve(parse_cfg(c.cfg), builtin, invite, std::nullopt);
        EXPECT_EQ(links.site, c.site) << c.name;
        EXPECT_EQ(links.discord, c.discord) << c.name;
    }
}

TEST(Links, FallbackLineOnlyWithoutAValidBuiltInSite) {
    const std::string invite = "https://discord.gg/VorlixHub";
    const Links none{};
    EXPECT_EQ(Links::resolve(none, "https://built.in", invite, std::string_view("https://fallback")).site,
              "https://built.in");
    // The built-in site fails the https rule, so the fallback is used, trimmed and held to the
    // same rule.
    EXPECT_EQ(Links::resolve(none, "http://built.in", invite, std::string_view(" https://fallback ")).site,
              "https://fallback");
    EXPECT_EQ(Links::resolve(none, "", invite, std::string_view("http://fallback")).site, std::nullopt);
    EXPECT_EQ(Links::resolve(none, "", invite, std::nullopt).site, std::nullopt);
    EXPECT_EQ(Links::resolve(none, "", "not a link", std::nullopt).discord, std::nullopt);
}

TEST(Links, BuiltInValuesHaveTheirForm) {
    // Equality also rules out blanks around the constant, since secure_site returns trimmed text.
    // A refused built-in site would make Links::resolve turn to the fallback or to no site at all.
    EXPECT_EQ(secure_site(builtin_site), std::string(builtin_site));
    EXPECT_FALSE(builtin_site.ends_with("/"));
    EXPECT_EQ(plain_url(builtin_discord), std::string(builtin_discord));
    EXPECT_TRUE(discord_app_url(builtin_discord).has_value());
}

TEST(DiscordAppInstalled, AsksTheUserKeyThenTheMachineKey) {
    struct Case {
        const char* name;
        std::string behaviour;
        bool installed;
        std::string calls;
    };
    const std::string user = "query\nHKCU\\Software\\Classes\\discord\n--\n";
    const std::string machine = "query\nHKCR\\discord\n--\n";
    // Exit code 0 means the key exists and ends the search, so the first case expects a single
    // call. Exit code 1, or a kill by a signal, leads on to the machine key.
    const std::vector<Case> cases = {
        {"registered for the user", "exit 0\n", true, user},
#ifdef _WIN32
        {"registered for the machine only", "exit-if-arg 2 HKCU 1\nexit 0\n", true, user + machine},
#else
        {"registered for the machine only", "case \"$2\" in HKCU*) exit 1;; esac\nexit 0\n", true, user + machine},
        {"killed", "kill -9 $$\n", false, user + machine},
#endif
        {"not registered", "exit 1\n", false, user + machine},
    };
    for (const auto& c : cases) {
        vorlix_testing::StandIns tools;
        tools.add("reg", c.behaviour);
        EXPECT_EQ(discord_app_installed(), c.installed) << c.name;
        EXPECT_EQ(tools.calls(), c.calls) << c.name;
        // One line for each output stream: the answer lies in reg's exit code, so what it prints
        // must be discarded.
        const std::string null = vorlix_testing::StandIns::discarded;
        EXPECT_EQ(tools.streams("reg"), null + "\n" + null + "\n") << c.name;
    }
}

TEST(DiscordAppInstalled, NoRegToolMeansNotRegistered) {
    TempDir empty;
    vorlix_testing::StandIns tools;
    // The empty folder holds no reg, so the start itself fails, which must count as not
    // registered.
    vlk_platform::use_tool_folder(empty.path());
    EXPECT_FALSE(discord_app_installed());
}

TEST(OpenInBrowser, StartsTheDesktopsOpenerWithTheUrlAsOneArgument) {
#ifdef _WIN32
    const std::string opener = "rundll32";
    const std::string first = "url.dll,FileProtocolHandler\n";
#else
    const std::string opener = "xdg-open";
    const std::string first;
#endif
    vorlix_testing::StandIns tools;
    tools.add(opener);
    ScopedEnv env;
    env.set("VLK_T_INHERITED", "yes");
    // A shell would split or expand the blanks, quotes, backslashes, $HOME, backquotes and %PATH%.
    // Any such change on the way to the opener would show in the recorded call.
    const std::string url = "https://a.example/x?y=1;z=$HOME `id` * \"q\" a\\\\\"b %PATH%";
    ASSERT_TRUE(open_in_browser(url));
    const std::string want = first + url + "\n--\n";
    // The opener may write its record after open_in_browser has returned, so the test polls for up
    // to 20 seconds. The check after the loop shows what was recorded if time runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tools.calls() != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(tools.calls(), want);
    // The line feed put in front lets the first variable match as a whole line too.
    EXPECT_NE(("\n" + tools.environment(opener)).find("\nVLK_T_INHERITED=yes\n"), std::string::npos);
}

TEST(OpenInBrowser, WindowsStartsRundll32sUrlHandler) {
    const std::string url = "https://a.example/x?y=1;z=$HOME";
    // The platform is an argument, so both forms are checked on whichever system runs the test.
    const auto windows = url_opener(url, Opener::Windows);
    EXPECT_EQ(windows.program, vlk_platform::system_tool("rundll32"));
    EXPECT_EQ(windows.args, (std::vector<std::string>{"url.dll,FileProtocolHandler", url}));
    EXPECT_EQ(windows.out, vlk_platform::Output::Inherit);
    EXPECT_EQ(windows.err, vlk_platform::Output::Inherit);
    const auto desktop = url_opener(url, Opener::Desktop);
    EXPECT_EQ(desktop.program, "xdg-open");
    EXPECT_EQ(desktop.args, (std::vector<std::string>{url}));
}

TEST(OpenInBrowser, FalseWhenTheHandlerCannotStart) {
    TempDir empty;
    vorlix_testing::StandIns tools;
    // rundll32 is found through system_tool and xdg-open by its bare name, so the tool folder and
    // PATH both point to the empty folder.
    vlk_platform::use_tool_folder(empty.path());
    ScopedEnv env;
    env.set("PATH", empty.path().string());
    EXPECT_FALSE(open_in_browser("https://a.example"));
}

#ifdef _WIN32
// The system's own reg.exe, started by its full path in the system folder, asked
// about the registry this user really has.
TEST(DiscordAppInstalled, AsksTheSystemsRegistryThroughItsOwnReg) {
    const std::string reg = vlk_platform::system_tool("reg");
    std::string lower = reg;
    // tolower is undefined for a negative char, hence the cast to unsigned char first.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(fs::path(reg).is_absolute()) << reg;
    EXPECT_TRUE(lower.ends_with("\\system32\\reg.exe")) << reg;

    // A failed ASSERT leaves only this lambda, not the test, and it needs a function that returns
    // void.
    auto run_reg = [&](std::vector<std::string> args) {
        vlk_platform::Command c;
        c.program = reg;
        c.args = std::move(args);
        c.out = vlk_platform::Output::Discard;
        c.err = vlk_platform::Output::Discard;
        const auto done = vlk_platform::run_wait(c);
        ASSERT_TRUE(done.ok()) << done.error();
        ASSERT_EQ(done->code, 0);
    };
    const std::string key = "HKCU\\Software\\Classes\\discord";
    // The first answer is false only where neither the user key nor the machine key exists, so the
    // test needs an account and a machine without Discord registered.
    EXPECT_FALSE(discord_app_installed());
    // With /f, reg does not ask for confirmation, which would leave the test waiting.
    run_reg({"add", key, "/f"});
    EXPECT_TRUE(discord_app_installed());
    run_reg({"delete", key, "/f"});
    EXPECT_FALSE(discord_app_installed());
}
#endif
