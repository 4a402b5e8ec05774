/*
 * Checks how programs are started: the arguments, environment, working folder and streams they
 * get, and what comes back when they end or cannot be found. Each test fills a Command and passes
 * it to run_wait, mostly through a wrapper that records a failure to start, or to start_detached.
 * Outside Windows many tests run small shell scripts written to a temporary folder; on Windows
 * they are skipped or replaced by tests that run the helper program or cmd.exe. Tests that change
 * this process's environment do so through ScopedEnv.
 */
#include "vlk_platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vlk_platform/files.hpp"
#include "vlk_platform/path_text.hpp"
#include "helper_program.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using namespace vlk_platform;
using vorlix_testing::ScopedEnv;
using vorlix_testing::TempDir;
#ifndef _WIN32
using vorlix_testing::write_script;
#endif

namespace {

// The check does not end the test: a program that fails to start yields a default Finished, and
// the caller's own checks go on from there. Tests that expect a failed start call run_wait
// directly.
Finished run(const Command& c) {
    auto done = run_wait(c);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error());
    return done.ok() ? *done : Finished{};
}

// Unused on Windows, where the tests that call it are not compiled, hence the attribute.
[[maybe_unused]] Command script(const fs::path& path, std::vector<std::string> args = {}) {
    Command c;
    c.program = path.string();
    c.args = std::move(args);
    c.out = Output::Capture;
    c.err = Output::Capture;
    return c;
}

// Both streams are captured, so tests can read the helper's answer from out and show err when a
// check fails.
Command helper_command(std::vector<std::string> args) {
    Command c;
    c.program = vlk_platform::utf8_of(helper_program());
    c.args = std::move(args);
    c.out = Output::Capture;
    c.err = Output::Capture;
    return c;
}

// The NUL-ended arguments the helper writes back.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    // Two NULs in a row give an empty argument: "a", NUL, NUL, "b", NUL splits into "a", "" and
    // "b". Text after the last NUL is dropped, because the helper ends every argument with one.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nul = text.find('\0', start);
        if (nul == std::string::npos) break;
        out.push_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    return out;
}

}  // namespace

#ifndef _WIN32
TEST(RunWait, ArgumentsReachTheProgramUnchanged) {
    TempDir t;
    // The brackets make empty arguments and blanks at the edges visible in the output.
    write_script(t / "args", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    const auto done = run(script(t / "args", {"a b", "", "\"q\" 'x'", "$HOME;|&", "*", "url.dll,FileProtocolHandler"}));
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.out, "[a b]\n[]\n[\"q\" 'x']\n[$HOME;|&]\n[*]\n[url.dll,FileProtocolHandler]\n");
}

TEST(RunWait, EnvironmentChangesApplyInOrder) {
    TempDir t;
    ScopedEnv env;
    env.set("VLK_T_KEEP", "kept");
    env.set("VLK_T_GONE", "present");
    // The form ${NAME-unset} prints "unset" only for a missing variable; one set to nothing would
    // print as empty, so removal and emptying cannot be confused.
    write_script(t / "env", "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"${VLK_T_KEEP-unset}\" \"${VLK_T_GONE-unset}\" "
                           "\"${VLK_T_NEW-unset}\" \"${VLK_T_TWICE-unset}\"\n");
    auto c = script(t / "env");
    // The entries apply in list order on top of the inherited environment: VLK_T_TWICE ends as
    // "second", and VLK_T_KEEP, which no entry names, passes through.
    c.env = {{"VLK_T_GONE", std::nullopt},
             {"VLK_T_NEW", "a=b c"},
             {"VLK_T_TWICE", "first"},
             {"VLK_T_TWICE", "second"}};
    EXPECT_EQ(run(c).out, "kept|unset|a=b c|second\n");
    // A variable whose name only begins like a removed one stays.
    env.set("VLK_T_GONE_TOO", "stays");
    write_script(t / "env2", "#!/bin/sh\nprintf '%s\\n' \"${VLK_T_GONE_TOO-unset}\"\n");
    auto c2 = script(t / "env2");
    c2.env = {{"VLK_T_GONE", std::nullopt}};
    EXPECT_EQ(run(c2).out, "stays\n");
}

TEST(RunWait, WorkingFolderStreamsAndExitStatus) {
    TempDir t;
    fs::create_directory(t / "work dir");
    write_script(t / "tool", "#!/bin/sh\npwd\necho oops >&2\nexit 3\n");
    auto c = script(t / "tool");
    c.cwd = t / "work dir";
    const auto done = run(c);
    EXPECT_EQ(done.code, 3);
    // canonical resolves symbolic links, so the comparison also holds when the temporary folder is
    // reached through one.
    EXPECT_EQ(done.out, (fs::canonical(t / "work dir")).string() + "\n");
    EXPECT_EQ(done.err, "oops\n");
}

TEST(RunWait, DiscardedStreamsGoToTheNullDevice) {
    TempDir t;
    // Inside $(...) $$ is still the script's own process number, so the links read are the
    // script's and not those of readlink, whose output is a pipe. The answer goes to a file
    // because the script's output is discarded.
    write_script(t / "fds", "#!/bin/sh\nr=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\nprintf '%s\\n' \"$r\" > \"$1\"\n");
    auto c = script(t / "fds", {(t / "record").string()});
    c.no_input = true;
    c.out = Output::Discard;
    c.err = Output::Discard;
    EXPECT_EQ(run(c).code, 0);
    EXPECT_EQ(vorlix_testing::read_file(t / "record"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(RunWait, LargeOutputOnBothStreamsDoesNotStall) {
    TempDir t;
    // Each amount is far larger than a pipe's buffer, and standard error is written in full first.
    // A parent that read standard output to its end before touching standard error would wait
    // forever, with the script blocked on a full pipe.
    write_script(t / "loud", "#!/bin/sh\nhead -c 1000000 /dev/zero >&2\nhead -c 1500000 /dev/zero\n");
    const auto done = run(script(t / "loud"));
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err.size(), 1000000u);
    EXPECT_EQ(done.out.size(), 1500000u);
}

TEST(RunWait, SignalDeathHasNoExitStatus) {
    TempDir t;
    write_script(t / "die", "#!/bin/sh\nkill -9 $$\n");
    const auto done = run(script(t / "die"));
    // The code is an optional, and death by signal leaves it empty instead of giving a number that
    // could pass for an exit status.
    EXPECT_FALSE(done.code.has_value());
}

TEST(RunWait, ProgramsAreFoundOnPathOrReportedMissing) {
    TempDir t;
    fs::create_directory(t / "a");
    fs::create_directory(t / "b");
    vorlix_testing::write_file(t / "a" / "vlk-tool", "#!/bin/sh\necho not executable\n");  // no exec bit
    // A folder can carry the executable bit too, so a search that tested only that bit would stop
    // here instead of going on to b.
    fs::create_directory(t / "a" / "vlk-dir-tool");
    write_script(t / "b" / "vlk-tool", "#!/bin/sh\necho from b \"$0\"\n");
    write_script(t / "b" / "vlk-dir-tool", "#!/bin/sh\necho dir tool\n");
    ScopedEnv env;
    // Folder a comes first and holds an unusable entry for both names, so each lookup must pass
    // over it to reach the script in b.
    env.set("PATH", (t / "a").string() + ":" + (t / "b").string());
    Command c;
    c.program = "vlk-tool";
    c.out = Output::Capture;
    // The script prints its own $0, which shows the full path that the search settled on.
    EXPECT_EQ(run(c).out, "from b " + (t / "b" / "vlk-tool").string() + "\n");
    c.program = "vlk-dir-tool";
    EXPECT_EQ(run(c).out, "dir tool\n");

    c.program = "vlk-no-such-tool";
    auto missing = run_wait(c);
    ASSERT_FALSE(missing.ok());
    // The system's own text for a missing file reaches the caller, although the search went
    // through several folders.
    EXPECT_EQ(missing.error(), "No such file or directory");
    // Starting without waiting must still report a missing program to the caller.
    EXPECT_FALSE(start_detached(c).ok());
    c.program = (t / "nowhere").string();
    EXPECT_FALSE(run_wait(c).ok());
}

// The script writes each file under a temporary name and then moves it into place, so a file that
// exists is complete when the test reads it. Its names are relative, so finding them under cwd
// also shows which folder it was started in.
TEST(StartDetached, StartsInTheWorkingFolderWithoutWaiting) {
    TempDir t;
    fs::create_directory(t / "cwd");
    // The tool waits for the test to release it, so returning proves we did not wait.
    write_script(t / "tool", "#!/bin/sh\npwd > started.tmp && mv started.tmp started\n"
                             "while [ ! -e go ]; do sleep 0.02; done\nprintf '%s\\n' \"$@\" > done.tmp && mv done.tmp done\n");
    Command c;
    c.program = (t / "tool").string();
    c.args = {"x y", "z"};
    c.cwd = t / "cwd";
    ASSERT_TRUE(start_detached(c).ok());
    // One deadline serves both waiting loops, so the test polls for about 20 seconds in total
    // before its checks fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(t / "cwd" / "started") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(t / "cwd" / "started"));
    EXPECT_EQ(vorlix_testing::read_file(t / "cwd" / "started"), fs::canonical(t / "cwd").string() + "\n");
    // The script cannot get this far before the file go appears, so this check does not depend on
    // timing.
    EXPECT_FALSE(fs::exists(t / "cwd" / "done"));
    vorlix_testing::write_file(t / "cwd" / "go", "");
    while (!fs::exists(t / "cwd" / "done") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(vorlix_testing::read_file(t / "cwd" / "done"), "x y\nz\n");
}

#else
// On Windows the script tests keep their names and report as skipped, each with its reason or the
// tests that cover the same ground.
TEST(RunWait, ArgumentsReachTheProgramUnchanged) {
    GTEST_SKIP() << "a shell-script stand-in; EveryArgumentArrivesAsGiven checks the same through a program "
                    "of the tests";
}
TEST(RunWait, EnvironmentChangesApplyInOrder) {
    GTEST_SKIP() << "a shell-script stand-in; NonAsciiProgramFolderEnvironmentAndWorkingFolder and "
                    "VariableNamesIgnoreCaseAsWindowsDoes check the same";
}
TEST(RunWait, WorkingFolderStreamsAndExitStatus) {
    GTEST_SKIP() << "a shell-script stand-in; ExitStatusAndCapturedStreamsOfAConsoleProgram and "
                    "NonAsciiProgramFolderEnvironmentAndWorkingFolder check the same";
}
TEST(RunWait, DiscardedStreamsGoToTheNullDevice) {
    GTEST_SKIP() << "reads where each descriptor leads from /proc, which Windows does not have";
}
TEST(RunWait, SignalDeathHasNoExitStatus) {
    GTEST_SKIP() << "Windows has no signals: a program that is killed ends with an exit status";
}
TEST(RunWait, ProgramsAreFoundOnPathOrReportedMissing) {
    GTEST_SKIP() << "shell scripts and the executable bit; the system tools do not come from PATH on Windows "
                    "(SystemTool)";
}
#endif

// Only text is built here, so the Windows quoting rules are checked on every platform.
TEST(CommandLine, QuotedAsTheRuntimeSplitsIt) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string line;
    };
    // The program is quoted in every case, an argument only when it is empty or holds a blank,
    // tab, line feed or quote. Backslashes double only before a quote, the closing one included:
    // one backslash and a quote inside an argument become three backslashes and a quote, and two
    // trailing ones in a quoted argument become four.
    const std::vector<Case> cases = {
        {"plain", {"C:\\p.exe", "query", "HKCR\\discord"}, R"("C:\p.exe" query HKCR\discord)"},
        {"blank and empty", {"p", "a b", ""}, R"("p" "a b" "")"},
        {"tab and line feed", {"p", "a\tb", "c\nd"}, "\"p\" \"a\tb\" \"c\nd\""},
        {"quotes", {"p", R"(say "hi")", R"(")"}, R"("p" "say \"hi\"" "\"")"},
        {"backslashes before a quote double", {"p", R"(a\"b)", R"(a\\"b)"}, R"("p" "a\\\"b" "a\\\\\"b")"},
        {"backslashes elsewhere stay", {"p", R"(C:\dir\file)", R"(a\\b c)"}, R"("p" C:\dir\file "a\\b c")"},
        {"trailing backslashes before the closing quote", {"p", R"(C:\my dir\)", R"(x y\\)"},
         R"("p" "C:\my dir\\" "x y\\\\")"},
        {"trailing backslash without quoting", {"p", R"(C:\dir\)"}, R"("p" C:\dir\)"},
        {"non-ASCII", {"p", "ação ünï 𝄞"}, "\"p\" \"ação ünï 𝄞\""},
        {"a URL with a comma", {"p", "url.dll,FileProtocolHandler", "https://x/?a=1&b=2"},
         R"("p" url.dll,FileProtocolHandler https://x/?a=1&b=2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vlk_platform::windows_command_line(c.argv), c.line);
    }
}

// End to end: what the started program's runtime splits its command line into.
TEST(RunWait, EveryArgumentArrivesAsGiven) {
    // Besides the quoting cases, these hold text that a shell would expand or act on, such as
    // $HOME, %PATH%, * and |, so a start that went through a shell would change them.
    const std::vector<std::string> args = {
        "a b", "", "\"q\" 'x'", "a\\\"b", "C:\\my dir\\", "x\\\\", "\\\\server\\share\\", "tab\there",
        "line\nfeed", "ação ünï 𝄞 名前", "$HOME;|&<>^%PATH%", "*", "url.dll,FileProtocolHandler", "\\", "\"",
        "ends with a quote\"", " leading and trailing ",
    };
    // The first word picks the helper's mode; the helper writes back only what follows it.
    std::vector<std::string> call = {"args"};
    call.insert(call.end(), args.begin(), args.end());
    const auto done = run(helper_command(call));
    EXPECT_EQ(done.code, 0) << done.err;
    // Splitting at NULs keeps arguments apart even when they are empty or hold line feeds.
    EXPECT_EQ(split_nul(done.out), args);
}

TEST(RunWait, NonAsciiProgramFolderEnvironmentAndWorkingFolder) {
    TempDir t;
    // On Windows a path made from a plain narrow string is read in the active code page, so the
    // UTF-8 name has to go through path_from_utf8.
    const fs::path folder = t.path() / vlk_platform::path_from_utf8("pasta ação ünï 名前");
    ASSERT_TRUE(vlk_platform::create_dirs(folder / "work").ok());
    const fs::path copy = folder / helper_program().filename();
    // The helper is run from a copy in this folder, so the path of the program itself holds
    // non-ASCII text, not only its arguments.
    ASSERT_TRUE(vlk_platform::copy_file(helper_program(), copy).ok());

    Command c = helper_command({"env", "VLK_T_TEXT", "VLK_T_GONE"});
    c.program = vlk_platform::utf8_of(copy);
    ScopedEnv env;
    // Set in this process so that the child would inherit it; "unset" in the output then proves
    // the removal.
    env.set("VLK_T_GONE", "there");
    c.env = {{"VLK_T_TEXT", "olá 𝄞"}, {"VLK_T_GONE", std::nullopt}};
    auto done = run(c);
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(done.out, "VLK_T_TEXT=olá 𝄞\nVLK_T_GONE unset\n");

    // The same Command is used again, so the earlier environment changes are cleared before the
    // working folder is tested.
    c.args = {"cwd"};
    c.env = {};
    c.cwd = folder / "work";
    done = run(c);
    EXPECT_EQ(done.code, 0) << done.err;
    EXPECT_EQ(vlk_platform::path_from_utf8(done.out), fs::canonical(folder / "work"));
}

TEST(SystemTool, FromTheSystemFolderOrTheTestsFolder) {
#ifdef _WIN32
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const fs::path folder(system);
    // A folder first on PATH holding a "reg.exe" changes nothing.
    TempDir t;
    vorlix_testing::write_file(t / "reg.exe", "not the system's");
    ScopedEnv env;
    env.prepend_path(t.path());
    EXPECT_EQ(vlk_platform::path_from_utf8(vlk_platform::system_tool("reg")), folder / "reg.exe");
    EXPECT_EQ(vlk_platform::path_from_utf8(vlk_platform::system_tool("rundll32")), folder / "rundll32.exe");
    // PowerShell sits in a subfolder of the system folder, so its name needs a longer path than
    // the other two.
    EXPECT_EQ(vlk_platform::path_from_utf8(vlk_platform::system_tool("powershell")),
              folder / "WindowsPowerShell" / "v1.0" / "powershell.exe");
    const std::string suffix = ".exe";
#else
    // Elsewhere the bare name comes back, which leaves the choice of program to the PATH search.
    EXPECT_EQ(vlk_platform::system_tool("reg"), "reg");
    const std::string suffix;
#endif
    // The folder set here stays in force for later calls in this process. The platform's own
    // answers are therefore checked first, and the setting is cleared at the end so that other
    // tests do not look in "tools".
    vlk_platform::use_tool_folder(fs::path("tools"));
    EXPECT_EQ(vlk_platform::path_from_utf8(vlk_platform::system_tool("reg")), fs::path("tools") / ("reg" + suffix));
    vlk_platform::use_tool_folder(std::nullopt);
}

#ifdef _WIN32
TEST(RunWait, LargeOutputOnBothStreamsDoesNotStall) {
    // The helper writes all of standard error before standard output, so both pipes must be
    // drained at the same time.
    const auto done = run(helper_command({"loud", "1000000", "1500000"}));
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(done.err.size(), 1000000u);
    EXPECT_EQ(done.out.size(), 1500000u);
}

TEST(StartDetached, StartsInTheWorkingFolderWithoutWaiting) {
    TempDir t;
    const fs::path cwd = t.path() / vlk_platform::path_from_utf8("cwd ação");
    ASSERT_TRUE(vlk_platform::create_dirs(cwd).ok());
    // The helper runs in another folder than this test, so both files are passed to it with the
    // temporary folder's path.
    Command c = helper_command({"after", vlk_platform::utf8_of(t / "go"), vlk_platform::utf8_of(t / "done")});
    c.cwd = cwd;
    ASSERT_TRUE(start_detached(c).ok());
    // The helper waits for the test to release it, so returning proves we did not wait.
    EXPECT_FALSE(fs::exists(t / "done"));
    vorlix_testing::write_file(t / "go", "");
    // Under Wine a file renamed into place can show before it can be opened: wait
    // until it reads, not only until it is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The helper writes under a ".part" name and then renames, so once the file can be read its
    // text is whole.
    auto done = vlk_platform::read_file(t / "done");
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = vlk_platform::read_file(t / "done");
    }
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(vlk_platform::path_from_utf8(*done), fs::canonical(cwd));
}

TEST(RunWait, VariableNamesIgnoreCaseAsWindowsDoes) {
    ScopedEnv env;
    env.set("VLK_T_MIXED", "old");
    Command c = helper_command({"env", "VLK_T_MIXED"});
    // The change is spelled in lower case while the helper asks in upper case; the inherited
    // variable must go all the same.
    c.env = {{"vlk_t_mixed", std::nullopt}};
    EXPECT_EQ(run(c).out, "VLK_T_MIXED unset\n");
    // The new value must replace the inherited one. Were both spellings passed on, the helper
    // could still find "old".
    c.env = {{"Vlk_T_Mixed", "new"}};
    EXPECT_EQ(run(c).out, "VLK_T_MIXED=new\n");
}

TEST(RunWait, ExitStatusAndCapturedStreamsOfAConsoleProgram) {
    Command c;
    c.program = "cmd.exe";
    // cmd's echo keeps the blank before a redirection, so "err " ends in one, while "out" stands
    // directly against the & and has none.
    c.args = {"/c", "echo out& echo err 1>&2& exit 3"};
    c.out = Output::Capture;
    c.err = Output::Capture;
    c.no_input = true;
    c.no_window = true;
    const auto done = run(c);
    EXPECT_EQ(done.code, 3);
    EXPECT_EQ(done.out, "out\r\n");
    EXPECT_EQ(done.err, "err \r\n");
    // The Command keeps its other settings; only the name changes, and both ways of starting must
    // report that it is missing.
    c.program = "vlk-no-such-tool";
    EXPECT_FALSE(run_wait(c).ok());
    EXPECT_FALSE(start_detached(c).ok());
}
#endif

TEST(CurrentExe, IsTheRunningTestProgram) {
    auto exe = current_exe();
    ASSERT_TRUE(exe.ok()) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    // stem drops the ".exe" of Windows, so one name serves on every platform.
    EXPECT_EQ(exe->stem(), "vlk_platform_tests");
}
