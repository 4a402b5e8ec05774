#include "vlk_platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace vlk_platform;
using vorlix_testing::ScopedEnv;
using vorlix_testing::TempDir;
using vorlix_testing::write_script;

namespace {

Finished run(const Command& c) {
    auto done = run_wait(c);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error());
    return done.ok() ? *done : Finished{};
}

Command script(const fs::path& path, std::vector<std::string> args = {}) {
    Command c;
    c.program = path.string();
    c.args = std::move(args);
    c.out = Output::Capture;
    c.err = Output::Capture;
    return c;
}

}  // namespace

TEST(RunWait, ArgumentsReachTheProgramUnchanged) {
    TempDir t;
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
    write_script(t / "env", "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"${VLK_T_KEEP-unset}\" \"${VLK_T_GONE-unset}\" "
                           "\"${VLK_T_NEW-unset}\" \"${VLK_T_TWICE-unset}\"\n");
    auto c = script(t / "env");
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
    EXPECT_EQ(done.out, (fs::canonical(t / "work dir")).string() + "\n");
    EXPECT_EQ(done.err, "oops\n");
}

TEST(RunWait, DiscardedStreamsGoToTheNullDevice) {
    TempDir t;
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
    EXPECT_FALSE(done.code.has_value());
}

TEST(RunWait, ProgramsAreFoundOnPathOrReportedMissing) {
    TempDir t;
    fs::create_directory(t / "a");
    fs::create_directory(t / "b");
    vorlix_testing::write_file(t / "a" / "vlk-tool", "#!/bin/sh\necho not executable\n");  // no exec bit
    fs::create_directory(t / "a" / "vlk-dir-tool");
    write_script(t / "b" / "vlk-tool", "#!/bin/sh\necho from b \"$0\"\n");
    write_script(t / "b" / "vlk-dir-tool", "#!/bin/sh\necho dir tool\n");
    ScopedEnv env;
    env.set("PATH", (t / "a").string() + ":" + (t / "b").string());
    Command c;
    c.program = "vlk-tool";
    c.out = Output::Capture;
    EXPECT_EQ(run(c).out, "from b " + (t / "b" / "vlk-tool").string() + "\n");
    c.program = "vlk-dir-tool";
    EXPECT_EQ(run(c).out, "dir tool\n");

    c.program = "vlk-no-such-tool";
    auto missing = run_wait(c);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(start_detached(c).ok());
    c.program = (t / "nowhere").string();
    EXPECT_FALSE(run_wait(c).ok());
}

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(t / "cwd" / "started") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(t / "cwd" / "started"));
    EXPECT_EQ(vorlix_testing::read_file(t / "cwd" / "started"), fs::canonical(t / "cwd").string() + "\n");
    EXPECT_FALSE(fs::exists(t / "cwd" / "done"));
    vorlix_testing::write_file(t / "cwd" / "go", "");
    while (!fs::exists(t / "cwd" / "done") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(vorlix_testing::read_file(t / "cwd" / "done"), "x y\nz\n");
}

TEST(CurrentExe, IsTheRunningTestProgram) {
    auto exe = current_exe();
    ASSERT_TRUE(exe.ok()) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "vlk_platform_tests");
}
