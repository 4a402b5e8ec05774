#include "vlk_platform/files.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "vorlix_testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace vp = vlk_platform;
using vlk_platform::FileKind;
using vorlix_testing::TempDir;

TEST(Files, KindsTellFilesFoldersAndLinksApart) {
    TempDir t;
    vorlix_testing::write_file(t / "file", "x");
    fs::create_directory(t / "dir");
    fs::create_directory_symlink(t / "dir", t / "link-to-dir");
    fs::create_symlink(t / "file", t / "link-to-file");
    fs::create_symlink(t / "nowhere", t / "broken");

    EXPECT_EQ(*vp::own_kind(t / "file"), FileKind::File);
    EXPECT_EQ(*vp::own_kind(t / "dir"), FileKind::Folder);
    EXPECT_EQ(*vp::own_kind(t / "link-to-dir"), FileKind::Link);
    EXPECT_EQ(*vp::own_kind(t / "broken"), FileKind::Link);
    EXPECT_EQ(*vp::target_kind(t / "link-to-dir"), FileKind::Folder);
    EXPECT_EQ(*vp::target_kind(t / "link-to-file"), FileKind::File);

    auto missing = vp::own_kind(t / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(vp::target_kind(t / "broken").ok());

    EXPECT_TRUE(vp::exists(t / "dir"));
    EXPECT_FALSE(vp::exists(t / "broken"));
    EXPECT_TRUE(vp::is_file(t / "link-to-file"));
    EXPECT_FALSE(vp::is_file(t / "dir"));
    EXPECT_FALSE(vp::is_file(t / "missing"));

    auto entries = vp::list_dir(t.path());
    ASSERT_TRUE(entries.ok()) << entries.error();
    std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries->size(), 5u);
    EXPECT_EQ((*entries)[0].name, "broken");
    EXPECT_EQ((*entries)[0].kind, FileKind::Link);
    EXPECT_EQ((*entries)[1].kind, FileKind::Folder);
    EXPECT_EQ((*entries)[2].kind, FileKind::File);
    EXPECT_EQ((*entries)[3].kind, FileKind::Link);
    EXPECT_FALSE(vp::list_dir(t / "missing").ok());
}

TEST(Files, ReadAndWriteWholeFiles) {
    TempDir t;
    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(vp::write_file(t / "f", bytes).ok());
    EXPECT_EQ(*vp::read_file(t / "f"), bytes);
    ASSERT_TRUE(vp::write_file(t / "f", "short").ok());
    EXPECT_EQ(*vp::read_file(t / "f"), "short");  // truncated, not overlaid

    const std::string big(300000, 'z');  // more than one read
    ASSERT_TRUE(vp::write_file(t / "big", big).ok());
    EXPECT_EQ(*vp::read_file(t / "big"), big);

    auto folder = vp::read_file(t.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory");
    EXPECT_EQ(vp::read_file(t / "missing").error(), "No such file or directory");
    EXPECT_FALSE(vp::write_file(t / "no" / "such" / "f", "x").ok());
}

TEST(Files, RenameAndCopyReplaceTheTarget) {
    TempDir t;
    vorlix_testing::write_file(t / "new", "new");
    vorlix_testing::write_file(t / "old", "old");
    ASSERT_TRUE(vp::rename_replace(t / "new", t / "old").ok());
    EXPECT_FALSE(fs::exists(t / "new"));
    EXPECT_EQ(vorlix_testing::read_file(t / "old"), "new");

    vorlix_testing::write_file(t / "src", "copied");
    ASSERT_TRUE(vp::copy_file(t / "src", t / "old").ok());
    EXPECT_EQ(vorlix_testing::read_file(t / "old"), "copied");
    EXPECT_EQ(vorlix_testing::read_file(t / "src"), "copied");

    EXPECT_EQ(vp::rename_replace(t / "missing", t / "x").error(), "No such file or directory");
    EXPECT_FALSE(vp::copy_file(t / "missing", t / "x").ok());
    fs::create_directory(t / "dir");
    EXPECT_FALSE(vp::rename_replace(t / "src", t / "dir").ok());
}

TEST(Files, CopyKeepsThePermissions) {
    TempDir t;
    vorlix_testing::write_file(t / "tool", "#!/bin/sh\n");
    fs::permissions(t / "tool", fs::perms(0750));
    vorlix_testing::write_file(t / "copy", "old");
    ASSERT_TRUE(vp::copy_file(t / "tool", t / "copy").ok());
    EXPECT_EQ(fs::status(t / "copy").permissions() & fs::perms::all, fs::perms(0750));

    vorlix_testing::write_file(t / "plain", "x");
    fs::permissions(t / "plain", fs::perms(0600));
    ASSERT_TRUE(vp::copy_permissions(t / "tool", t / "plain").ok());
    EXPECT_EQ(fs::status(t / "plain").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(vp::copy_permissions(t / "missing", t / "plain").error(), "No such file or directory");
    EXPECT_EQ(vp::copy_file(t / "tool", t / "tool").error(), "File exists");
}

// A copy whose write fails names the cause. The file size limit stands in for
// a full disk wherever a small file system cannot be mounted.
TEST(Files, AFailedCopyNamesTheCause) {
    TempDir t;
    vorlix_testing::write_file(t / "big", std::string(300 * 1024, 'x'));
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 100 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto copied = vp::copy_file(t / "big", t / "copy");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.error(), "File too large");
    }

    // A full disk: a 64 KiB file system of its own, mounted in a child with a
    // mount namespace of its own where the system allows one.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        std::string said = "skip";
        const fs::path small = t / "small";
        fs::create_directory(small);
        const std::string uid_map = "0 " + std::to_string(::getuid()) + " 1";
        const std::string gid_map = "0 " + std::to_string(::getgid()) + " 1";
        // The namespace's own root is this user, so that files can be created in it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
            vp::write_file("/proc/self/setgroups", "deny").ok() &&
            vp::write_file("/proc/self/uid_map", uid_map).ok() && vp::write_file("/proc/self/gid_map", gid_map).ok() &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0) {
            auto copied = vp::copy_file(t / "big", small / "copy");
            said = copied.ok() ? "copied" : copied.error();
        }
        [[maybe_unused]] auto n = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (said == "skip") GTEST_SKIP() << "no mount namespace here; the size limit above stood in for a full disk";
    EXPECT_EQ(said, "No space left on device");
}

TEST(Files, CreateAndRemove) {
    TempDir t;
    ASSERT_TRUE(vp::create_dirs(t / "a" / "b" / "c").ok());
    EXPECT_TRUE(fs::is_directory(t / "a" / "b" / "c"));
    EXPECT_TRUE(vp::create_dirs(t / "a" / "b").ok());  // already there
    vorlix_testing::write_file(t / "file", "x");
    EXPECT_FALSE(vp::create_dirs(t / "file" / "sub").ok());

    fs::create_symlink(t / "file", t / "link");
    ASSERT_TRUE(vp::remove_file(t / "link").ok());
    EXPECT_TRUE(fs::exists(t / "file"));  // the link went, not its target
    ASSERT_TRUE(vp::remove_file(t / "file").ok());
    EXPECT_EQ(vp::remove_file(t / "file").error(), "No such file or directory");
    EXPECT_FALSE(vp::remove_file(t / "a" / "b" / "c").ok());  // a folder, even an empty one
    EXPECT_TRUE(fs::is_directory(t / "a" / "b" / "c"));

    ASSERT_TRUE(vp::remove_all(t / "a").ok());
    EXPECT_FALSE(fs::exists(t / "a"));
    EXPECT_TRUE(vp::remove_all(t / "a").ok());
}

TEST(FolderLock, OneHolderAtATimeUntilItGoesOrItsProcessEnds) {
    TempDir t;
    {
        auto first = vp::FolderLock::try_take(t.path());
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first->has_value());
        // A second taker, in this process or another, is refused without waiting.
        auto second = vp::FolderLock::try_take(t.path());
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->has_value());
        const pid_t child = fork();
        if (child == 0) {
            auto other = vp::FolderLock::try_take(t.path());
            _exit(other.ok() && !other->has_value() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(vp::FolderLock::try_take(t.path())->has_value());  // released with the value

    // A process killed while holding it does not keep it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        auto held = vp::FolderLock::try_take(t.path());
        char c = held.ok() && held->has_value() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_FALSE(vp::FolderLock::try_take(t.path())->has_value());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(vp::FolderLock::try_take(t.path())->has_value());
    close(ready[0]);
    close(ready[1]);

    EXPECT_FALSE(vp::FolderLock::try_take(t / "missing").ok());
}
