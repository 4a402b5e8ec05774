#include "swap.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install.hpp"
#include "vorlix_testing/snapshot.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Result;
using vorlix_testing::read_file;
using vorlix_testing::snapshot;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;

// An installation with a game and five other files (the fourth one new), and
// staged copies of all six, the game last in the list.
struct Install {
    TempDir dir;
    std::map<std::string, std::string> before;
    std::vector<fs::path> staged;
    fs::path game() const { return dir / "vorlix.exe"; }

    explicit Install(bool with_game = true) {
        if (with_game) write_file(game(), "old game");
        for (const char* f : {"a.txt", "data/b.bin", "data/c.bin", "e.txt"}) write_file(dir / f, std::string("old ") + f);
        fs::create_directories(dir / "data/new");
        before = snapshot(dir.path());
        for (const char* f : {"a.txt", "data/b.bin", "data/c.bin", "data/new/d.bin", "e.txt", "vorlix.exe"}) {
            write_file(staged_path(dir / f), std::string("new ") + f);
            staged.push_back(dir / f);
        }
    }
};

// The platform's rename, failing at the n-th call (1-based) and counting calls.
struct FailingRename {
    explicit FailingRename(int n) : fail_at(n) {}
    int fail_at;
    int calls = 0;
    std::vector<std::string> log;
    Rename as_rename(const fs::path& root) {
        return [this, root](const fs::path& from, const fs::path& to) -> Result<void> {
            ++calls;
            log.push_back(fs::relative(from, root).string() + " -> " + fs::relative(to, root).string());
            if (calls == fail_at) return err("injected failure");
            return platform_rename(from, to);
        };
    }
};

Result<void> no_finish() { return {}; }

TEST(Swap, SucceedsWithTheGameFirstAndLeavesNoSideFiles) {
    Install in;
    FailingRename rename(0);
    auto r = swap_staged(in.staged, in.game(), no_finish, rename.as_rename(in.dir.path()));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(rename.log.front(), "vorlix.exe.vorlix-new -> vorlix.exe");
    auto after = snapshot(in.dir.path());
    for (const auto& [path, content] : after) {
        EXPECT_FALSE(path.ends_with(".vorlix-new") || path.ends_with(".vorlix-old")) << path;
        if (content != "<folder>") {
            EXPECT_EQ(content, "new " + path);
        }
    }
    EXPECT_EQ(after.count("data/new/d.bin"), 1u);
}

TEST(Swap, EveryFailingStepRestoresTheFolder) {
    // A clean run's rename calls: one for the game, two for each existing file,
    // one for the new file; then the finish step.
    Install probe;
    FailingRename counter(0);
    ASSERT_TRUE(swap_staged(probe.staged, probe.game(), no_finish, counter.as_rename(probe.dir.path())).ok());
    const int renames = counter.calls;
    ASSERT_EQ(renames, 1 + 2 * 4 + 1);

    for (int step = 1; step <= renames + 1; ++step) {
        for (bool with_game : {true, false}) {
            Install in(with_game);
            FailingRename rename(step);
            bool finish_ran = false;
            Finish finish = [&]() -> Result<void> {
                finish_ran = true;
                if (step == renames + 1) return err("finish failed");
                return {};
            };
            auto r = swap_staged(in.staged, in.game(), finish, rename.as_rename(in.dir.path()));
            ASSERT_FALSE(r.ok()) << "step " << step;
            if (step == 1) EXPECT_EQ(r.error(), "close the game before updating");
            else if (step == renames + 1) EXPECT_EQ(r.error(), "finish failed");
            else EXPECT_NE(r.error().find("injected failure"), std::string::npos) << r.error();
            EXPECT_EQ(finish_ran, step == renames + 1);
            EXPECT_EQ(snapshot(in.dir.path()), in.before) << "step " << step << (with_game ? "" : ", first install");
        }
    }
}

TEST(Swap, TargetsThatAreNotFiles) {
    Install in;
    fs::remove(in.dir / "e.txt");
    fs::create_directory(in.dir / "e.txt");
    in.before = snapshot(in.dir.path());
    in.before.erase("e.txt.vorlix-new");
    for (const auto& t : in.staged) in.before.erase(fs::relative(staged_path(t), in.dir.path()).string());
    auto r = swap_staged(in.staged, in.game(), no_finish, platform_rename);
    EXPECT_EQ(r.error(), "replace " + (in.dir / "e.txt").string() + " failed: not a file");
    EXPECT_EQ(snapshot(in.dir.path()), in.before);

    // A link is not replaced either, and what it points to is left alone.
    TempDir d;
    write_file(d / "real", "real");
    fs::create_symlink(d / "real", d / "link");
    write_file(staged_path(d / "link"), "new");
    EXPECT_EQ(swap_one(d / "link", platform_rename).error(), "replace " + (d / "link").string() + " failed: not a file");
    EXPECT_EQ(read_file(d / "real"), "real");
}

TEST(Swap, OnlyAMissingTargetCountsAsNew) {
    // A target whose metadata cannot be read for another reason is not touched,
    // and the roll-back deletes nothing that was there before.
    TempDir d;
    write_file(d / "plain", "a file where a folder should be");
    write_file(d / "first", "old first");
    write_file(staged_path(d / "first"), "new first");
    auto before = snapshot(d.path());
    before.erase("first.vorlix-new");
    auto r = swap_staged({d / "first", d / "plain/child"}, std::nullopt, no_finish, platform_rename);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "replace " + (d / "plain/child").string() + " failed: Not a directory");
    EXPECT_EQ(snapshot(d.path()), before);
}

TEST(Swap, EmptyListRunsFinishOnly) {
    TempDir d;
    int ran = 0;
    EXPECT_TRUE(swap_staged({}, d / "vorlix.exe", [&]() -> Result<void> { ++ran; return {}; }, platform_rename).ok());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(snapshot(d.path()).empty());
    EXPECT_EQ(backup_path("data/a.bin"), fs::path("data/a.bin.vorlix-old"));
    EXPECT_EQ(staged_path("data/a.bin"), fs::path("data/a.bin.vorlix-new"));
}

}  // namespace
}  // namespace launcher
