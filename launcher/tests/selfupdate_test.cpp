/*
 * Runs the launcher's update of its installed copy against a local HTTPS site and a temporary
 * folder. A test publishes launcher bytes, gets the manifest entry that lists them and hands it to
 * `update_launcher`, which compares versions, downloads to a side file, checks the download, moves
 * the old copy aside and puts the new one in its place. The result is true when the copy was
 * replaced, false when there was nothing to do, and an error otherwise. Most checks come down to
 * one rule: after a failure the old copy is still there, byte for byte. The last test covers the
 * file that records the outcome.
 */
#include "selfupdate.hpp"

#include <release_manifest/build.hpp>
#include <vlk_platform/files.hpp>
#include <vorlix_testing/https_site.hpp>
#include <vorlix_testing/temp_dir.hpp>

#include "launcher_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using release_manifest::Launcher;
using vlk_platform::Result;
using vlk_platform::Version;
using vorlix_testing::HttpsSite;
using vorlix_testing::Reply;
using vorlix_testing::TempDir;

using launcher::test_files::launcher_bytes;

// Used both to fill honest manifest entries and, with other input, to make one that cannot match.
std::string sha256(std::string_view bytes) {
    release_manifest::Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish();
}

// The path is the bundle folder given to `update_launcher` plus the entry's file name, so a wrong
// join of the two would miss the served file.
constexpr std::string_view served = "/downloads/vorlix-launcher.exe";

class SelfUpdate : public ::testing::Test {
protected:
    // The order of the members matters: `net` reads the site's certificate and the three paths are
    // built from `dir`, so `site` and `dir` must be declared ahead of them.
    HttpsSite site;
    Network net{site.ca_pem(), std::chrono::seconds(5)};
    TempDir dir;
    Channel ch = Channel::make();
    fs::path copy = dir / "launcher.exe";
    // The download is written here first, so a broken transfer does not touch the copy.
    fs::path fresh = dir / "launcher.exe.vorlix-new";
    // The old copy waits under this name while the new one is moved in, and is moved back if that
    // fails.
    fs::path backup = dir / "launcher.exe.vorlix-old";

    // Serves the bytes as the release's launcher and gives the manifest entry that
    // lists them at `listed`.
    Launcher publish(const std::string& bytes, Version listed) {
        site.serve(std::string(served), Reply::bytes(bytes));
        // Digest and size are taken from the same bytes that are served, so an entry made here
        // passes both checks; `listed` agrees with the marker inside the bytes only if the caller
        // sees to it.
        return Launcher{"vorlix-launcher.exe", sha256(bytes), bytes.size(), listed};
    }
    Result<bool> update(const Launcher& entry) {
        return update_launcher(dir.path(), site.url("/downloads"), entry, ch.tx, net);
    }
    // Takes the rename step from the caller, which lets a test make one chosen move fail.
    Result<bool> update_with(const Launcher& entry, const Rename& rename) {
        return update_launcher_with(dir.path(), site.url("/downloads"), entry, ch.tx, net, rename);
    }
    // Nothing but the copy itself (or nothing at all) is left of the update.
    void expect_no_side_files() {
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_FALSE(fs::exists(backup));
    }
};

TEST_F(SelfUpdate, ReplacesTheCopyOnlyWhenItsMarkerIsMissingOrOlder) {
    struct Case {
        const char* name;
        std::optional<std::string> copy_marker;  // the copy's marker; no copy at all when `no_copy`
        Version listed;
        bool replaced;
        bool no_copy = false;
    };
    // The copy is replaced when its marker is absent, cannot be parsed or is strictly older.
    // Numbers are compared, not text: 2.0.10 is newer than 2.0.9 although it sorts before it as a
    // string. "0.17" has two parts and does not parse, so even a listed 0.0.0 replaces it.
    const std::vector<Case> cases = {
        {"equal", "0.17.5", {0, 17, 5}, false},
        {"copy newer", "0.17.5", {0, 16, 9}, false},
        {"copy newer by patch only", "2.0.10", {2, 0, 9}, false},
        {"copy older by patch", "0.17.4", {0, 17, 5}, true},
        {"copy older by major", "0.99.99", {1, 0, 0}, true},
        {"copy without a marker", std::nullopt, {0, 0, 1}, true},
        {"copy with an unparsable marker", "0.17", {0, 0, 0}, true},
        {"no copy", std::nullopt, {9, 9, 9}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "launcher.exe");
        const std::string old_bytes = launcher_bytes(c.copy_marker, "old");
        if (!c.no_copy) vorlix_testing::write_file(copy, old_bytes);
        // The site keeps counting over the whole loop, so each case looks at the difference.
        const std::size_t hits_before = site.hits(served);

        const std::string listed = std::to_string(c.listed.major) + "." + std::to_string(c.listed.minor) + "." +
                                   std::to_string(c.listed.patch);
        // The new bytes must carry the listed version as their marker, or the update would refuse
        // them after the download.
        const std::string new_bytes = launcher_bytes(listed, "new");
        const auto result = update(publish(new_bytes, c.listed));

        ASSERT_TRUE(result.ok()) << result.error();
        // Having no copy to update is a success with the answer false, not an error.
        EXPECT_EQ(*result, c.replaced);
        EXPECT_EQ(site.hits(served) - hits_before, c.replaced ? 1u : 0u) << "downloaded only when needed";
        if (c.no_copy) {
            EXPECT_FALSE(fs::exists(copy)) << "a copy is never created";
        } else {
            EXPECT_EQ(vorlix_testing::read_file(copy), c.replaced ? new_bytes : old_bytes);
        }
        expect_no_side_files();
    }
}

TEST_F(SelfUpdate, TheNewCopyCanStartLikeTheOldOne) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits: a program starts by its name";
#endif
    // The new file takes over the old one's mode, whatever it is: a copy at 0644 stays at 0644 and
    // is not made executable.
    for (const fs::perms mode : {fs::perms(0755), fs::perms(0700), fs::perms(0644)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        vorlix_testing::write_file(copy, launcher_bytes("0.1.0", "old"));
        fs::permissions(copy, mode);
        const auto result = update(publish(launcher_bytes("0.2.0", "new"), {0, 2, 0}));
        ASSERT_TRUE(result.ok()) << result.error();
        ASSERT_TRUE(*result);
        EXPECT_EQ(vorlix_testing::read_file(copy), launcher_bytes("0.2.0", "new"));
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, mode);
        expect_no_side_files();
    }
}

TEST_F(SelfUpdate, AFolderNamedLikeTheCopyIsLeftAlone) {
    // A folder in the copy's place is treated like a missing copy: the answer is false and no
    // request is sent. The inner folder shows that nothing was cleared away.
    fs::create_directories(copy / "inside");
    const auto result = update(publish(launcher_bytes("1.0.0"), {1, 0, 0}));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(*result);
    EXPECT_EQ(site.hits(served), 0u);
    EXPECT_TRUE(fs::is_directory(copy / "inside"));
}

TEST_F(SelfUpdate, DownloadsFromTheBundleFolderWithProgress) {
    vorlix_testing::write_file(copy, launcher_bytes("0.1.0"));
    const std::string bytes = launcher_bytes("0.2.0", std::string(200 * 1024, 'x'));
    const auto result = update(publish(bytes, {0, 2, 0}));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(*result);
    const auto seen = site.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, served);
    std::size_t progress = 0;
    // The channel may hold other kinds of message, so the progress ones are counted by type.
    for (const auto& m : ch.rx.drain()) progress += std::holds_alternative<msg::Progress>(m) ? 1 : 0;
    // How many messages a download of 200 KiB brings is left open; one is enough.
    EXPECT_GE(progress, 1u);
}

TEST_F(SelfUpdate, RefusesADownloadThatIsNotTheListedLauncher) {
    struct Case {
        const char* name;
        std::string served_bytes;
        Launcher entry;  // sha256 and size filled from `served_bytes` when empty
        std::string want;
        bool status_404 = false;
    };
    const std::string good = launcher_bytes("0.17.5");
    // In the marker cases digest and size are filled in to fit the served bytes, so just the
    // version check can refuse them. In the digest and size cases the marker is right and one
    // listed value is wrong. The last case serves 100000 bytes more than listed and is stopped by
    // the size limit, before any talk of a digest.
    const std::vector<Case> cases = {
        {"marker older than listed", launcher_bytes("0.17.4"), {"x", "", 0, {0, 17, 5}},
         "the downloaded launcher's version is not the manifest's"},
        {"marker newer than listed", launcher_bytes("0.17.6"), {"x", "", 0, {0, 17, 5}},
         "the downloaded launcher's version is not the manifest's"},
        {"no marker", launcher_bytes(std::nullopt), {"x", "", 0, {0, 17, 5}},
         "the downloaded launcher's version is not the manifest's"},
        {"digest differs", good, {"x", sha256("other"), good.size(), {0, 17, 5}},
         "the download does not match its SHA-256"},
        {"size differs", good, {"x", sha256(good), good.size() + 1, {0, 17, 5}}, "the download is"},
        {"not on the site", good, {"x", sha256(good), good.size(), {0, 17, 5}}, "download failed", true},
        {"longer than listed", good + std::string(100000, 'x'), {"x", sha256(good), good.size(), {0, 17, 5}},
         "download too large: more than " + std::to_string(good.size()) + " bytes"},
    };
    // 0.17.0 is older than the listed 0.17.5, so no case ends early with nothing to do.
    const std::string old_bytes = launcher_bytes("0.17.0", "old");
    // Taken by value because the entry is completed inside the loop.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        vorlix_testing::write_file(copy, old_bytes);
        c.entry.name = "vorlix-launcher.exe";
        // An empty digest asks for the true digest and size of the served bytes; the size of 0 in
        // those rows is a filler.
        if (c.entry.sha256.empty()) {
            c.entry.sha256 = sha256(c.served_bytes);
            c.entry.size = c.served_bytes.size();
        }
        site.serve(std::string(served), c.status_404 ? Reply::status_only(404) : Reply::bytes(c.served_bytes));
        const auto result = update(c.entry);
        ASSERT_FALSE(result.ok());
        // Just the start is compared, since some messages go on with details such as the sizes.
        EXPECT_THAT(result.error(), StartsWith(c.want));
        EXPECT_EQ(vorlix_testing::read_file(copy), old_bytes);
        expect_no_side_files();
    }
}

TEST_F(SelfUpdate, ReplacesAStaleBackup) {
    vorlix_testing::write_file(copy, launcher_bytes("0.1.0"));
    // A backup left by a run that was cut short must not block the next update; it is overwritten
    // and then removed with the new one.
    vorlix_testing::write_file(backup, "left from an earlier run");
    const std::string bytes = launcher_bytes("0.2.0");
    const auto result = update(publish(bytes, {0, 2, 0}));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(*result);
    EXPECT_EQ(vorlix_testing::read_file(copy), bytes);
    expect_no_side_files();
}

TEST_F(SelfUpdate, CopyStaysWhenItCannotBeMovedAside) {
    const std::string old_bytes = launcher_bytes("0.1.0");
    vorlix_testing::write_file(copy, old_bytes);
    // A folder with something in it cannot be replaced by a file, so moving the copy to the backup
    // name fails.
    fs::create_directories(backup / "in the way");
    const auto result = update(publish(launcher_bytes("0.2.0"), {0, 2, 0}));
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("could not move the launcher aside: "));
    // The message must go on after the prefix with the system's reason.
    EXPECT_GT(result.error().size(), std::string("could not move the launcher aside: ").size());
    EXPECT_EQ(vorlix_testing::read_file(copy), old_bytes);
    // The check of both side files would fail here, because the folder at the backup name is the
    // test's own.
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(SelfUpdate, PreviousCopyComesBackWhenTheNewOneCannotBePlaced) {
    const std::string old_bytes = launcher_bytes("0.1.0");
    vorlix_testing::write_file(copy, old_bytes);
    std::vector<std::pair<fs::path, fs::path>> moves;
    // Moving the download over the copy fails as a file held open by another
    // program does; moving the copy aside works.
    const Rename rename = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        moves.emplace_back(from, to);
        if (from == fresh) return vlk_platform::err("Access is denied.");
        return vlk_platform::rename_replace(from, to);
    };
    const auto result = update_with(publish(launcher_bytes("0.2.0"), {0, 2, 0}), rename);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "could not put the new launcher in place: Access is denied.");
    // The list ends with the failed move, yet the old bytes are back at `copy`: putting them back
    // does not go through the given function and so cannot be stopped by it.
    const std::vector<std::pair<fs::path, fs::path>> want = {{copy, backup}, {fresh, copy}};
    EXPECT_EQ(moves, want);
    EXPECT_EQ(vorlix_testing::read_file(copy), old_bytes);
    expect_no_side_files();
}

TEST_F(SelfUpdate, DecidesAgainUnderTheLockAfterDownloading) {
    vorlix_testing::write_file(copy, launcher_bytes("0.1.0"));
    const std::string bytes = launcher_bytes("0.2.0", std::string(100 * 1024, 'y'));
    const Launcher entry = publish(bytes, {0, 2, 0});

    // The lock is taken before the update starts. The update can compare versions and download
    // without it, but has to wait here before it touches the copy.
    std::unique_lock hold(launcher_copy_lock());
    auto running = std::async(std::launch::async, [&] { return update(entry); });
    // The download goes on while the lock is held by someone else.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::error_code ec;
    // While the file does not exist, `file_size` sets `ec` and returns the largest value, which
    // differs from the wanted size, so the loop goes on waiting instead of throwing.
    while (fs::file_size(fresh, ec) != bytes.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(fs::file_size(fresh, ec), bytes.size());
    // Leaves the update time to run on past the download, so that one which ignored the lock would
    // be caught by the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Meanwhile a set-up puts a newer launcher in place: it must not be downgraded.
    const std::string newer = launcher_bytes("0.3.0");
    // When the download began the copy was 0.1.0 and 0.2.0 was an update. Now the copy is 0.3.0,
    // so a second comparison under the lock has to answer false and throw the download away.
    vorlix_testing::write_file(copy, newer);
    hold.unlock();

    const auto result = running.get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(*result);
    EXPECT_EQ(vorlix_testing::read_file(copy), newer);
    expect_no_side_files();
}

TEST_F(SelfUpdate, RecordKeepsTheErrorFileInStepWithTheLastResult) {
    const fs::path record = dir / "launcher-update.error";
    // An error is written as its text and a newline, replacing the earlier text. Either kind of
    // success removes the file, so its presence means that the last update failed.
    record_launcher_update(dir.path(), vlk_platform::err("could not move the launcher aside: busy"));
    EXPECT_EQ(vorlix_testing::read_file(record), "could not move the launcher aside: busy\n");
    record_launcher_update(dir.path(), vlk_platform::err("second"));
    EXPECT_EQ(vorlix_testing::read_file(record), "second\n");
    record_launcher_update(dir.path(), Result<bool>(false));
    EXPECT_FALSE(fs::exists(record));
    // The file is already gone at this point; having nothing to remove is no problem.
    record_launcher_update(dir.path(), Result<bool>(true));
    EXPECT_FALSE(fs::exists(record));
    // A folder that cannot take the file: nothing is reported, nothing thrown.
    record_launcher_update(dir / "missing", vlk_platform::err("x"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace launcher
