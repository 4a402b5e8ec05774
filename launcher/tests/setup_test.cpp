#include "selfupdate.hpp"
#include "shortcuts.hpp"

#include <vlk_platform/path_text.hpp>
#include <vlk_platform/process.hpp>
#include <vorlix_testing/scoped_env.hpp>
#include <vorlix_testing/stand_in.hpp>
#include <vorlix_testing/temp_dir.hpp>
#include <vorlix_testing/os_text.hpp>

#include "launcher_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

namespace launcher::shortcuts {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using vorlix_testing::os_text;
using vorlix_testing::OsError;
using vorlix_testing::read_file;
using vorlix_testing::ScopedEnv;
using vorlix_testing::StandIns;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;

using launcher::test_files::launcher_bytes;

// The file's identity on its volume: the same for every name of one file.
std::uint64_t file_id(const fs::path& p) {
#ifdef _WIN32
    // Access 0 asks for the file's details alone, and full sharing lets the call work while others
    // have the file open. The backup flag is what allows a folder to be opened this way.
    const HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    // The handle is tested first, so an invalid one is not queried; `info` is zeroed and the id is
    // then 0, next to the failed expectation.
    const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_TRUE(ok) << p;
    // Windows gives the 64-bit index in two halves, which are joined here.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
#else
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
#endif
}

// A PowerShell stand-in that makes both links, in the desktop folder it is handed
// or else the system's.
#ifdef _WIN32
const std::string makes_links = "touch %VORLIX_LNK_DESKTOP%\\%VORLIX_LNK_LAUNCHER_NAME%\n"
                                "touch %VORLIX_LNK_DESKTOP%\\%VORLIX_LNK_GAME_NAME%\n";
#else
// The shell's ":-" falls back to XDG_DESKTOP_DIR when the variable is unset or empty, and ": >"
// creates an empty file. The real script would write links; for these tests it is enough that
// files with the right names appear.
const std::string makes_links = "d=${VORLIX_LNK_DESKTOP:-$XDG_DESKTOP_DIR}\n"
                                ": > \"$d/$VORLIX_LNK_LAUNCHER_NAME\" && : > \"$d/$VORLIX_LNK_GAME_NAME\"\n";
#endif

// The full call log after a single start, one argument to a line, with the script as one argument.
// Comparing the whole log with it therefore also shows that there was no second start.
const std::string powershell_args =
    "-NoProfile\n-NonInteractive\n-ExecutionPolicy\nBypass\n-Command\n" + std::string(shortcut_script) + "\n--\n";

// An installed game in "game", the running launcher in "run", a desktop folder and
// a PowerShell stand-in that makes the shortcuts unless told otherwise.
class PostInstall : public ::testing::Test {
public:
    // Public because the `arrange` functions further down reach these members through a
    // `PostInstall&`, which protected access would not allow from a test's derived class. `dir`
    // comes first since the paths are built from it.
    TempDir dir;
    fs::path game = dir / "game";
    fs::path copy = game / "launcher.exe";
    fs::path running = dir / "run" / "launcher.exe";
    fs::path desktop = dir / "desktop";
    StandIns tools;

    void SetUp() override {
        // Without this file `set_up` stops at once and says that the game is not installed.
        write_file(game / "vorlix.exe", "game");
        fs::create_directories(desktop);
        tools.add("powershell", makes_links);
    }
    // Passes the temporary desktop unless a test names another, so that shortcuts do not land on
    // the real one.
    std::optional<std::string> run(Version v, std::optional<fs::path> desk = std::nullopt) {
        return set_up(game, running, v, desk ? desk : desktop);
    }
    // Holds the chosen launcher's path and a newline, which is why the expected values end in one.
    std::string recorded() { return read_file(game / "launcher.path"); }
    void expect_no_temporary() { EXPECT_FALSE(fs::exists(game / "launcher.exe.vorlix-tmp")); }
};

TEST_F(PostInstall, CopiesTheRunningLauncherUnlessTheCopyIsAsNew) {
    struct Case {
        const char* name;
        std::optional<std::string> copy_bytes;  // absent: no copy
        std::optional<std::string> running_bytes;  // absent: the running file cannot be read
        Version running_version;
        bool copied;
        fs::path recorded;  // "copy" or "running"
        std::optional<std::string> error_start;
    };
    const std::string run_bytes = launcher_bytes("0.17.5", "running");
    // The running launcher is copied when the copy is missing, has no marker or is strictly older
    // than the running version. At 0.17.5 against 0.17.5 the copy stays. An unknown running
    // version, 0.0.0, still replaces a copy without a marker but not one marked 0.0.1.
    const std::vector<Case> cases = {
        {"no copy yet", std::nullopt, run_bytes, {0, 17, 5}, true, "copy", std::nullopt},
        {"copy at the same version", launcher_bytes("0.17.5", "old"), run_bytes, {0, 17, 5}, false, "copy",
         std::nullopt},
        {"copy newer than the running launcher", launcher_bytes("0.17.5", "old"), run_bytes, {0, 17, 4}, false,
         "copy", std::nullopt},
        {"copy older", launcher_bytes("0.17.4", "old"), run_bytes, {0, 17, 5}, true, "copy", std::nullopt},
        {"copy older by major", launcher_bytes("0.99.99", "old"), run_bytes, {1, 0, 0}, true, "copy", std::nullopt},
        {"copy without a marker", launcher_bytes(std::nullopt, "old"), run_bytes, {0, 0, 0}, true, "copy",
         std::nullopt},
        {"running version unknown (0.0.0)", launcher_bytes("0.0.1", "old"), run_bytes, {0, 0, 0}, false, "copy",
         std::nullopt},
        {"copy fails, an older copy stays", launcher_bytes("0.17.4", "old"), std::nullopt, {0, 17, 5}, false, "copy",
         "launcher não atualizado: "},
        {"copy fails, no copy", std::nullopt, std::nullopt, {0, 17, 5}, false, "running",
         "não foi possível copiar o launcher: "},
    };
    // The cases share one game folder. The first leaves shortcuts.done behind, so PowerShell is
    // not started in the later ones and an error there comes from the copy step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(copy);
        // With no running file the copy step has nothing to read, which is how the two failing
        // cases are made.
        fs::remove(running);
        if (c.copy_bytes) write_file(copy, *c.copy_bytes);
        if (c.running_bytes) write_file(running, *c.running_bytes);

        const auto error = run(c.running_version);

        if (c.error_start) {
            ASSERT_TRUE(error.has_value());
            EXPECT_THAT(*error, StartsWith(*c.error_start));
            EXPECT_GT(error->size(), c.error_start->size()) << "the system's error text follows";
        } else {
            EXPECT_EQ(error, std::nullopt);
        }
        if (c.copied) {
            EXPECT_EQ(read_file(copy), *c.running_bytes);
        } else if (c.copy_bytes) {
            EXPECT_EQ(read_file(copy), *c.copy_bytes);
        } else {
            EXPECT_FALSE(fs::exists(copy));
        }
        // The copy is recorded whenever there is one, even an older one that could not be updated.
        // The running launcher is recorded just when no copy exists.
        EXPECT_EQ(recorded(), (c.recorded == "copy" ? copy : running).string() + "\n");
        expect_no_temporary();
    }
}

TEST_F(PostInstall, AFolderInTheCopysPlaceIsReportedAndTheRunningLauncherRecorded) {
    write_file(running, launcher_bytes("0.17.5"));
    // The inner folder keeps the place from being taken by a rename and shows afterwards that
    // nothing was deleted.
    fs::create_directories(copy / "in the way");
    const auto error = run({0, 17, 5});
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(*error, StartsWith("não foi possível copiar o launcher: "));
    EXPECT_TRUE(fs::is_directory(copy / "in the way"));
    // A folder does not count as a copy that could be started, so the record names the running
    // launcher.
    EXPECT_EQ(recorded(), running.string() + "\n");
    expect_no_temporary();
    EXPECT_EQ(read_file(game / "shortcuts.done"), "1\n") << "the shortcuts are made all the same";
}

TEST_F(PostInstall, TheCopyIsWrittenUnderATemporaryNameAndRenamedIntoPlace) {
    const std::string old_bytes = launcher_bytes("0.1.0", "old");
    write_file(copy, old_bytes);
    const fs::path reader = dir / "reader.exe";
    // Both names lead to one file. Writing through `copy` would change what `reader` shows, while
    // a rename gives `copy` a new file and leaves the old one to `reader`.
    fs::create_hard_link(copy, reader);  // stands for a program that has the old copy open
    write_file(running, launcher_bytes("0.17.5"));
    ASSERT_EQ(run({0, 17, 5}), std::nullopt);
    // A copy written in place would have changed the old file under its reader.
    EXPECT_EQ(read_file(reader), old_bytes);
    EXPECT_EQ(read_file(copy), read_file(running));
    expect_no_temporary();
}

TEST_F(PostInstall, NeverCopiesTheRunningLauncherOntoItself) {
    // Started from the copy itself: spelt the same, or through another folder
    // name. Its marker is unreadable, so only the sameness keeps it from a copy.
    write_file(copy, launcher_bytes(std::nullopt, "self"));
    // The second path differs as text but leads to the same file, so comparing spellings would not
    // be enough.
    std::vector<fs::path> selves = {copy, game / "." / "launcher.exe"};
#ifndef _WIN32  // Wine makes no symbolic links
    // A link to the game folder gives a third spelling, with a different parent folder, for the
    // same file.
    fs::create_directory_symlink(game, dir / "alias");
    selves.push_back(dir / "alias" / "launcher.exe");
#endif
    for (const fs::path& self : selves) {
        SCOPED_TRACE(self.string());
        const auto before = file_id(copy);
        EXPECT_EQ(set_up(game, self, {0, 17, 5}, desktop), std::nullopt);
        // Equal bytes would not prove much, as copying a file onto itself keeps them. A copy made
        // under a temporary name and renamed would have brought a new identity.
        EXPECT_EQ(file_id(copy), before);
        EXPECT_EQ(read_file(copy), launcher_bytes(std::nullopt, "self"));
        // The path is recorded as the launcher was started, not in a cleaned-up form.
        EXPECT_EQ(recorded(), self.string() + "\n");
        expect_no_temporary();
    }
}

TEST_F(PostInstall, PowerShellGetsTheScriptTheVariablesAndNoConsole) {
    write_file(running, launcher_bytes("0.17.5"));
    ScopedEnv env;
    // A variable of the test's own, to show that the child's environment is added to and not
    // replaced.
    env.set("VLK_T_INHERITED", "yes");

    ASSERT_EQ(run({0, 17, 5}), std::nullopt);

    // Pins the length of the script, so any edit that changes its size has to be made here as
    // well.
    EXPECT_EQ(shortcut_script.size(), 723u);
    EXPECT_EQ(tools.calls(), powershell_args);
    const std::string child_env = tools.environment("powershell");
    std::vector<std::string> lnk;
    std::istringstream lines(child_env);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("VORLIX_LNK_")) lnk.push_back(line);
    }
    // The stand-in's shell does not keep the order of its environment.
    std::sort(lnk.begin(), lnk.end());
    // The script gets its names and paths through variables, so they need no quoting inside the
    // script's text.
    std::vector<std::string> want = {
        "VORLIX_LNK_LAUNCHER_NAME=Vorlix Launcher.lnk",
        "VORLIX_LNK_GAME_NAME=Vorlix.lnk",
        "VORLIX_LNK_LAUNCHER=" + copy.string(),
        "VORLIX_LNK_GAME=" + (game / "vorlix.exe").string(),
        "VORLIX_LNK_GAME_DIR=" + game.string(),
        "VORLIX_LNK_DESKTOP=" + desktop.string(),
    };
    std::sort(want.begin(), want.end());
    // Equality of the full lists also shows that no further variable with this prefix is passed.
    EXPECT_EQ(lnk, want);
    // The newline put in front lets the first line of the environment match like the others.
    EXPECT_NE(("\n" + child_env).find("\nVLK_T_INHERITED=yes\n"), std::string::npos);
    // Both output streams captured, no input.
    const std::string streams = tools.streams("powershell");
    const std::string pipe = StandIns::captured;
    EXPECT_THAT(streams, ::testing::MatchesRegex(pipe + "\n" + pipe + "\n"));
    EXPECT_EQ(tools.input("powershell"), std::string(StandIns::discarded) + "\n");
    EXPECT_EQ(read_file(game / "shortcuts.done"), "1\n");
}

TEST_F(PostInstall, WithoutADesktopTheVariableIsRemovedForTheScript) {
    write_file(running, launcher_bytes("0.17.5"));
    ScopedEnv env;
    // A value inherited from the parent would send the shortcuts to the wrong folder, so `set_up`
    // has to take it out when it is given no desktop.
    env.set("VORLIX_LNK_DESKTOP", "/somewhere/else");
#ifdef _WIN32
    // The system's desktop is the user's own: here only the script's call is looked at.
    (void)set_up(game, running, {0, 17, 5});
#else
    env.set("XDG_DESKTOP_DIR", desktop.string());
    ASSERT_EQ(set_up(game, running, {0, 17, 5}), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(desktop / "Vorlix.lnk"));
#endif
    const std::string child_env = tools.environment("powershell");
    // Shows that the environment was recorded at all; the absence checked next would otherwise
    // hold for an empty text too.
    EXPECT_NE(child_env.find("VORLIX_LNK_GAME_DIR="), std::string::npos);
    EXPECT_EQ(child_env.find("VORLIX_LNK_DESKTOP"), std::string::npos);
}

TEST_F(PostInstall, FoldersWithAccentsReachTheScriptAsTheyAre) {
    using vlk_platform::path_from_utf8;
    using vlk_platform::utf8_of;
    // The name goes through `path_from_utf8` because on Windows a plain narrow string would be
    // read in the system's code page and the accents could change.
    const fs::path accented_game = dir.path() / path_from_utf8("Jogos de Jos\u00e9 \u00d1\u00fa\u00f1ez");
    const fs::path accented_desktop = dir.path() / path_from_utf8("\u00c1rea de Trabalho");
    write_file(accented_game / "vorlix.exe", "game");
    fs::create_directories(accented_desktop);
    write_file(running, launcher_bytes("0.17.5"));

    ASSERT_EQ(set_up(accented_game, running, {0, 17, 5}, accented_desktop), std::nullopt);

    const std::string child_env = "\n" + tools.environment("powershell");
    for (const std::string& line : {"VORLIX_LNK_GAME_DIR=" + utf8_of(accented_game),
                                   "VORLIX_LNK_GAME=" + utf8_of(accented_game / "vorlix.exe"),
                                   "VORLIX_LNK_LAUNCHER=" + utf8_of(accented_game / "launcher.exe"),
                                   "VORLIX_LNK_DESKTOP=" + utf8_of(accented_desktop)}) {
        // Line breaks on both sides make this a match of the whole line, not of the start of a
        // longer path.
        EXPECT_NE(child_env.find("\n" + line + "\n"), std::string::npos) << line;
    }
    EXPECT_TRUE(fs::is_regular_file(accented_desktop / "Vorlix Launcher.lnk"));
    EXPECT_TRUE(fs::is_regular_file(accented_desktop / "Vorlix.lnk"));
    EXPECT_EQ(read_file(accented_game / "launcher.path"), utf8_of(accented_game / "launcher.exe") + "\n");
    EXPECT_EQ(read_file(accented_game / "shortcuts.done"), "1\n");
}

TEST_F(PostInstall, ShortcutsAreMadeOnceWhateverStandsAtTheDoneName) {
    write_file(running, launcher_bytes("0.17.5"));
    ASSERT_EQ(run({0, 17, 5}), std::nullopt);
    ASSERT_EQ(tools.calls(), powershell_args);
    ASSERT_EQ(run({0, 17, 5}), std::nullopt);
    EXPECT_EQ(tools.calls(), powershell_args) << "not started again";

    fs::remove(game / "shortcuts.done");
    // A folder at this name counts as done as well: what matters is that something is there, not
    // what it contains.
    fs::create_directory(game / "shortcuts.done");
    // Removed so that the last check can tell a new record from the one of the first run.
    fs::remove(game / "launcher.path");
    ASSERT_EQ(run({0, 17, 5}), std::nullopt);
    EXPECT_EQ(tools.calls(), powershell_args);
    EXPECT_EQ(recorded(), copy.string() + "\n") << "the path is recorded on every run";
}

TEST_F(PostInstall, FailuresOfTheShortcutStepAndTheRecords) {
    struct Case {
        const char* name;
        std::string behaviour;  // of the PowerShell stand-in
        std::function<void(PostInstall&, ScopedEnv&)> arrange;
        std::string want;
        bool done;  // "shortcuts.done" written
    };
    // When neither link was made, the message names the launcher's and does not list the game's.
    const std::string no_launcher_link = "o PowerShell falhou: missing: " + (desktop / "Vorlix Launcher.lnk").string();
    // Script errors show standard error with the blanks around it removed, and a byte that is not
    // UTF-8 becomes the replacement character: \377 turns into EF BF BD. In the case with a broken
    // link, shortcuts.done leads to a missing folder: it does not seem to exist, so the script
    // runs, and then the mark cannot be written.
    const std::vector<Case> cases = {
#ifdef _WIN32
        // A record that cannot be written needs a broken link on Linux; Wine makes no links.
        {"script fails", "err   missing: C:\\Users\\p\\Desktop\\Vorlix.lnk  \nexit 1", {},
         "o PowerShell falhou: missing: C:\\Users\\p\\Desktop\\Vorlix.lnk", false},
        {"stderr not UTF-8", "err bad \377 byte\nexit 3", {}, "o PowerShell falhou: bad \xEF\xBF\xBD byte", false},
        {"only standard error is the message", "out out\nexit 2", {}, "o PowerShell falhou: ", false},
        {"path cannot be written", makes_links,
         [](PostInstall& t, ScopedEnv&) { fs::create_directory(t.game / "launcher.path"); },
         "não foi possível gravar launcher.path: Access denied.", true},
#else
        {"script fails", "printf '%s\\n' '  missing: C:\\Users\\p\\Desktop\\Vorlix.lnk  ' >&2; exit 1", {},
         "o PowerShell falhou: missing: C:\\Users\\p\\Desktop\\Vorlix.lnk", false},
        {"stderr not UTF-8", "printf 'bad \\377 byte\\n' >&2; exit 3", {},
         "o PowerShell falhou: bad \xEF\xBF\xBD byte", false},
        {"killed", "kill -9 $$", {}, "o PowerShell falhou: ", false},
        {"only standard error is the message", "echo out; exit 2", {}, "o PowerShell falhou: ", false},
        {"done cannot be written", makes_links,
         [](PostInstall& t, ScopedEnv&) { fs::create_symlink(t.dir / "nowhere" / "x", t.game / "shortcuts.done"); },
         "não foi possível gravar shortcuts.done: " + os_text(OsError::missing), false},
        {"path cannot be written", makes_links,
         [](PostInstall& t, ScopedEnv&) { fs::create_directory(t.game / "launcher.path"); },
         "não foi possível gravar launcher.path: " + os_text(OsError::folder_in_the_way), true},
#endif
        {"no PowerShell", "", [](PostInstall& t, ScopedEnv&) { vlk_platform::use_tool_folder(t.dir / "run"); },
         "não foi possível abrir o PowerShell: " + os_text(OsError::missing), false},
        // A PowerShell that exits 0 without making the links (Wine's does so).
        {"succeeds without the links", "", {}, no_launcher_link, false},
        {"a copy failure wins over a script failure", "",
         [](PostInstall& t, ScopedEnv&) { fs::remove(t.running); },
         "não foi possível copiar o launcher: " + os_text(OsError::missing), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the done mark and the path record along with the game, so the shortcut step
        // starts afresh in every case.
        fs::remove_all(game);
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        write_file(game / "vorlix.exe", "game");
        write_file(running, launcher_bytes("0.17.5"));
        StandIns case_tools;
        case_tools.add("powershell", c.behaviour);
        ScopedEnv env;
        if (c.arrange) c.arrange(*this, env);

        // Comparing the optional with a string also fails when no message came back.
        EXPECT_EQ(run({0, 17, 5}), c.want);
        // Looked at apart from the message: a failed path record gives an error although the
        // shortcuts are done, while a failed script must leave no mark, so that a later run tries
        // again.
        EXPECT_EQ(fs::is_regular_file(game / "shortcuts.done"), c.done);
        if (c.done) {
            // The message is the record's; the shortcut step itself succeeded.
            EXPECT_EQ(case_tools.calls(), powershell_args);
            EXPECT_TRUE(fs::is_regular_file(desktop / "Vorlix Launcher.lnk"));
            EXPECT_TRUE(fs::is_regular_file(desktop / "Vorlix.lnk"));
        }
    }
}

TEST_F(PostInstall, NothingHappensBeforeTheGameIsInstalled) {
    write_file(running, launcher_bytes("0.17.5"));
    // The second round puts a folder where vorlix.exe should be; an installed game has to be a
    // file.
    for (const bool folder : {false, true}) {
        fs::remove_all(game);
        if (folder) fs::create_directories(game / "vorlix.exe");
        EXPECT_EQ(run({0, 17, 5}), "o jogo ainda não está instalado");
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(fs::exists(game / "launcher.path"));
        // The check comes before the other steps, so PowerShell is not started for a game that is
        // not there.
        EXPECT_EQ(tools.calls(), "");
    }
}

TEST_F(PostInstall, WaitsForTheLauncherCopyLock) {
    write_file(running, launcher_bytes("0.17.5"));
    std::unique_lock hold(launcher_copy_lock());
    auto running_set_up = std::async(std::launch::async, [&] { return run({0, 17, 5}); });
    // Gives the other thread time to reach the lock, or to show by a finished result or a new file
    // that it did not wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(running_set_up.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(copy));
    // Not even the temporary file is there yet: writing it is part of what the lock guards.
    EXPECT_FALSE(fs::exists(game / "launcher.exe.vorlix-tmp"));
    // An update put a newer launcher in place meanwhile: the set-up keeps it.
    const std::string newer = launcher_bytes("0.18.0");
    // There was no copy when the set-up started, so a choice made before the lock would have been
    // to copy 0.17.5. Looking again under the lock finds 0.18.0, which stays.
    write_file(copy, newer);
    hold.unlock();
    // Keeping a newer copy is a normal outcome and brings no message.
    EXPECT_EQ(running_set_up.get(), std::nullopt);
    EXPECT_EQ(read_file(copy), newer);
}

TEST_F(PostInstall, TheThreadBodyRecordsItsOutcome) {
    const fs::path record = game / "shortcuts.error";
    // A message from an earlier run, which a successful one has to remove.
    write_file(record, "stale\n");
    // The mark keeps the thread body, which is given no desktop, from making shortcuts on the
    // system's own.
    write_file(game / "shortcuts.done", "1\n");
    run_set_up(game);
    EXPECT_FALSE(fs::exists(record));
    // The running launcher is this very program; it carries the launcher's marker.
    const auto self = vlk_platform::current_exe();
    ASSERT_TRUE(self.ok());
    EXPECT_EQ(recorded(), copy.string() + "\n");
    EXPECT_EQ(read_file(copy), read_file(*self));
    // The version read from the copied file's marker must agree with the one the program reports
    // for itself, or later comparisons between the two would be wrong.
    EXPECT_EQ(installed_launcher_version(copy), running_launcher_version());
    EXPECT_EQ(tools.calls(), "") << "shortcuts were done already";

    // Taking the game away makes the next run fail, and its message is stored with a newline.
    fs::remove(game / "vorlix.exe");
    run_set_up(game);
    EXPECT_EQ(read_file(record), "o jogo ainda não está instalado\n");
    run_set_up(dir / "no such folder");  // nowhere to record: still no failure
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

}  // namespace
}  // namespace launcher::shortcuts
