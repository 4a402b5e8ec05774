// The window's state machine without a display: start-up, message handling,
// the worker starts, the main button and the link buttons.

#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "app.hpp"
#include "app_fixture.hpp"
#include "install.hpp"
#include "journal.hpp"
#include "selfupdate.hpp"
#include "settings.hpp"
#include "vorlix_testing/snapshot.hpp"

namespace {

using launcher::LauncherApp;
using launcher::Msg;
using launcher::Phase;
using launcher::Verified;
using launcher_test::site;
using launcher_test::Window;
using vlk_platform::err;
namespace keys = vlk_ui::keys;
namespace msg = launcher::msg;

// The window keeps its tone as two flags, status_error and status_ok. The tests fold them into one
// value so that a table row can state it. It is a different type from launcher::Tone, which say()
// takes and which is therefore written out in full below.
enum class Tone { Plain, Bad, Good };
// Both flags set at once is a broken state: the EXPECT records a failure, and the test goes on
// with Bad.
Tone tone(const LauncherApp& app) {
    EXPECT_FALSE(app.status_error && app.status_ok);
    return app.status_error ? Tone::Bad : app.status_ok ? Tone::Good : Tone::Plain;
}
// Resolves the button's text key through the English table, so expectations compare what an
// English user reads rather than key values.
std::string label(const LauncherApp& app) { return std::string(vlk_ui::en(app.main_button().key)); }

// The folder's files, without the lock file Windows keeps there.
std::map<std::string, std::string> files_of(const std::filesystem::path& folder) {
    // The snapshot maps each path to its content, so two folders are equal exactly when these maps
    // are. Erasing by key does nothing where the lock file is absent, so expectations need no case
    // for it.
    auto files = vorlix_testing::snapshot(folder);
    files.erase(std::string(vlk_platform::folder_lock_name));
    return files;
}

// One row of the table below: the folder at start, the messages sent, and the window expected
// afterwards. Rows are filled by position, so adding or moving a field means changing every row
// with it.
struct Sequence {
    // Also becomes part of the test's name once its other characters turn into underscores, so two
    // rows must still differ after that replacement.
    const char* name;
    // CTest shows each case by this rather than as a dump of its bytes.
    friend void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

    // False still allows a version.txt: a tag without an executable counts as no game, as the row
    // "no game installs at once" shows.
    bool game;                  // "vorlix.exe" present at start
    // Written as it stands, spaces and line ends included. With a game the fixture adds a newline
    // after it; without one an empty tag means that no version.txt is written at all.
    const char* installed_tag;  // version.txt
    std::vector<Msg> messages;  // sent by the workers, drained in one go
    Phase phase;
    std::string status;
    Tone tone;
    // Empty both when nothing runs and when the running step has no known length; the phase tells
    // the two apart.
    std::optional<float> progress;
    std::optional<std::string> latest;
    std::string button;
    bool enabled;
    // Empty where the messages must not cause any work. Set-up runs are filtered out before the
    // comparison, so a row does not mention them.
    std::vector<std::string> starts;  // worker starts after the check
};

// A check that finds another tag, or no game, starts the install while the queue is still being
// drained, and the messages behind it then act on that install. In "download progress", Checked
// 2.0 gives Working and "Downloading 2.0…", Status replaces that text, and Progress sets 0.5. A
// failed install ends in Outdated with UPDATE when there is no game, but in Offline with PLAY when
// an old one is still there.
std::vector<Sequence> sequences() {
    return {
        {"up to date", true, "1.2.0", {msg::Checked{std::string("1.2.0")}}, Phase::Ready,
         "Game up to date and ready!", Tone::Good, std::nullopt, "1.2.0", "PLAY", true, {}},
        {"tags compared trimmed", true, "  1.2.0 \r\n", {msg::Checked{std::string("1.2.0")}}, Phase::Ready,
         "Game up to date and ready!", Tone::Good, std::nullopt, "1.2.0", "PLAY", true, {}},
        {"newer release installs at once", true, "1.1.0", {msg::Checked{std::string("1.2.0")}}, Phase::Working,
         "Downloading 1.2.0…", Tone::Plain, std::nullopt, "1.2.0", "UPDATING…", false, {"install 1.2.0"}},
        {"no game installs at once", false, "1.2.0", {msg::Checked{std::string("1.2.0")}}, Phase::Working,
         "Downloading 1.2.0…", Tone::Plain, std::nullopt, "1.2.0", "UPDATING…", false, {"install 1.2.0"}},
        {"check failed with game", true, "1.2.0", {msg::Checked{err("request failed: timeout")}}, Phase::Offline,
         "No answer from the server; you can play the installed version (request failed: timeout)", Tone::Bad,
         std::nullopt, std::nullopt, "PLAY", true, {}},
        {"check failed without game", false, "", {msg::Checked{err("request failed: timeout")}}, Phase::Offline,
         "No answer from the server (request failed: timeout)", Tone::Bad, std::nullopt, std::nullopt, "UPDATE", true,
         {}},
        {"download progress", false, "",
         {msg::Checked{std::string("2.0")}, msg::Status{"Checking the release signature…", false},
          msg::Progress{0.5f}},
         Phase::Working, "Checking the release signature…", Tone::Plain, 0.5f, "2.0", "UPDATING…", false,
         {"install 2.0"}},
        {"indeterminate progress", false, "",
         {msg::Checked{std::string("2.0")}, msg::Progress{0.5f}, msg::Progress{std::nullopt}}, Phase::Working,
         "Downloading 2.0…", Tone::Plain, std::nullopt, "2.0", "UPDATING…", false, {"install 2.0"}},
        {"status flagged as error", false, "",
         {msg::Checked{std::string("2.0")}, msg::Status{"disk full", true}}, Phase::Working, "disk full", Tone::Bad,
         std::nullopt, "2.0", "UPDATING…", false, {"install 2.0"}},
        {"install failed, no game", false, "",
         {msg::Checked{std::string("2.0")}, msg::Progress{0.9f}, msg::Installed{err("digest mismatch")}},
         Phase::Outdated, "Update failed (digest mismatch)", Tone::Bad, std::nullopt, "2.0", "UPDATE", true,
         {"install 2.0"}},
        {"install failed, game kept", true, "1.0",
         {msg::Checked{std::string("2.0")}, msg::Installed{err("digest mismatch")}}, Phase::Offline,
         "Update failed (digest mismatch)", Tone::Bad, std::nullopt, "2.0", "PLAY", true, {"install 2.0"}},
        {"verify found nothing", true, "2.0",
         {msg::Checked{std::string("2.0")}, msg::Verified{Verified{1234, 0}}}, Phase::Ready,
         "Files checked (1,234), nothing to repair", Tone::Good, std::nullopt, "2.0", "PLAY", true, {}},
        {"verify repaired", true, "2.0", {msg::Checked{std::string("2.0")}, msg::Verified{Verified{1234, 2}}},
         Phase::Ready, "2 of 1,234 files repaired", Tone::Good, std::nullopt, "2.0", "PLAY", true, {}},
        {"verify failed", true, "2.0", {msg::Checked{std::string("2.0")}, msg::Verified{err("no manifest")}},
         Phase::Ready, "Verify failed (no manifest)", Tone::Bad, std::nullopt, "2.0", "PLAY", true, {}},
        {"notes change nothing else", true, "2.0",
         {msg::Checked{std::string("2.0")}, msg::Notes{"Fixes.", std::string("2024-05-01")}}, Phase::Ready,
         "Game up to date and ready!", Tone::Good, std::nullopt, "2.0", "PLAY", true, {}},
    };
}

class MessageSequence : public testing::TestWithParam<Sequence> {};

// Runs one row from a fresh folder: start the window, let the test play the workers, drain once,
// and compare everything the user would see as well as the workers started.
TEST_P(MessageSequence, EndsInTheExpectedState) {
    const Sequence& s = GetParam();
    Window w;
    // The site is set explicitly because the recorded check call carries it and is compared below.
    w.configure("site=" + std::string(site) + "\n");
    // Without a game the tag is written on its own, so a leftover version.txt beside a missing
    // executable is covered too.
    if (s.game) w.install_game(s.installed_tag);
    else if (*s.installed_tag) vorlix_testing::write_file(w.install_dir() / "version.txt", s.installed_tag);
    LauncherApp app = w.start();
    ASSERT_EQ(app.phase, Phase::Checking);
    EXPECT_EQ(app.status, "Checking for updates…");
    // Asserted rather than expected: the sender used below exists only because this check was
    // started, and reading an empty optional would be undefined.
    ASSERT_EQ(w.recorder.count("check " + std::string(site)), 1u);
    // Drops the start-up's own check and set-up, so that what is left at the end was caused by the
    // messages. The sender is a separate field and stays.
    w.recorder.calls.clear();
    // Everything goes through the check's sender, even what an install or a verify would send,
    // because no later worker has started yet. This works because the window handles messages by
    // their kind and does not ask who sent them.
    for (const Msg& m : s.messages) w.recorder.tx->send(m);
    app.drain();

    EXPECT_EQ(app.phase, s.phase);
    EXPECT_EQ(app.status, s.status);
    EXPECT_EQ(tone(app), s.tone);
    EXPECT_EQ(app.progress, s.progress);
    EXPECT_EQ(app.latest, s.latest);
    EXPECT_EQ(label(app), s.button);
    EXPECT_EQ(app.main_button().enabled, s.enabled);
    std::vector<std::string> starts;
    // Keeps the order of the starts, so a row could also state a sequence of them.
    for (const auto& c : w.recorder.calls) {
        if (c != "set_up") starts.push_back(c);
    }
    EXPECT_EQ(starts, s.starts);
}

// GoogleTest allows only letters, digits and underscores in such names, so "install failed, no
// game" becomes "install_failed__no_game".
INSTANTIATE_TEST_SUITE_P(Drain, MessageSequence, testing::ValuesIn(sequences()),
                         [](const testing::TestParamInfo<Sequence>& info) {
                             std::string n = info.param.name;
                             for (char& c : n) {
                                 // The cast matters: isalnum is undefined for a negative char,
                                 // which bytes outside ASCII are where char is signed.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return n;
                         });

TEST(LauncherApp, StartUpReadsTheFoldersAndStartsCheckAndSetUp) {
    Window w;
    w.configure("site=https://site.test\ndiscord=https://discord.gg/abc\n");
    w.install_game("1.0");
    // Saved before the window starts, so close_on_play being false below shows that the file was
    // read.
    launcher::Settings{false}.save(w.install_dir());
    LauncherApp app = w.start();
    EXPECT_EQ(app.install_dir, w.install_dir());
    // The fixture wrote "1.0" and a newline; the window keeps the trimmed tag, which is what gets
    // compared with the release's.
    EXPECT_EQ(app.installed, "1.0");
    EXPECT_TRUE(app.game_present);
    EXPECT_FALSE(app.close_on_play);
    EXPECT_EQ(app.links.site, "https://site.test");
    EXPECT_EQ(app.links.discord, "https://discord.gg/abc");
    ASSERT_TRUE(app.background.has_value());
    // The size comes from the picture the launcher decoded, since the replaced upload returns a
    // handle and no measurements.
    EXPECT_EQ(app.background->width, 1024.0f);
    EXPECT_EQ(app.background->height, 572.0f);
    // The fixture's spawn runs each body on the spot, so the recorded order is the order in which
    // the window starts its work. With real threads the two would overlap.
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"check https://site.test", "set_up"}));
    EXPECT_TRUE(app.status.size() > 0 && app.notes.empty() && !app.latest && !app.released && !app.progress);
}

TEST(LauncherApp, WithoutGameNoSetUpAndABadPictureUploadLeavesNoBackground) {
    Window w;
    // The effects are changed before the window is made because the upload happens during make();
    // start() would build its own set and ignore the change.
    auto effects = launcher_test::effects_for(w.recorder);
    effects.upload_texture = [](const unsigned char*, int, int) { return std::optional<ImTextureID>(); };
    LauncherApp app = LauncherApp::make(w.context(), effects, {w.exe_dir(), w.install_dir()});
    EXPECT_FALSE(app.background.has_value());
    EXPECT_EQ(w.recorder.count("set_up"), 0u);
}

TEST(LauncherApp, WithoutSiteTheWindowIsOfflineAndUpdateRepeatsTheRefusal) {
    Window w;
    LauncherApp app = w.start();
    // Start-up may already have recorded work; clearing it lets the last line prove that neither
    // start_check nor the button started anything.
    w.recorder.calls.clear();
    app.links.site.reset();
    app.start_check();
    EXPECT_EQ(app.phase, Phase::Offline);
    EXPECT_EQ(app.status, "Update server not configured");
    EXPECT_EQ(tone(app), Tone::Bad);
    EXPECT_EQ(label(app), "UPDATE");
    EXPECT_TRUE(app.main_button().enabled);
    // Overwrites the refusal first. Without this the next two expectations would hold even if the
    // button did nothing.
    app.say("something else", launcher::Tone::Good);
    app.press_main();
    EXPECT_EQ(app.status, "Update server not configured");
    EXPECT_EQ(tone(app), Tone::Bad);
    EXPECT_TRUE(w.recorder.calls.empty());
}

TEST(LauncherApp, UpdateAfterAFailedInstallRepeatsTheInstallWithoutACheck) {
    Window w;
    LauncherApp app = w.start();
    w.recorder.tx->send(msg::Checked{std::string("2.0")});
    app.drain();
    // Sent after a separate drain, so the sender is by now the one handed to the install, as it
    // would be in a real run.
    w.recorder.tx->send(msg::Installed{err("broken")});
    app.drain();
    ASSERT_EQ(app.phase, Phase::Outdated);
    w.recorder.calls.clear();
    // The failed install left the release's tag in the window, so the button can install 2.0
    // directly. Only "install 2.0" may be recorded; a "check" before it would fail the comparison.
    app.press_main();
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"install 2.0"}));
    EXPECT_EQ(app.phase, Phase::Working);
    EXPECT_FALSE(app.progress.has_value());
}

TEST(LauncherApp, InstalledRereadsTheGameAndRunsTheSetUp) {
    Window w;
    LauncherApp app = w.start();
    w.recorder.tx->send(msg::Checked{std::string("2.0")});
    app.drain();
    w.recorder.tx->send(msg::Progress{0.7f});
    // The files have to be in place before Installed is drained: the window takes the tag and the
    // presence of the game from the folder when it handles that message.
    w.install_game("2.0");
    w.recorder.tx->send(msg::Installed{std::string("2.0")});
    // Cleared after sending but before draining, so the list holds just what handling Installed
    // causes. The earlier install start is gone from it, and the set-up remains.
    w.recorder.calls.clear();
    app.drain();
    EXPECT_EQ(app.phase, Phase::Ready);
    EXPECT_EQ(app.installed, "2.0");
    EXPECT_TRUE(app.game_present);
    EXPECT_FALSE(app.progress.has_value());
    EXPECT_EQ(app.status, "Game up to date and ready!");
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"set_up"}));
}

TEST(LauncherApp, VerifyIsRefusedBeforeACheckAndOnAnOutdatedGame) {
    Window w;
    w.install_game("1.0");
    LauncherApp app = w.start();
    // A failed check leaves latest empty, so there is no release to verify against and the first
    // refusal applies. The phase must stay Offline: a refused verify is not work.
    w.recorder.tx->send(msg::Checked{err("offline")});
    app.drain();
    app.start_verify();
    EXPECT_EQ(app.status, "Check for updates before verifying the files");
    EXPECT_EQ(app.phase, Phase::Offline);

    // From here the test sets the window's fields by hand to reach each condition in turn:
    // installed 1.0 against latest 2.0, then equal tags with the game missing, then equal tags
    // with the game there.
    app.latest = "2.0";  // a check found another release
    app.start_verify();
    EXPECT_EQ(app.status, "Update the game before verifying the files");
    EXPECT_EQ(tone(app), Tone::Bad);
    EXPECT_EQ(app.phase, Phase::Offline);

    app.latest = "1.0";
    // Equal tags are not enough. With the executable gone the verify is refused with the same text
    // as for an outdated game.
    app.game_present = false;
    app.start_verify();
    EXPECT_EQ(app.status, "Update the game before verifying the files");

    app.game_present = true;
    w.recorder.calls.clear();
    // A value left over from earlier work. The verify must clear it, or the bar would start at 30
    // percent for a job that has not reported anything yet.
    app.progress = 0.3f;
    app.start_verify();
    EXPECT_EQ(app.phase, Phase::Working);
    EXPECT_FALSE(app.progress.has_value());
    EXPECT_EQ(app.status, "Update the game before verifying the files");  // the verify reports its own steps
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"verify 1.0"}));
}

TEST(LauncherApp, VerifiedRereadsTheGameSoAMissingExecutableDisablesPlay) {
    Window w;
    w.install_game("1.0");
    LauncherApp app = w.start();
    w.recorder.tx->send(msg::Checked{std::string("1.0")});
    app.drain();
    app.start_verify();
    // Stands for the executable disappearing while the files are being checked. The window still
    // believes in the game at this point and learns of the loss when it handles Verified.
    std::filesystem::remove(w.install_dir() / "vorlix.exe");
    w.recorder.tx->send(msg::Verified{Verified{3, 0}});
    app.drain();
    EXPECT_EQ(app.phase, Phase::Ready);
    // The button keeps its PLAY text since the release is the current one, but it is disabled.
    // Pressing it must do nothing even when called directly, past the drawing code that would
    // block the click.
    EXPECT_EQ(label(app), "PLAY");
    EXPECT_FALSE(app.main_button().enabled);
    w.recorder.calls.clear();
    app.press_main();
    EXPECT_TRUE(w.recorder.calls.empty());
}

TEST(LauncherApp, PlayLaunchesAndClosesOrReports) {
    struct Case {
        bool close_on_play;
        std::optional<std::string> launch_error;
        bool closes;
        std::string status;
        Tone tone;
    };
    // A successful start with close_on_play set asks to close and leaves the status alone; without
    // it the window stays and says so. The third row has close_on_play set as well, yet a failed
    // start must keep the window open, or the user would not see the reason.
    for (const Case& c : {Case{true, std::nullopt, true, "Game up to date and ready!", Tone::Good},
                          Case{false, std::nullopt, false, "Game started", Tone::Good},
                          Case{true, "Could not start \"vorlix.exe\": denied", false,
                               "Could not start \"vorlix.exe\": denied", Tone::Bad}}) {
        Window w;
        w.install_game("1.0");
        // The replaced launch_game reads this field when it is called, so it takes effect for the
        // press further down.
        w.recorder.launch_error = c.launch_error;
        LauncherApp app = w.start();
        app.close_on_play = c.close_on_play;
        w.recorder.tx->send(msg::Checked{std::string("1.0")});
        app.drain();
        app.press_main();
        EXPECT_EQ(w.recorder.count("launch"), 1u);
        EXPECT_EQ(app.close_requested, c.closes);
        EXPECT_EQ(app.status, c.status);
        EXPECT_EQ(tone(app), c.tone);
        // A failed start is not a failed update: the phase stays Ready, so the user can press PLAY
        // again.
        EXPECT_EQ(app.phase, Phase::Ready);
    }
}

TEST(LauncherApp, LinkButtonsOpenAndReportOnlyWhenIdle) {
    Window w;
    LauncherApp app = w.start();
    // Ends the start-up check with a failure. That leaves the window idle in Offline, where a link
    // button may write its own status.
    w.recorder.tx->send(msg::Checked{err("x")});
    app.drain();

    app.open_link("https://site.test/sign_up", keys::opening_account_creation, false);
    EXPECT_EQ(app.status, "Opening account creation…");
    EXPECT_EQ(tone(app), Tone::Plain);

    // From here each attempt to open something fails; the recorder still notes the call before it
    // returns the result.
    w.recorder.open_ok = false;
    app.open_link("https://site.test/recover", keys::opening_password_reset, false);
    EXPECT_EQ(app.status, "Could not open the browser: https://site.test/recover");
    EXPECT_EQ(tone(app), Tone::Bad);

    // The community link goes to the desktop app when it can take it; a failure
    // names the web link.
    w.recorder.discord_app = true;
    w.recorder.calls.clear();
    app.open_link("https://discord.gg/abc", keys::opening_discord, true);
    // Exactly one attempt: when the desktop app's link fails, the window reports it and does not
    // try the web link in turn.
    ASSERT_EQ(w.recorder.calls.size(), 1u);
    EXPECT_EQ(w.recorder.calls[0], "open " + launcher::site::discord_app_url("https://discord.gg/abc").value());
    EXPECT_EQ(app.status, "Could not open the browser: https://discord.gg/abc");

    w.recorder.discord_app = false;
    w.recorder.open_ok = true;
    w.recorder.calls.clear();
    app.open_link("https://discord.gg/abc", keys::opening_discord, true);
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"open https://discord.gg/abc"}));
    EXPECT_EQ(app.status, "Opening Discord…");

    // While work runs, the status line belongs to the worker. The link is still opened, hence the
    // count of two since the last clear, but "Unpacking" must not be overwritten.
    app.phase = Phase::Working;
    app.say("Unpacking", launcher::Tone::Plain);
    app.open_link("https://discord.gg/abc", keys::opening_discord, true);
    EXPECT_EQ(app.status, "Unpacking");
    EXPECT_EQ(w.recorder.count("open"), 2u);
}

TEST(LauncherApp, ALauncherStartedWhileAnotherStartsUpLeavesTheFolderToIt) {
    Window w;
    w.install_game("1.0");
    // What a start-up removes, were it allowed to: the backup of a replaced launcher copy.
    vorlix_testing::write_file(w.install_dir() / "launcher.exe", "the launcher copy");
    vorlix_testing::write_file(w.install_dir() / "launcher.exe.vorlix-old", "a replaced launcher");

    // The first one uploads its picture after its recovery and before its clean-up
    // and set-up: the second one starts right there.
    launcher_test::Recorder second_calls;
    // An optional because the second window is made inside the first one's upload callback, and so
    // before the first one's make() has returned.
    std::optional<LauncherApp> second;
    std::map<std::string, std::string> before, after;
    auto effects = launcher_test::effects_for(w.recorder);
    effects.upload_texture = [&](const unsigned char*, int, int) {
        // The window may upload more than once; only the first call starts the second launcher. A
        // repeat would replace it and take the snapshots at a later moment.
        if (!second) {
            before = vorlix_testing::snapshot(w.install_dir());
            // Uses plain effects with a recorder of its own, so its upload does not come back into
            // this callback and its calls are counted apart from the first one's.
            second.emplace(LauncherApp::make(w.context(), launcher_test::effects_for(second_calls),
                                             {w.exe_dir(), w.install_dir()}));
            after = vorlix_testing::snapshot(w.install_dir());
        }
        return std::optional<ImTextureID>(reinterpret_cast<ImTextureID>(std::uintptr_t{1}));
    };
    LauncherApp first = LauncherApp::make(w.context(), effects, {w.exe_dir(), w.install_dir()});
    // The checks below dereference it, so the test stops here if no upload took place.
    ASSERT_TRUE(second.has_value());

    // The second one wrote nothing and started no set-up, but checks: a check only reads.
    EXPECT_EQ(after, before);
    // Being kept out does not stop the check, so the window still shows Checking and can tell the
    // user what is installed.
    EXPECT_TRUE(second->other_launcher);
    EXPECT_EQ(second->phase, Phase::Checking);
    EXPECT_EQ(second_calls.count("check "), 1u);
    EXPECT_EQ(second_calls.count("set_up"), 0u);
    // The first one did all of it.
    EXPECT_FALSE(first.other_launcher);
    EXPECT_EQ(w.recorder.count("check "), 1u);
    EXPECT_EQ(w.recorder.count("set_up"), 1u);
    EXPECT_FALSE(std::filesystem::exists(w.install_dir() / "launcher.exe.vorlix-old"));

    // On an up-to-date folder the second one is as ready to play as the first.
    second_calls.tx->send(msg::Checked{std::string("1.0")});
    // The first launcher's set-up ran to its end inside make(), so the folder is free again.
    // Draining is where the second one notices: other_launcher is true before this call and false
    // after it.
    second->drain();
    EXPECT_EQ(second->phase, Phase::Ready);
    EXPECT_EQ(second->status, "Game up to date and ready!");
    EXPECT_FALSE(second->other_launcher);
    second->press_main();
    EXPECT_EQ(second_calls.count("launch"), 1u);
}

TEST(LauncherApp, TheSetUpKeepsTheFolderUntilItEnds) {
    Window w;
    w.install_game("1.0");
    // The first one's threads wait until the test lets them run.
    std::vector<std::function<void()>> waiting;
    auto effects = launcher_test::effects_for(w.recorder);
    // Bodies are stored rather than run, which holds the first launcher in the middle of its
    // start-up for as long as the test likes.
    effects.spawn = [&](std::function<void()> body) { waiting.push_back(std::move(body)); };
    LauncherApp first = LauncherApp::make(w.context(), effects, {w.exe_dir(), w.install_dir()});
    first.drain();
    ASSERT_EQ(waiting.size(), 2u);  // the check and the set-up

    launcher_test::Recorder second_calls;
    LauncherApp second =
        LauncherApp::make(w.context(), launcher_test::effects_for(second_calls), {w.exe_dir(), w.install_dir()});
    EXPECT_TRUE(second.other_launcher);
    EXPECT_EQ(second_calls.count("set_up"), 0u);
    second_calls.tx->send(msg::Checked{std::string("1.0")});
    second.drain();
    EXPECT_TRUE(second.other_launcher);  // the set-up still runs
    // The other launcher's set-up does not hide the result of the check: the tags match, so the
    // window offers PLAY even though it cannot start the game yet.
    EXPECT_EQ(second.phase, Phase::Ready);
    EXPECT_EQ(label(second), "PLAY");

    // PLAY during the other one's set-up waits for it, saying so, and then starts the game.
    second.close_on_play = false;
    second.press_main();
    EXPECT_EQ(second_calls.count("launch"), 0u);
    EXPECT_EQ(second.status, launcher::texts::waiting_to_play);
    EXPECT_EQ(tone(second), Tone::Plain);
    // A further frame while the folder is still held must neither start the game nor give up the
    // wait.
    second.drain();
    EXPECT_EQ(second_calls.count("launch"), 0u);

    // Running the bodies is only half of a thread's end; clearing the list also destroys the
    // closures and with them whatever they hold by value.
    for (auto& body : waiting) body();
    waiting.clear();  // the set-up thread ends
    second.drain();
    EXPECT_FALSE(second.other_launcher);
    EXPECT_EQ(second.phase, Phase::Ready);
    EXPECT_EQ(second_calls.count("launch"), 1u);
    EXPECT_EQ(second.status, "Game started");
    // The remembered press is used up by the start. One more frame must not start the game a
    // second time.
    second.drain();
    EXPECT_EQ(second_calls.count("launch"), 1u);
}

// PLAY pressed while another launcher holds the folder, which then ends in the
// middle of an install's swap (killed, or crashed): the waiting window
// finishes or undoes what it left, as a start-up does, and starts the game on
// the folder as recovered; where that fails it says why the game did not start.
TEST(LauncherApp, PlayWaitingForALauncherThatDiesMidSwapRecoversThenStarts) {
    // Where the other launcher stopped: before the journal's "committed" line, after it, or with a
    // journal that the recovery refuses.
    enum class Cut { BeforeCommit, AfterCommit, Unreadable };
    struct Case {
        const char* name;
        std::optional<std::string> checked;  // the waiting window's check; none: no answer
        Cut cut;
        bool close_on_play;
        Phase phase;
        std::string status;
        Tone tone;
        std::string button;
        std::vector<std::string> calls;  // after the other one let go, the recovery included
    };
    // The order matters: the folder is put right first, then the game starts, and the set-up comes
    // last.
    const std::vector<std::string> started = {"recover", "launch", "set_up"};
    const Case cases[] = {
        {"offline", std::nullopt, Cut::BeforeCommit, false, Phase::Offline, "Game started", Tone::Good, "PLAY",
         started},
        {"online", std::string("1.0"), Cut::BeforeCommit, false, Phase::Ready, "Game started", Tone::Good, "PLAY",
         started},
        // The check's 1.0 is no longer what the folder holds: no UPDATE back to it.
        {"online, cut after the commit", std::string("1.0"), Cut::AfterCommit, false, Phase::Offline, "Game started",
         Tone::Good, "PLAY", started},
        {"closing when the game starts", std::nullopt, Cut::BeforeCommit, true, Phase::Offline, "Finishing",
         Tone::Plain, "PLAY", {"recover", "launch"}},
        {"the swap cannot be finished", std::nullopt, Cut::Unreadable, false, Phase::Offline,
         "Game not started (could not finish the interrupted update: ", Tone::Bad, "UPDATE", {"recover"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.configure("site=" + std::string(site) + "\n");
        w.install_game("1.0");
        const auto dir = w.install_dir();
        vorlix_testing::write_file(dir / "data/a.txt", "old a");
        // Taken while 1.0 is complete. For a swap cut before its commit this is also the expected
        // end, since the recovery has to undo everything written below.
        auto expected = files_of(dir);

        // Holds the folder as another launcher would. The result has two layers, the attempt
        // itself and whether the lock was obtained, so both are tested.
        auto holder = vlk_platform::FolderLock::try_take(dir);
        ASSERT_TRUE(holder && *holder);
        LauncherApp app = w.start();
        ASSERT_TRUE(app.other_launcher);
        // The window is kept out of the folder but still started its check, which is where this
        // sender comes from.
        w.recorder.tx->send(c.checked ? msg::Checked{*c.checked} : msg::Checked{err("request failed: timeout")});
        app.drain();
        ASSERT_EQ(label(app), "PLAY");
        app.close_on_play = c.close_on_play;
        app.press_main();
        ASSERT_EQ(app.status, launcher::texts::waiting_to_play);

        // The holder's install of 2.0 has put the game and one file in place, its
        // stage and bundle still there, and ends before or after its commit.
        vorlix_testing::write_file(dir / ".vorlix-update.zip", "the bundle");
        vorlix_testing::write_file(dir / ".vorlix-update/vorlix.exe", "game 2.0");
        vorlix_testing::write_file(dir / ".vorlix-update/data/a.txt", "new a");
        // The old game is kept as a backup under its own name with a suffix, and data/a.txt is
        // moved to one in the same way. These backups are what an undo puts back.
        vorlix_testing::write_file(dir / "vorlix.exe.vorlix-old", "#!/bin/sh\n");
        vorlix_testing::write_file(dir / "vorlix.exe", "game 2.0");
        std::filesystem::rename(dir / "data/a.txt", dir / "data/a.txt.vorlix-old");
        vorlix_testing::write_file(dir / "data/a.txt", "new a");
        std::string journal = "vorlix-swap 1\ntag 2.0\nversion changes\ngame-replace vorlix.exe\nreplace data/a.txt\n";
        // The "committed" line turns the recovery's direction round: the new files stay, and the
        // backups, stage and bundle go. So version.txt and the expected folder both change to 2.0.
        if (c.cut == Cut::AfterCommit) {
            journal += "committed\n";
            vorlix_testing::write_file(dir / "version.txt", "2.0");
            expected = {
                {"data", "<folder>"}, {"data/a.txt", "new a"}, {"version.txt", "2.0"}, {"vorlix.exe", "game 2.0"}};
        }
        // A target that leads out of the folder makes the journal unusable, so the recovery has to
        // fail with a reason instead of touching anything by that path.
        if (c.cut == Cut::Unreadable) journal = "vorlix-swap 1\nreplace ../outside\n";
        vorlix_testing::write_file(dir / ".vorlix-swap", journal);
        // The journal is already there, but the holder has not let go. The window must keep
        // waiting and leave the half-swapped game alone.
        app.drain();
        EXPECT_EQ(w.recorder.count("launch"), 0u);
        w.recorder.calls.clear();
        // Empties the inner optional, which releases the lock as the end of the other process
        // would.
        holder->reset();

        // This frame finds the folder free with a swap left in it, so the pending PLAY turns into
        // a recovery first. The replaced effect only records it, which lets the test look at the
        // window in between.
        app.drain();
        EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"recover"}));
        EXPECT_EQ(app.phase, Phase::Working);
        EXPECT_EQ(app.status, "Finishing or undoing an interrupted update\u2026");
        // Runs the real recovery on the folder and reports through the window's own sender,
        // standing in for the thread that would have done it.
        launcher::recovery_worker(dir, *w.recorder.tx);
        // Two frames, with the calls compared after both, so a game started once in each would
        // show up as a second "launch".
        app.drain();
        app.drain();
        EXPECT_EQ(w.recorder.calls, c.calls);
        EXPECT_EQ(app.close_requested, c.close_on_play);
        EXPECT_EQ(app.phase, c.phase);
        // Compared by its beginning because the failure carries a reason in brackets after the
        // fixed part; "Finishing" likewise matches the text shown during the recovery, which stays
        // when the window closes.
        EXPECT_TRUE(app.status.starts_with(c.status)) << app.status;
        EXPECT_EQ(tone(app), c.tone);
        EXPECT_EQ(label(app), c.button);
        EXPECT_FALSE(app.other_launcher);
        if (c.cut != Cut::Unreadable) {
            EXPECT_EQ(files_of(dir), expected);
        }
    }
}

TEST(LauncherApp, AWindowKeptOutByAnotherLauncherShowsWhatItInstalled) {
    struct Case {
        const char* name;
        bool other_installs;  // the other launcher's install succeeds
        std::string installed;
        Phase phase;
        std::string status;
        std::vector<std::string> calls;  // the window's own starts after the other one let go
    };
    for (const Case& c : {Case{"the other one installs", true, "2.0", Phase::Ready, "Game up to date and ready!", {}},
                          Case{"the other one fails", false, "1.0", Phase::Working, "Downloading 2.0…",
                               {"check " + std::string(site), "install 2.0"}}}) {
        SCOPED_TRACE(c.name);
        Window w;
        w.configure("site=" + std::string(site) + "\n");
        w.install_game("1.0");
        LauncherApp first = w.start();
        // A copy, because the recorder's sender is replaced once the install starts. Any copy
        // reaches the same window.
        auto first_tx = *w.recorder.tx;
        first_tx.send(msg::Checked{std::string("2.0")});
        first.drain();
        ASSERT_EQ(first.phase, Phase::Working);  // installing: it holds the folder
        // Leftovers that a launcher free to use the folder would clean up, and a download in
        // progress. The second window must leave all three as they are, which the snapshot checks.
        vorlix_testing::write_file(w.install_dir() / "launcher.exe", "the launcher copy");
        vorlix_testing::write_file(w.install_dir() / "launcher.exe.vorlix-old", "a replaced launcher");
        vorlix_testing::write_file(w.install_dir() / ".vorlix-update.zip", "the first one's download");
        const auto before = vorlix_testing::snapshot(w.install_dir());

        launcher_test::Recorder second_calls;
        LauncherApp second =
            LauncherApp::make(w.context(), launcher_test::effects_for(second_calls), {w.exe_dir(), w.install_dir()});
        EXPECT_TRUE(second.other_launcher);
        EXPECT_EQ(second.phase, Phase::Checking);
        second_calls.tx->send(msg::Checked{std::string("2.0")});
        second.drain();
        // The install the check calls for is the other one's to do; so is the game.
        EXPECT_EQ(second.phase, Phase::Outdated);
        EXPECT_EQ(second.status, launcher::texts::other_launcher);
        EXPECT_EQ(tone(second), Tone::Bad);
        // Pressing UPDATE must not start an install beside the running one. The window repeats its
        // message, and the list still holds just the check.
        second.press_main();
        second.drain();
        EXPECT_EQ(second.status, launcher::texts::other_launcher);
        EXPECT_EQ(second_calls.calls, (std::vector<std::string>{"check " + std::string(site)}));
        EXPECT_EQ(vorlix_testing::snapshot(w.install_dir()), before);

        // The first one ends, its download removed as every install's end does, and
        // lets go of the folder; the second one's next frame shows it.
        std::filesystem::remove(w.install_dir() / ".vorlix-update.zip");
        if (c.other_installs) w.install_game("2.0");
        // Whether it succeeds or fails, the end of the install is what makes the first launcher
        // let go of the folder, when it drains this message.
        first_tx.send(c.other_installs ? msg::Installed{std::string("2.0")} : msg::Installed{err("broken")});
        first.drain();
        second_calls.calls.clear();
        second.drain();
        // Reached when the other install failed. After a success the folder already holds the 2.0
        // the second window knows of, so it becomes Ready with no new check; one would be recorded
        // and break the comparison of the calls.
        if (second.phase == Phase::Checking) {  // a fresh check, which finds 2.0 still due
            second_calls.tx->send(msg::Checked{std::string("2.0")});
            second.drain();
        }
        EXPECT_FALSE(second.other_launcher);
        EXPECT_EQ(second.installed, c.installed);
        EXPECT_EQ(second.phase, c.phase);
        EXPECT_EQ(second.status, c.status);
        // For the failed case this is a check followed by "install 2.0": once the folder is free,
        // the second window takes over the update without being asked.
        EXPECT_EQ(second_calls.calls, c.calls);
        if (c.other_installs) {
            EXPECT_EQ(label(second), "PLAY");
            second.press_main();
            EXPECT_EQ(second_calls.calls, (std::vector<std::string>{"launch"}));
        }
    }
}

// The recovery runs as the window's work, not before its first frame: the
// window shows it with a moving bar, closing waits for it, and the check and the
// set-up start once it has ended.
TEST(LauncherApp, StartUpFinishesASwapCutShortAsWork) {
    Window w;
    w.configure("site=https://site.test\n");
    w.install_game("1.0");
    // Cut short between the two renames of a replaced file, before the commit.
    vorlix_testing::write_file(w.install_dir() / "data/a.txt.vorlix-old", "old a");
    vorlix_testing::write_file(w.install_dir() / "data/a.txt.vorlix-new", "new a");
    vorlix_testing::write_file(w.install_dir() / ".vorlix-swap",
                               "vorlix-swap 1\ntag 2.0\nversion changes\nreplace data/a.txt\n");
    LauncherApp app = w.start();
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"recover"}));
    // The recovery is only recorded here, so the journal still being there shows that start-up did
    // not do the work itself before returning.
    EXPECT_TRUE(std::filesystem::exists(w.install_dir() / ".vorlix-swap"));
    EXPECT_EQ(app.phase, Phase::Working);
    EXPECT_EQ(app.status, "Finishing or undoing an interrupted update\u2026");
    EXPECT_EQ(tone(app), Tone::Plain);
    EXPECT_FALSE(app.progress.has_value());  // the indeterminate sweep
    EXPECT_EQ(label(app), "UPDATING\u2026");
    // The executable is on disk, but the folder may be a mix of two releases. Until the recovery
    // ends the window treats the game as missing, which keeps PLAY away.
    EXPECT_FALSE(app.game_present);

    launcher::recovery_worker(w.install_dir(), *w.recorder.tx);
    // Handling the recovery's result rereads the folder and then starts the check and the set-up,
    // in the order compared below.
    app.drain();
    EXPECT_EQ(vorlix_testing::read_file(w.install_dir() / "data/a.txt"), "old a");
    EXPECT_FALSE(std::filesystem::exists(w.install_dir() / "data/a.txt.vorlix-new"));
    EXPECT_FALSE(std::filesystem::exists(w.install_dir() / ".vorlix-swap"));
    EXPECT_TRUE(app.game_present);
    EXPECT_EQ(app.installed, "1.0");
    EXPECT_EQ(app.phase, Phase::Checking);
    EXPECT_EQ(w.recorder.calls, (std::vector<std::string>{"recover", "check https://site.test", "set_up"}));

    // A journal that cannot be finished: no PLAY on a folder that may hold two
    // releases, no check, no set-up; UPDATE is the way on.
    Window broken;
    broken.install_game("1.0");
    vorlix_testing::write_file(broken.install_dir() / ".vorlix-swap", "vorlix-swap 1\nreplace ../outside\n");
    LauncherApp stuck = broken.start();
    launcher::recovery_worker(broken.install_dir(), *broken.recorder.tx);
    stuck.drain();
    EXPECT_EQ(stuck.phase, Phase::Offline);
    EXPECT_EQ(tone(stuck), Tone::Bad);
    EXPECT_TRUE(stuck.status.starts_with("could not finish the interrupted update: ")) << stuck.status;
    EXPECT_FALSE(stuck.game_present);
    EXPECT_EQ(label(stuck), "UPDATE");
    EXPECT_EQ(broken.recorder.calls, (std::vector<std::string>{"recover"}));

    // Closing while the recovery runs closes once it has ended, starting nothing.
    Window closed;
    closed.install_game("1.0");
    // A leftover bundle without any journal is enough to start a recovery.
    vorlix_testing::write_file(closed.install_dir() / ".vorlix-update.zip", "a bundle cut short");
    LauncherApp closing = closed.start();
    // The refusal is remembered: the window says that it will close later, and the same question
    // gets a yes once the recovery has ended.
    EXPECT_FALSE(closing.request_close());
    EXPECT_EQ(closing.status, "Finishing the update before closing\u2026");
    launcher::recovery_worker(closed.install_dir(), *closed.recorder.tx);
    closing.drain();
    EXPECT_FALSE(std::filesystem::exists(closed.install_dir() / ".vorlix-update.zip"));
    EXPECT_TRUE(closing.request_close());
    // No check and no set-up after the recovery, since new work would keep a closing window open.
    EXPECT_EQ(closed.recorder.calls, (std::vector<std::string>{"recover"}));
}

// A launcher copy's update journals the swap of the copy with the removal of
// its "did not finish" record. Cut short before its commit it is undone: the
// old launcher goes back and the record stays true. Only then may the start-up
// remove launcher backups, also when the recovery itself was cut short.
TEST(LauncherApp, StartUpUndoesALauncherUpdateCutShortBeforeItsCommit) {
    struct Case {
        const char* name;
        const char* copy;    // "launcher.exe"; none when null
        const char* backup;  // "launcher.exe.vorlix-old"
        const char* fresh;   // "launcher.exe.vorlix-new"
    };
    // Three moments of the same swap, all of which must end in the same folder. In the third one
    // the old launcher is already back and its backup gone, so the recovery has to accept a target
    // with nothing left to undo.
    for (const Case& c : {Case{"cut between the two renames", nullptr, "old launcher", "new launcher"},
                          Case{"cut after the new launcher is in place", "new launcher", "old launcher", nullptr},
                          Case{"the recovery cut after moving the old one back", "old launcher", nullptr, nullptr}}) {
        SCOPED_TRACE(c.name);
        Window w;
        w.install_game("1.0");
        const auto dir = w.install_dir();
        const std::string unfinished = std::string(launcher::launcher_update_unfinished) + "\n";
        // The record is present in every case because its removal belongs to the same swap, which
        // did not reach its commit.
        vorlix_testing::write_file(dir / "launcher-update.error", unfinished);
        if (c.copy) vorlix_testing::write_file(dir / "launcher.exe", c.copy);
        if (c.backup) vorlix_testing::write_file(dir / "launcher.exe.vorlix-old", c.backup);
        if (c.fresh) vorlix_testing::write_file(dir / "launcher.exe.vorlix-new", c.fresh);
        // Rendered by the launcher's own journal type rather than typed out, so the text follows
        // that format.
        launcher::Journal journal;
        journal.targets = {{"launcher.exe", launcher::Journal::Method::Replace},
                           {"launcher-update.error", launcher::Journal::Method::Remove}};
        vorlix_testing::write_file(dir / ".vorlix-swap", journal.render());

        LauncherApp app = w.start();
        ASSERT_EQ(w.recorder.calls, (std::vector<std::string>{"recover"}));
        launcher::recovery_worker(dir, *w.recorder.tx);
        app.drain();
        // Neither a ".vorlix-old" nor a ".vorlix-new" file, nor the journal, may be left; and the
        // record must be there with its text unchanged.
        const std::map<std::string, std::string> expected = {
            {"launcher-update.error", unfinished}, {"launcher.exe", "old launcher"},
            {"version.txt", "1.0\n"}, {"vorlix.exe", "#!/bin/sh\n"}};
        EXPECT_EQ(files_of(dir), expected);

        // Online, the update still owed is done again.
        w.recorder.tx->send(msg::Checked{std::string("1.0")});
        app.drain();
        EXPECT_EQ(app.phase, Phase::Ready);
        EXPECT_EQ(w.recorder.count("resume_launcher 1.0"), 1u);
    }
}

TEST(LauncherApp, AnOwedLauncherUpdateIsResumedWhenTheGameIsUpToDate) {
    // An update that did not finish is owed; one that failed with a reason of its own is not
    // retried here; the empty string stands for no record, and no file is written for it.
    for (const char* record : {"the launcher update did not finish\n", "download failed: timeout\n", ""}) {
        SCOPED_TRACE(record);
        Window w;
        w.install_game("1.0");
        if (*record) vorlix_testing::write_file(w.install_dir() / "launcher-update.error", record);
        LauncherApp app = w.start();
        w.recorder.tx->send(msg::Checked{std::string("1.0")});
        app.drain();
        EXPECT_EQ(app.phase, Phase::Ready);
        const bool owed = std::string_view(record).starts_with("the launcher update");
        EXPECT_EQ(w.recorder.count("resume_launcher 1.0"), owed ? 1u : 0u);
    }
}

TEST(LauncherApp, ACheckThatThrowsStillEndsTheChecking) {
    Window w;
    w.configure("site=https://site.test\n");
    auto effects = launcher_test::effects_for(w.recorder);
    effects.check = [](std::string, launcher::Sender tx) {
        // The return type has to be spelled out: a body that only throws would be deduced as
        // returning void and would not fit what the worker expects.
        auto fails = []() -> vlk_platform::Result<std::string> { throw std::runtime_error("out of sockets"); };
        // Runs the real worker with both of its requests replaced. It must turn the exception into
        // a Checked message carrying the text; without one the window would stay in Checking for
        // good.
        launcher::check_worker_with({fails, fails}, tx);
    };
    LauncherApp app = LauncherApp::make(w.context(), effects, {w.exe_dir(), w.install_dir()});
    // The worker has already run and its message is queued, but the state changes only when the
    // window drains.
    EXPECT_EQ(app.phase, Phase::Checking);
    app.drain();
    EXPECT_EQ(app.phase, Phase::Offline);
    EXPECT_EQ(app.status, "No answer from the server (out of sockets)");
    EXPECT_EQ(tone(app), Tone::Bad);
    EXPECT_EQ(label(app), "UPDATE");
}

// Collects what reaches the logger.
class LogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Hands the first event from the worker's thread to the test, which waits on the future.
    std::promise<std::string> first;

private:
    // The base class calls this with its mutex held, so taken_ needs no lock of its own.
    void sink_it_(const spdlog::details::log_msg& m) override {
        // A promise can be set once, and a second set_value would throw; later events are dropped.
        if (taken_) return;
        taken_ = true;
        // Built from pointer and size because the payload is a view that need not end in a null
        // character.
        first.set_value(std::string(spdlog::level::to_string_view(m.level).data()) + ": " +
                        std::string(m.payload.data(), m.payload.size()));
    }
    void flush_() override {}
    bool taken_ = false;
};

TEST(LauncherApp, AWorkerThatThrowsIsLoggedNotPrinted) {
    auto sink = std::make_shared<LogSink>();
    auto said = sink->first.get_future();
    auto log = launcher::worker_log();
    EXPECT_EQ(log->name(), launcher::worker_log_name);
    EXPECT_TRUE(log->sinks().empty());  // nothing receives these events unless someone asks
    // Added before the worker starts, because the logger's list of sinks is not guarded against a
    // thread that is logging at the same time.
    log->sinks().push_back(sink);
    testing::internal::CaptureStderr();
    // The real spawn runs the body on a thread, where an exception that escapes would end the
    // whole process. It has to be caught there and logged.
    launcher::real_effects().spawn([] { throw std::runtime_error("disk gone"); });
    // Bounded, so a lost event fails the test instead of hanging it; a normal run returns as soon
    // as the event arrives.
    const bool arrived = said.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Ends the capture before the assertion, which returns from the test on failure and would
    // otherwise leave stderr redirected.
    const std::string printed = testing::internal::GetCapturedStderr();
    // The sink stays: the worker may still be on its way out of the logger.
    ASSERT_TRUE(arrived);
    EXPECT_EQ(said.get(), "error: worker failed: disk gone");
    EXPECT_EQ(printed, "");
}

// The version is spelled out, so raising the launcher's version means changing this line as well.
TEST(LauncherApp, VersionLabel) { EXPECT_EQ(launcher::launcher_version_label(), "Launcher v0.17.5"); }

}  // namespace
