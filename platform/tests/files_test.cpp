/*
 * Runs the vlk_platform file functions and folder lock against real files. Tests that touch the
 * disk work in a temporary folder of their own and check results partly through the functions
 * under test and partly through std::filesystem or the testing helpers. The functions return a
 * result that is either a value or an error text; ASSERT guards the steps that later lines build
 * on. One group is compiled for POSIX only, and on Windows the same test names exist as skips that
 * give the reason. The lock tests need a second process, forked or started from a helper program,
 * and use a pipe or marker files to keep both sides in step.
 */
#include "vlk_platform/files.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "vlk_platform/path_text.hpp"
#include "vlk_platform/process.hpp"
#include "vorlix_testing/temp_dir.hpp"
#include "helper_program.hpp"

namespace fs = std::filesystem;
namespace vp = vlk_platform;
using vlk_platform::FileKind;
using vorlix_testing::TempDir;

#ifndef _WIN32
// own_kind reports the entry itself, while target_kind follows a link to what it names, so the
// same path can give Link from one and Folder from the other.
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

    // An absent entry is an error for own_kind but a successful, empty answer for
    // own_kind_if_present, so callers of the latter can tell "not there" from a real failure.
    auto missing = vp::own_kind(t / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(vp::target_kind(t / "broken").ok());
    EXPECT_EQ(*vp::own_kind_if_present(t / "broken"), FileKind::Link);
    EXPECT_EQ(*vp::own_kind_if_present(t / "dir"), FileKind::Folder);
    EXPECT_FALSE(vp::own_kind_if_present(t / "missing")->has_value());
    // A path below a regular file makes the system report "not a directory" rather than "no such
    // file"; it must still count as absent.
    EXPECT_FALSE(vp::own_kind_if_present(t / "file" / "under-a-file")->has_value());

    // exists and is_file look through links: a broken link does not exist, and a link to a file is
    // a file.
    EXPECT_TRUE(vp::exists(t / "dir"));
    EXPECT_FALSE(vp::exists(t / "broken"));
    EXPECT_TRUE(vp::is_file(t / "link-to-file"));
    EXPECT_FALSE(vp::is_file(t / "dir"));
    EXPECT_FALSE(vp::is_file(t / "missing"));

    auto entries = vp::list_dir(t.path());
    ASSERT_TRUE(entries.ok()) << entries.error();
    // The order of a directory listing is up to the file system, so the entries are sorted before
    // being indexed: broken, dir, file, link-to-dir, link-to-file. Kinds are those of the entries
    // themselves, which is why index 3 is a Link and not a Folder.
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
    // The explicit length keeps the bytes after the NUL; without it the string would end after
    // "a". The CR LF pair would expose newline translation, and 0xFF is not valid UTF-8, so text
    // handling of any sort would show.
    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(vp::write_file(t / "f", bytes).ok());
    EXPECT_EQ(*vp::read_file(t / "f"), bytes);
    // Five bytes go over six: if the old content were not cut off, its last byte 0xFF would follow
    // "short".
    ASSERT_TRUE(vp::write_file(t / "f", "short").ok());
    EXPECT_EQ(*vp::read_file(t / "f"), "short");  // truncated, not overlaid

    const std::string big(300000, 'z');  // more than one read
    ASSERT_TRUE(vp::write_file(t / "big", big).ok());
    EXPECT_EQ(*vp::read_file(t / "big"), big);

    // Reading a folder must give an error, not empty content. Linux lets a folder be opened for
    // reading and fails only at the read.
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
    // Both names exist beforehand, so this covers replacing a file: the source name disappears and
    // the target takes its content. The copy below must leave its source in place instead.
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
    // A file cannot be renamed over a folder, so replacing is limited to targets of a matching
    // kind.
    EXPECT_FALSE(vp::rename_replace(t / "src", t / "dir").ok());
}

TEST(Files, CopyKeepsThePermissions) {
    TempDir t;
    vorlix_testing::write_file(t / "tool", "#!/bin/sh\n");
    fs::permissions(t / "tool", fs::perms(0750));
    // The target exists already with a mode of its own, so the 0750 checked below must come from
    // the copy and not from how the file was first created. The mask with perms::all leaves just
    // the nine rwx bits to compare.
    vorlix_testing::write_file(t / "copy", "old");
    ASSERT_TRUE(vp::copy_file(t / "tool", t / "copy").ok());
    EXPECT_EQ(fs::status(t / "copy").permissions() & fs::perms::all, fs::perms(0750));

    vorlix_testing::write_file(t / "plain", "x");
    fs::permissions(t / "plain", fs::perms(0600));
    ASSERT_TRUE(vp::copy_permissions(t / "tool", t / "plain").ok());
    EXPECT_EQ(fs::status(t / "plain").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(vp::copy_permissions(t / "missing", t / "plain").error(), "No such file or directory");
    // Copying a file onto itself is refused; opening it as a target first would empty the source.
    EXPECT_EQ(vp::copy_file(t / "tool", t / "tool").error(), "File exists");
}

// A copy whose write fails names the cause. The file size limit stands in for
// a full disk wherever a small file system cannot be mounted.
TEST(Files, AFailedCopyNamesTheCause) {
    TempDir t;
    // 300 KiB is more than both limits used below, the 100 KiB file size limit and the 64 KiB file
    // system, so the copy has to fail partway in either case.
    vorlix_testing::write_file(t / "big", std::string(300 * 1024, 'x'));
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // SIGXFSZ ends the process by default. Once it is ignored, a write past the limit fails
        // with an error that the copy can report.
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Lowering just the soft limit leaves the hard one alone, so the old value can be restored
        // without privileges.
        small.rlim_cur = 100 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto copied = vp::copy_file(t / "big", t / "copy");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        // Checked after the limit and the signal handler are restored: a failing ASSERT returns
        // from the test at once, and later tests in this process would otherwise keep the 100 KiB
        // limit.
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.error(), "File too large");
    }

    // A full disk: a 64 KiB file system of its own, mounted in a child with a
    // mount namespace of its own where the system allows one.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The namespaces are changed in a child so that the test process keeps its own user and
    // mounts; the pipe brings the child's outcome back as text.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        // Stays "skip" if any step of the set-up chain fails, which the parent turns into a
        // skipped test and not a failure.
        std::string said = "skip";
        const fs::path small = t / "small";
        fs::create_directory(small);
        // A map line holds the id inside, the id outside and the count: user 1000 gives "0 1000
        // 1". The ids are read before unshare, because afterwards getuid and getgid return the
        // overflow id until a map is written.
        const std::string uid_map = "0 " + std::to_string(::getuid()) + " 1";
        // The order of the chain below matters: the kernel accepts gid_map from an unprivileged
        // process only after setgroups has been denied, and mounting needs the root rights gained
        // in the new user namespace. Making the mounts private first keeps the tmpfs out of the
        // parent's view.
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
        // The child leaves through _exit, so the destructor of its copy of the temporary folder
        // does not run and delete files the parent still uses.
        [[maybe_unused]] auto n = ::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[256];
    // read returns 0 only when no write end is open any more, so the parent has to close its own
    // copy before this loop or it would wait forever. The loop gathers the text even if it arrives
    // in pieces.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The size limit part above has already been checked at this point, so a skip gives up just
    // the tmpfs half.
    if (said == "skip") GTEST_SKIP() << "no mount namespace here; the size limit above stood in for a full disk";
    EXPECT_EQ(said, "No space left on device");
}

TEST(Files, CreateAndRemove) {
    TempDir t;
    ASSERT_TRUE(vp::create_dirs(t / "a" / "b" / "c").ok());
    EXPECT_TRUE(fs::is_directory(t / "a" / "b" / "c"));
    EXPECT_TRUE(vp::create_dirs(t / "a" / "b").ok());  // already there
    vorlix_testing::write_file(t / "file", "x");
    // A regular file in the middle of the path cannot become a folder, so this must fail and not
    // replace it.
    EXPECT_FALSE(vp::create_dirs(t / "file" / "sub").ok());

    fs::create_symlink(t / "file", t / "link");
    ASSERT_TRUE(vp::remove_file(t / "link").ok());
    EXPECT_TRUE(fs::exists(t / "file"));  // the link went, not its target
    ASSERT_TRUE(vp::remove_file(t / "file").ok());
    EXPECT_EQ(vp::remove_file(t / "file").error(), "No such file or directory");
    EXPECT_FALSE(vp::remove_file(t / "a" / "b" / "c").ok());  // a folder, even an empty one
    EXPECT_TRUE(fs::is_directory(t / "a" / "b" / "c"));

    // remove_all takes a whole tree and treats an absent one as success, unlike remove_file, which
    // refuses folders and reports a missing file.
    ASSERT_TRUE(vp::remove_all(t / "a").ok());
    EXPECT_FALSE(fs::exists(t / "a"));
    EXPECT_TRUE(vp::remove_all(t / "a").ok());
}

// try_take answers on two levels: ok() says whether the attempt worked, and the optional inside
// says whether the lock was gained. A lock held elsewhere is therefore a successful call with an
// empty value, not an error.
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
            // Exit code 0 means the child was properly refused; an error or a lock gained both
            // give 1. _exit skips the destructors of the child's copies of the first lock and the
            // folder.
            _exit(other.ok() && !other->has_value() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The lock taken here is a temporary that ends with the statement, so the folder is free again
    // for the process forked below.
    EXPECT_TRUE(vp::FolderLock::try_take(t.path())->has_value());  // released with the value

    // A process killed while holding it does not keep it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        auto held = vp::FolderLock::try_take(t.path());
        char c = held.ok() && held->has_value() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        // The child never returns from here, so its lock object is never destroyed and the release
        // seen later can come only from the end of the process.
        for (;;) pause();
    }
    char c = 0;
    // Blocks until the child has tried for the lock, so the refusal checked next does not depend
    // on timing.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_FALSE(vp::FolderLock::try_take(t.path())->has_value());
    kill(holder, SIGKILL);
    // Waiting for the killed child makes sure that it has ended before the lock is tried again;
    // kill by itself only sends the signal.
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(vp::FolderLock::try_take(t.path())->has_value());
    close(ready[0]);
    close(ready[1]);

    // A folder that does not exist is an error, distinct from one whose lock is held.
    EXPECT_FALSE(vp::FolderLock::try_take(t / "missing").ok());
}

#else
// From here to the end of the block, the POSIX test names are repeated for Windows as skips, so a
// run there still lists them with a reason.
TEST(Files, KindsTellFilesFoldersAndLinksApart) {
    GTEST_SKIP() << "makes symbolic links, which needs a privilege on Windows; ReparsePointsAreLinks covers "
                    "links there";
}
TEST(Files, ReadAndWriteWholeFiles) {
    GTEST_SKIP() << "expects the POSIX error texts; EveryOperationTakesNonAsciiAndLongPaths covers reading and writing";
}
TEST(Files, RenameAndCopyReplaceTheTarget) {
    GTEST_SKIP() << "expects the POSIX error texts; EveryOperationTakesNonAsciiAndLongPaths covers renames and copies";
}
TEST(Files, CopyKeepsThePermissions) {
    GTEST_SKIP() << "permission bits are POSIX; Windows files keep only a read-only flag";
}
TEST(Files, AFailedCopyNamesTheCause) {
    GTEST_SKIP() << "a file size limit and a mount namespace stand in for a full disk, both Linux-only";
}
TEST(Files, CreateAndRemove) {
    GTEST_SKIP() << "makes symbolic links and expects the POSIX error texts; EveryOperationTakesNonAsciiAndLongPaths "
                    "covers it";
}
TEST(FolderLock, OneHolderAtATimeUntilItGoesOrItsProcessEnds) {
    GTEST_SKIP() << "forks; HeldAgainstASecondProcess checks the same with a second program";
}
#endif

// The copy that waits for the disk: a read-only source gives a read-only copy,
// which must still be flushed (Windows flushes only through a handle that may
// write).
TEST(Files, ASyncedCopyIsWholeAndStaysReadOnly) {
    TempDir t;
    vorlix_testing::write_file(t / "src", "synced copy");
    fs::permissions(t / "src", fs::perms::owner_read);
    ASSERT_TRUE(vp::copy_file_synced(t / "src", t / "copy").ok());
    EXPECT_EQ(vorlix_testing::read_file(t / "copy"), "synced copy");
    EXPECT_EQ(fs::status(t / "copy").permissions() & fs::perms::owner_write, fs::perms::none);
    auto synced = vp::sync_file(t / "copy");
    EXPECT_TRUE(synced.ok()) << synced.error();
    // Flushing must not leave the file writable, even if write access was needed for a moment.
    EXPECT_EQ(fs::status(t / "copy").permissions() & fs::perms::owner_write, fs::perms::none);

    EXPECT_FALSE(vp::copy_file_synced(t / "missing", t / "x").ok());
    EXPECT_FALSE(vp::sync_file(t / "missing").ok());
    EXPECT_FALSE(vp::copy_file_synced(t / "src", t / "src").ok());  // onto itself: refused, not emptied
    EXPECT_EQ(vorlix_testing::read_file(t / "src"), "synced copy");
    // Write permission is given back because Windows refuses to delete a read-only file.
    for (const char* f : {"src", "copy"}) fs::permissions(t / f, fs::perms::owner_write, fs::perm_options::add);
}

namespace {

// Polls the condition every 20 ms for up to 60 seconds. The condition is tested before the clock,
// so one that already holds returns at once and one met during the last sleep still counts. The
// steady clock keeps changes to the system time from shortening or stretching the wait.
bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

namespace {

void every_operation(const fs::path& dir);

}  // namespace

// Paths in any script, and paths longer than Windows takes as they are (260
// characters).
TEST(Files, EveryOperationTakesNonAsciiAndLongPaths) {
    TempDir t;
    // Two long names are used instead of one because file systems commonly limit a single name to
    // 255 units. On Windows they come to 130 and 123 units, the last character taking two, so with
    // separators they add 255 to the temporary path; the assertion confirms that the total passes
    // 260.
    const fs::path deep = t.path() / vp::path_from_utf8("longa ção " + std::string(120, 'l')) /
                          vp::path_from_utf8(std::string(120, 'm') + " 𝄞");
    ASSERT_GT(deep.native().size(), 260u);
    for (const fs::path& dir : {t.path() / vp::path_from_utf8("pasta ação ünï 名前 𝄞"), deep}) {
        // Both folders run through the same checks, so the trace adds to a failure message which
        // folder it was for.
        SCOPED_TRACE(vp::utf8_of(dir));
        every_operation(dir);
    }
}

namespace {

// Takes a folder that need not exist, creates it, and removes it at the end. The steps form a
// chain in which each relies on the files left by the earlier ones, so a new step has to fit the
// names and contents at its place.
void every_operation(const fs::path& dir) {
    const std::string name = "ficheiro ç 𝄞.bin";
    const fs::path file = dir / vp::path_from_utf8(name);
    ASSERT_TRUE(vp::create_dirs(dir / "sub").ok());
    EXPECT_EQ(*vp::target_kind(dir), FileKind::Folder);

    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(vp::write_file(file, bytes).ok());
    EXPECT_EQ(*vp::read_file(file), bytes);
    EXPECT_EQ(*vp::own_kind(file), FileKind::File);
    EXPECT_TRUE(vp::is_file(file));
    EXPECT_FALSE(vp::is_missing(file));
    // Also true when the parent folder is absent, not just the last name.
    EXPECT_TRUE(vp::is_missing(dir / "nothing" / "here"));
    ASSERT_TRUE(vp::write_file_synced(file, "synced").ok());
    ASSERT_TRUE(vp::sync_folder(dir).ok());

    const fs::path copy = dir / vp::path_from_utf8("cópia.bin");
    ASSERT_TRUE(vp::copy_file(file, copy).ok());
    EXPECT_EQ(*vp::read_file(copy), "synced");
    ASSERT_TRUE(vp::write_file(file, "newer").ok());
    ASSERT_TRUE(vp::copy_file(file, copy).ok());  // over an existing file
    EXPECT_EQ(*vp::read_file(copy), "newer");
    EXPECT_FALSE(vp::copy_file(file, file).ok());  // onto itself: refused, not emptied
    EXPECT_EQ(*vp::read_file(file), "newer");
    ASSERT_TRUE(vp::copy_permissions(file, copy).ok());

    const fs::path moved = dir / "sub" / vp::path_from_utf8("movido ñ.bin");
    ASSERT_TRUE(vp::write_file(moved, "old").ok());
    ASSERT_TRUE(vp::rename_replace(copy, moved).ok());  // over an existing file
    EXPECT_EQ(*vp::read_file(moved), "newer");
    EXPECT_TRUE(vp::is_missing(copy));
    // The rename just above used up the source, so repeating it must fail and leave the moved file
    // alone.
    EXPECT_FALSE(vp::rename_replace(copy, moved).ok());

    auto entries = vp::list_dir(dir);
    ASSERT_TRUE(entries.ok()) << entries.error();
    std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
    // The copy now lies in "sub" under another name and the listing does not descend, so just the
    // file and "sub" remain. Names come back as UTF-8, equal to the text the path was made from.
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, name);
    EXPECT_EQ((*entries)[0].kind, FileKind::File);
    EXPECT_EQ((*entries)[1].name, "sub");
    EXPECT_EQ((*entries)[1].kind, FileKind::Folder);
    EXPECT_EQ(vp::path_from_utf8(vp::utf8_of(file)), file);

    {
        // The scope closes the file before the removals below, since an open handle can block
        // deletion on Windows.
        auto opened = vp::File::open_read(file);
        ASSERT_TRUE(opened.ok()) << opened.error();
        // The size is wrapped twice, in a result and in an optional, hence the two stars; 5 is the
        // length of "newer". The first read returns fewer bytes than the buffer holds, and the
        // next returns 0 for the end of the file.
        EXPECT_EQ(**opened->regular_size(), 5u);
        char buf[16];
        EXPECT_EQ(*opened->read(buf, sizeof buf), 5u);
        EXPECT_EQ(*opened->read(buf, sizeof buf), 0u);
    }
    EXPECT_FALSE(vp::File::open_read(dir).ok());
    EXPECT_FALSE(vp::read_file(dir).ok());
    {
        auto created = vp::File::create_unlinked(dir / vp::path_from_utf8("novo é.bin"), false);
        ASSERT_TRUE(created.ok()) << created.error();
        // Each step is asserted by itself, because a failed write may come to light only at the
        // sync or the close.
        ASSERT_TRUE(created->write("x").ok());
        ASSERT_TRUE(created->sync().ok());
        ASSERT_TRUE(created->close().ok());
    }

    {
        // The lock has to be gone again before the folder is removed, so it lives in a scope of
        // its own.
        auto lock = vp::FolderLock::try_take(dir);
        ASSERT_TRUE(lock.ok()) << lock.error();
        EXPECT_TRUE(lock->has_value());
    }

    ASSERT_TRUE(vp::remove_file(file).ok());
    EXPECT_FALSE(vp::remove_file(file).ok());
    EXPECT_FALSE(vp::remove_file(dir / "sub").ok());  // a folder is refused
    ASSERT_TRUE(vp::remove_all(dir).ok());
    EXPECT_TRUE(vp::is_missing(dir));
    EXPECT_TRUE(vp::remove_all(dir).ok());
}

}  // namespace

// The lock is on the folder, not on this process: another program is refused
// while it is held, and a holder that ends without letting go frees it.
TEST(FolderLock, HeldAgainstASecondProcess) {
    TempDir t;
    const fs::path folder = t.path() / vp::path_from_utf8("instalação");
    ASSERT_TRUE(vp::create_dirs(folder).ok());
    // Runs the helper to completion and returns what it printed, or the error text if it could not
    // be run, so a failed start shows up in the comparison message.
    auto ask = [&] {
        vp::Command c;
        c.program = vp::utf8_of(helper_program());
        c.args = {"lock", vp::utf8_of(folder)};
        c.out = vp::Output::Capture;
        auto done = vp::run_wait(c);
        return done.ok() ? done->out : done.error();
    };
    {
        auto held = vp::FolderLock::try_take(folder);
        ASSERT_TRUE(held.ok()) << held.error();
        ASSERT_TRUE(held->has_value());
        EXPECT_EQ(ask(), "refused");
    }
    EXPECT_EQ(ask(), "taken");

    // This helper holds the lock and is steered by two files: "ready" appearing tells the test to
    // go on, and the test then writes "go" to let it finish.
    vp::Command hold;
    hold.program = vp::utf8_of(helper_program());
    hold.args = {"hold", vp::utf8_of(folder), vp::utf8_of(t / "ready"), vp::utf8_of(t / "go")};
    ASSERT_TRUE(vp::start_detached(hold).ok());
    ASSERT_TRUE(wait_for([&] { return fs::exists(t / "ready"); }));
    EXPECT_FALSE(vp::FolderLock::try_take(folder)->has_value());
    vorlix_testing::write_file(t / "go", "");
    // A detached process cannot be waited for here, so the lock is tried until it is free. A lock
    // gained in the lambda is released as it returns.
    EXPECT_TRUE(wait_for([&] {
        auto again = vp::FolderLock::try_take(folder);
        return again.ok() && again->has_value();
    }));
}

#ifdef _WIN32
// Symbolic links and junctions are links: never followed by the walks, removed
// as themselves. Wine makes such links but cannot open them by name.
TEST(Files, ReparsePointsAreLinks) {
    TempDir t;
    vorlix_testing::write_file(t / "target" / "inside.txt", "kept");
    const fs::path to_folder = t.path() / vp::path_from_utf8("ligação");
    const fs::path to_file = t / "file-link";
    // The unprivileged flag lets Windows make the link without elevation when developer mode is
    // on. Otherwise the call may fail, and the test is skipped.
    if (!CreateSymbolicLinkW(to_folder.c_str(), (t / "target").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "this system does not let the tests make a symbolic link (error " << GetLastError() << ")";
    }
    if (GetFileAttributesW(to_folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "the symbolic link was made but cannot be looked at by name (Wine makes links it cannot "
                        "open)";
    }
    ASSERT_TRUE(CreateSymbolicLinkW(to_file.c_str(), (t / "target" / "inside.txt").c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    EXPECT_EQ(*vp::own_kind(to_folder), FileKind::Link);
    EXPECT_EQ(*vp::own_kind(to_file), FileKind::Link);
    EXPECT_EQ(*vp::target_kind(to_folder), FileKind::Folder);
    EXPECT_EQ(*vp::target_kind(to_file), FileKind::File);
    auto entries = vp::list_dir(t.path());
    ASSERT_TRUE(entries.ok());
    for (const auto& e : *entries) {
        if (e.name == "ligação" || e.name == "file-link") {
            EXPECT_EQ(e.kind, FileKind::Link) << e.name;
        }
    }
    ASSERT_TRUE(vp::remove_file(to_file).ok());
    // The folder link is moved into a real folder that is then removed whole: the removal must
    // delete the link itself and not walk through it into "target", whose file is checked last.
    vorlix_testing::write_file(t / "holder" / "x", "x");
    ASSERT_TRUE(vp::rename_replace(to_folder, t / "holder" / "link").ok());
    ASSERT_TRUE(vp::remove_all(t / "holder").ok());
    EXPECT_EQ(vorlix_testing::read_file(t / "target" / "inside.txt"), "kept");
}

// The form the file functions hand a path to the system in: a long one made
// absolute, with "/" and ".." resolved, behind "\\?\"; a short one as it is.
TEST(Files, LongPathsGetTheVerbatimForm) {
    // Two names of 150 characters pass the limit of 260 only when joined, so each long case has at
    // least one separator between them.
    const std::wstring a(150, L'a');
    const std::wstring b(150, L'b');
    wchar_t here[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
    const std::wstring cwd = here;
    // Windows does not parse a path behind "\\?\", so "/" and ".." must be resolved beforehand: in
    // the fourth case "x/.." cancels out and "/./" becomes one backslash. A server path swaps its
    // leading "\\" for "\\?\UNC\". A relative path gets the current folder in front, with a
    // separator added unless that folder already ends in one, as a drive root does.
    const struct {
        std::wstring given, expected;
    } cases[] = {
        {LR"(C:\games\Vorlix)", LR"(C:\games\Vorlix)"},
        {L"data/a.txt", L"data/a.txt"},
        {LR"(C:\)" + a + LR"(\)" + b, LR"(\\?\C:\)" + a + LR"(\)" + b},
        {LR"(C:\)" + a + L"/x/../" + b + L"/./c.txt", LR"(\\?\C:\)" + a + LR"(\)" + b + LR"(\c.txt)"},
        {LR"(\\server\share\)" + a + LR"(\)" + b, LR"(\\?\UNC\server\share\)" + a + LR"(\)" + b},
        {LR"(\\?\C:\)" + a + L"/" + b, LR"(\\?\C:\)" + a + L"/" + b},  // taken as it is
        {a + LR"(\)" + b, LR"(\\?\)" + cwd + (cwd.ends_with(L'\\') ? L"" : LR"(\)") + a + LR"(\)" + b},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vp::system_path(fs::path(c.given)).native(), c.expected) << vp::utf8_of(c.given);
    }
}

#endif

// Enough files that several threads take part, in folders at three depths,
// with a read-only file and an empty folder; a link inside leads out, and what
// it leads to stays.
TEST(Files, FolderNamesAreListedOnce) {
    TempDir t;
    vorlix_testing::write_file(t / "a.bin", "x");
    vorlix_testing::write_file(t / "a.bin.vorlix-old", "x");
    ASSERT_TRUE(vp::create_dirs(t / "Data").ok());
    auto names = vp::FolderNames::list(t.path());
    ASSERT_TRUE(names.ok()) << names.error();
    // Names must match in full: "a.bin" and "a.bin.vorlix-old" share a beginning, and neither the
    // shorter "a.bi" nor another suffix may be found.
    for (const char* there : {"a.bin", "a.bin.vorlix-old", "Data"}) EXPECT_TRUE(names->holds(there)) << there;
    for (const char* absent : {"a.bi", "a.bin.vorlix-new", "b", ""}) EXPECT_FALSE(names->holds(absent)) << absent;
#ifdef _WIN32
    // The file system finds these names too: "not there" would be wrong.
    EXPECT_TRUE(names->holds("A.BIN"));
    EXPECT_TRUE(names->holds("data"));
    // No file of this name was made, yet the answer is yes: on Windows a name outside ASCII is
    // reported as possibly present and not ruled out.
    EXPECT_TRUE(names->holds("\xc3\xa9.bin"));
#else
    EXPECT_FALSE(names->holds("A.BIN"));
#endif
    EXPECT_FALSE(vp::FolderNames::list(t / "missing").ok());

    // Many folders, each listed when first asked about: what is added later is
    // not seen, a folder that is not there holds nothing, and one that cannot
    // be listed may hold anything.
    vp::FolderListings listings;
    // The first question lists the folder and later ones are answered from that listing, so b.bin
    // stays absent below even after it is written.
    EXPECT_TRUE(listings.may_exist(t / "a.bin"));
    EXPECT_FALSE(listings.may_exist(t / "b.bin"));
    vorlix_testing::write_file(t / "b.bin", "x");
    EXPECT_FALSE(listings.may_exist(t / "b.bin"));
    EXPECT_FALSE(listings.may_exist(t / "missing" / "a.bin"));
    // Here the parent is a file, so listing it fails for a reason other than absence, and the
    // cautious answer is that the name may exist.
    EXPECT_TRUE(listings.may_exist(t / "a.bin" / "inside"));
}

// Runs the same removals with one thread and with four, as the outcome must not depend on the
// number. Each round builds 900 files in nested folders, which makes the order matter: a folder
// can go only after everything in it has gone.
TEST(Files, RemoveTreeAndRemoveFilesOnThreads) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        TempDir t;
        const fs::path tree = t / "tree";
        std::vector<fs::path> made;
        for (const char* folder : {"a", "a/b", "c/d/e"}) {
            for (int i = 0; i < 300; ++i) {
                made.push_back(tree / folder / ("f" + std::to_string(i)));
                ASSERT_TRUE(vp::create_dirs(made.back().parent_path()).ok());
                vorlix_testing::write_file(made.back(), "x");
            }
        }
        // Windows refuses to delete a read-only file as it stands, so the removal has to deal with
        // that.
        fs::permissions(made.front(), fs::perms::owner_read);
        ASSERT_TRUE(vp::create_dirs(tree / "empty" / "deeper").ok());
        vorlix_testing::write_file(t / "outside" / "kept", "kept");
#ifndef _WIN32
        // The link lies inside the tree but points out of it; the removal must take the link and
        // leave "kept" alone.
        fs::create_directory_symlink(t / "outside", tree / "a" / "link");
#endif
        ASSERT_TRUE(vp::remove_tree(tree, threads).ok());
        EXPECT_TRUE(vp::is_missing(tree));
        EXPECT_TRUE(fs::exists(t / "outside" / "kept"));
        EXPECT_TRUE(vp::remove_tree(tree, threads).ok());  // nothing there

        // The list's own files, one of them already gone.
        std::vector<fs::path> listed;
        for (int i = 0; i < 600; ++i) {
            listed.push_back(t / ("g" + std::to_string(i)));
            // g7 is listed but never written: a file that is already gone must not make the whole
            // call fail.
            if (i != 7) vorlix_testing::write_file(listed.back(), "y");
        }
        ASSERT_TRUE(vp::remove_files(listed, threads).ok());
        for (const auto& f : listed) EXPECT_TRUE(vp::is_missing(f)) << f;
        EXPECT_TRUE(fs::exists(t / "outside" / "kept"));
    }
}
