#include "swap.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "install.hpp"
#include "journal.hpp"
#include "release_manifest/build.hpp"
#include "verify.hpp"
#include "vorlix_testing/snapshot.hpp"
#include "vorlix_testing/temp_dir.hpp"
#include "vorlix_testing/zip_builder.hpp"
#include "vorlix_testing/os_text.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Result;
using vorlix_testing::read_file;
using vorlix_testing::snapshot;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;
using vorlix_testing::ZipBuilder;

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

// Enough replaced files that their backups are removed on several threads:
// the journaled swap still ends with no side file and no journal.
TEST(Swap, ManyBackupsLeaveNothingBehind) {
    TempDir dir;
    std::vector<fs::path> staged;
    write_file(dir / "vorlix.exe", "old game");
    write_file(staged_path(dir / "vorlix.exe"), "new game");
    staged.push_back(dir / "vorlix.exe");
    for (int i = 0; i < 900; ++i) {
        const auto target = dir / ("data" + std::to_string(i % 3)) / ("f" + std::to_string(i));
        write_file(target, "old");
        write_file(staged_path(target), "new");
        staged.push_back(target);
    }
    auto r = swap_staged(staged, dir / "vorlix.exe", no_finish, platform_rename, JournalAt{dir.path(), std::nullopt});
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& [path, content] : snapshot(dir.path())) {
        EXPECT_FALSE(path.ends_with(".vorlix-new") || path.ends_with(".vorlix-old")) << path;
        if (content != "<folder>") {
            EXPECT_EQ(content, path == "vorlix.exe" ? "new game" : "new") << path;
        }
    }
    EXPECT_FALSE(fs::exists(journal_path(dir.path())));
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
          for (bool journaled : {false, true}) {
            Install in(with_game);
            std::optional<JournalAt> journal;
            if (journaled) journal = JournalAt{in.dir.path(), std::nullopt};
            FailingRename rename(step);
            bool finish_ran = false;
            Finish finish = [&]() -> Result<void> {
                finish_ran = true;
                if (step == renames + 1) return err("finish failed");
                return {};
            };
            auto r = swap_staged(in.staged, in.game(), finish, rename.as_rename(in.dir.path()), journal);
            ASSERT_FALSE(r.ok()) << "step " << step;
            if (step == 1) EXPECT_EQ(r.error(), "close the game before updating");
            else if (step == renames + 1) EXPECT_EQ(r.error(), "finish failed");
            else EXPECT_NE(r.error().find("injected failure"), std::string::npos) << r.error();
            EXPECT_EQ(finish_ran, step == renames + 1);
            EXPECT_EQ(snapshot(in.dir.path()), in.before) << "step " << step << (with_game ? "" : ", first install")
                                                         << (journaled ? ", journaled" : "");
          }
        }
    }
}

// The folder as it would be found had the process died at this moment.
void keep_copy(const fs::path& folder, const fs::path& to) {
    fs::copy(folder, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::map<std::string, std::string> files_of(const fs::path& folder) {
    auto tree = snapshot(folder);
    std::erase_if(tree, [](const auto& e) { return e.second == "<folder>"; });
    return tree;
}

TEST(Swap, AJournaledSwapCutShortIsFinishedAtTheNextStart) {
    // An install (its last step writes version.txt: the commit point) and a
    // repair (no last step: the journal's own record is the commit point), each
    // cut short before every forward rename and around its last step.
    for (const bool install : {true, false}) {
        SCOPED_TRACE(install ? "install" : "repair");
        std::map<std::string, std::string> old_files, new_files;
        TempDir crashes;
        int points = 0;
        auto run = [&](bool keep) {
            Install in;
            write_file(in.dir / "version.txt", "v1");
            const auto folder = in.dir.path();
            if (!keep) {
                old_files = files_of(folder);
                std::erase_if(old_files, [](const auto& e) { return e.first.ends_with(".vorlix-new"); });
            }
            int at = 0;
            auto crash_here = [&] {
                if (keep) keep_copy(folder, crashes / std::to_string(++at));
            };
            Rename rename = [&](const fs::path& from, const fs::path& to) {
                crash_here();
                return platform_rename(from, to);
            };
            Result<void> r;
            if (install) {
                // commit_staged's own last step, with a cut before and after it.
                r = swap_staged(in.staged, in.game(),
                                [&]() -> Result<void> {
                                    crash_here();
                                    write_file(folder / "version.txt.vorlix-tmp", "v2");
                                    fs::rename(folder / "version.txt.vorlix-tmp", folder / "version.txt");
                                    crash_here();
                                    return {};
                                },
                                rename, JournalAt{folder, "v2"});
            } else {
                r = swap_staged(in.staged, in.game(), [&]() -> Result<void> {
                    crash_here();
                    return {};
                }, rename, JournalAt{folder, std::nullopt});
            }
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_FALSE(fs::exists(journal_path(folder)));
            if (!keep) new_files = files_of(folder);
            points = at;
        };
        run(false);
        run(true);
        ASSERT_GE(points, 8);
        // Killed right after the commit record: the last cut with it written.
        {
            const auto last = crashes / std::to_string(points);
            const auto committed = crashes / std::to_string(++points);
            keep_copy(last, committed);
            auto journal = Journal::parse(read_file(journal_path(committed)));
            ASSERT_TRUE(journal.ok());
            journal->committed = true;
            ASSERT_TRUE(write_journal(committed, *journal).ok());
        }
        std::map<std::string, int> found;
        for (int at = 1; at <= points; ++at) {
            const auto crashed = crashes / std::to_string(at);
            auto recovered = recover_folder(crashed);
            ASSERT_TRUE(recovered.ok()) << recovered.error();
            const auto files = files_of(crashed);
            const std::string state = files == old_files ? "old" : files == new_files ? "new" : "mixed";
            EXPECT_NE(state, "mixed") << "cut " << at;
            EXPECT_EQ(*recovered == Recovered::Completed, state == "new") << "cut " << at;
            ++found[state];
        }
        EXPECT_GT(found["old"], 0);
        EXPECT_GT(found["new"], 0);
    }
}

TEST(Swap, ManyFilesCutShortAreFinishedAtTheNextStart) {
    // Enough files in several folders for the recovery to run on many threads:
    // half of them replaced, half new, with a stage and its bundle still there.
    // Cut short halfway through the moves, the next start finds the old release;
    // cut short after the commit, the new one; nothing else either way.
    TempDir dir;
    const auto folder = dir / "Vorlix";
    std::vector<fs::path> staged;
    for (int i = 0; i < 1200; ++i) {
        const auto target = folder / ("data" + std::to_string(i % 4)) / ("f" + std::to_string(i));
        if (i % 2 == 0) write_file(target, "old " + std::to_string(i));
        write_file(staged_path(target), "new " + std::to_string(i));
        staged.push_back(target);
    }
    write_file(folder / "version.txt", "v1");
    auto old_files = files_of(folder);
    std::erase_if(old_files, [](const auto& e) { return e.first.ends_with(".vorlix-new"); });
    for (int i = 0; i < 300; ++i) write_file(folder / ".vorlix-update/data" / ("f" + std::to_string(i)), "unpacked");
    write_file(folder / ".vorlix-update.zip", "bundle");

    int renames = 0;
    Rename rename = [&](const fs::path& from, const fs::path& to) {
        if (++renames == 900) keep_copy(folder, dir / "halfway");
        return platform_rename(from, to);
    };
    auto finish = [&]() -> Result<void> {
        write_file(folder / "version.txt", "v2");
        keep_copy(folder, dir / "committed");
        return {};
    };
    ASSERT_TRUE(swap_staged(staged, std::nullopt, finish, rename, JournalAt{folder, "v2"}).ok());
    fs::remove_all(folder / ".vorlix-update");
    fs::remove(folder / ".vorlix-update.zip");
    const auto new_files = files_of(folder);

    const struct {
        const char* cut;
        Recovered outcome;
        const std::map<std::string, std::string>& files;
    } cases[] = {{"halfway", Recovered::RolledBack, old_files}, {"committed", Recovered::Completed, new_files}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        auto recovered = recover_folder(dir / c.cut);
        ASSERT_TRUE(recovered.ok()) << recovered.error();
        EXPECT_EQ(*recovered, c.outcome);
        EXPECT_EQ(files_of(dir / c.cut), c.files);
        EXPECT_FALSE(fs::exists(dir / c.cut / ".vorlix-update"));
    }
}

TEST(Journal, ReadsBackWhatItWritesAndNothingThatLeadsOutOfTheFolder) {
    Journal j;
    j.tag = "v2";
    j.version_changes = true;
    j.targets = {{"vorlix.exe", Journal::Method::GameReplace},
                 {"data/a.bin", Journal::Method::Replace},
                 {"data/new/b.bin", Journal::Method::Create}};
    j.committed = true;
    auto back = Journal::parse(j.render());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->render(), j.render());
    EXPECT_EQ(back->targets.size(), 3u);

    for (const char* text : {"", "vorlix-swap 2\n", "vorlix-swap 1\nreplace ../outside\n",
                             "vorlix-swap 1\nreplace /etc/passwd\n", "vorlix-swap 1\ndelete a\n",
                             "vorlix-swap 1\ntag a b\n"}) {
        EXPECT_FALSE(Journal::parse(text).ok()) << text;
    }
}

TEST(SwapGate, ClosingWaitsForTheRunningSwap) {
    SwapGate gate;
    std::optional<SwapGate::Hold> running;
    running.emplace(gate);
    EXPECT_TRUE(gate.busy());
    std::atomic<bool> ended = false;
    std::thread swap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = true;
        running.reset();
    });
    gate.close_and_wait();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(gate.busy());
    swap.join();
}

TEST(Swap, TargetsThatAreNotFiles) {
    Install in;
    fs::remove(in.dir / "e.txt");
    fs::create_directory(in.dir / "e.txt");
    in.before = snapshot(in.dir.path());
    in.before.erase("e.txt.vorlix-new");
    for (const auto& t : in.staged) in.before.erase(fs::relative(staged_path(t), in.dir.path()).generic_string());
    auto r = swap_staged(in.staged, in.game(), no_finish, platform_rename);
    EXPECT_EQ(r.error(), "replace " + (in.dir / "e.txt").string() + " failed: not a file");
    EXPECT_EQ(snapshot(in.dir.path()), in.before);

#ifndef _WIN32  // Wine makes no symbolic links
    // A link is not replaced either, and what it points to is left alone.
    TempDir d;
    write_file(d / "real", "real");
    fs::create_symlink(d / "real", d / "link");
    write_file(staged_path(d / "link"), "new");
    EXPECT_EQ(swap_one(d / "link", platform_rename).error(), "replace " + (d / "link").string() + " failed: not a file");
    EXPECT_EQ(read_file(d / "real"), "real");
#endif
}

TEST(Swap, OnlyAMissingTargetCountsAsNew) {
    // A target whose metadata cannot be read for another reason is not touched,
    // and the roll-back deletes nothing that was there before; with a journal too,
    // whose plan looks at each target once for the swap.
    for (const bool journaled : {false, true}) {
        SCOPED_TRACE(journaled ? "journaled" : "no journal");
        TempDir d;
        write_file(d / "plain", "a file where a folder should be");
        write_file(d / "first", "old first");
        write_file(staged_path(d / "first"), "new first");
        auto before = snapshot(d.path());
        before.erase("first.vorlix-new");
        auto r = swap_staged({d / "first", d / "plain/child"}, std::nullopt, no_finish, platform_rename,
                             journaled ? std::optional(JournalAt{d.path(), std::nullopt}) : std::nullopt);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "replace " + (d / "plain/child").string() + " failed: " +
                                 vorlix_testing::os_text(vorlix_testing::OsError::through_a_file));
        EXPECT_EQ(snapshot(d.path()), before);
    }
}

TEST(Swap, BackupsItDidNotMakeGoBeforeTheJournal) {
    // Backups left beside targets by a swap that kept no journal would be taken
    // for this swap's own and put back by an undo. Cut short at its first move,
    // the swap is undone to the files as they were, the stale backups gone.
    Install in;
    write_file(backup_path(in.dir / "a.txt"), "stale a.txt");
    write_file(backup_path(in.dir / "data/c.bin"), "stale c.bin");
    write_file(backup_path(in.dir / "data/new/d.bin"), "stale d.bin");
    TempDir crashed;
    bool cut = false;
    Rename rename = [&](const fs::path& from, const fs::path& to) {
        if (!cut) keep_copy(in.dir.path(), crashed / "Vorlix");
        cut = true;
        return platform_rename(from, to);
    };
    ASSERT_TRUE(swap_staged(in.staged, in.game(), no_finish, rename, JournalAt{in.dir.path(), "v2"}).ok());
    ASSERT_TRUE(cut);
    ASSERT_EQ(recover_folder(crashed / "Vorlix").value(), Recovered::RolledBack);
    EXPECT_EQ(snapshot(crashed / "Vorlix"), in.before);
}

#ifndef _WIN32  // Wine makes no symbolic links
TEST(Swap, StagedCopiesBehindALinkAreRemovedWhereStagingPutThem) {
    // A game folder that is a link: staging writes through it. An install or a
    // repair killed after staging but before its swap leaves those copies
    // there; the next start removes them, and nothing else there.
    const std::map<std::string, std::string> release = {
        {"vorlix.exe", "new game"}, {"data/a.bin", "new a"}, {"data/deep/b.bin", "new b"}, {"data/deep/c.bin", "new c"}};
    struct Case {
        const char* name;
        std::function<Result<std::vector<fs::path>>(const fs::path& folder)> stage;
        Recovered recovered;
    };
    const Case cases[] = {
        {"install",
         [&](const fs::path& folder) {
             for (const auto& [path, content] : release) write_file(folder / ".vorlix-update" / path, content);
             write_file(folder / ".vorlix-update.zip", "the bundle");
             return stage_game_files(folder / ".vorlix-update", folder);
         },
         Recovered::Nothing},
        // The repair stages from its bundle, without a stage folder to show
        // where it wrote: only a journal can tell.
        {"repair",
         [&](const fs::path& folder) {
             ZipBuilder zip;
             std::vector<release_manifest::FileEntry> entries;
             for (const auto& [path, content] : release) {
                 zip.add(path, content);
                 std::istringstream in(content);
                 auto digest = release_manifest::digest_reader(in);
                 entries.push_back({path, digest->sha256, digest->size});
             }
             zip.write(folder / ".vorlix-verify.zip");
             std::vector<const release_manifest::FileEntry*> damaged;
             for (const auto& e : entries) damaged.push_back(&e);
             return stage_repair(folder, folder / ".vorlix-verify.zip", damaged);
         },
         Recovered::RolledBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const fs::path folder = d / "Vorlix", elsewhere = d / "elsewhere";
        write_file(folder / "vorlix.exe", "old game");
        write_file(elsewhere / "a.bin", "old a");
        write_file(elsewhere / "deep/b.bin", "old b");
        write_file(elsewhere / "other.bin.vorlix-new", "not staged by this update");
        fs::create_directory_symlink(elsewhere, folder / "data");
        const auto elsewhere_before = snapshot(elsewhere);
        ASSERT_TRUE(c.stage(folder).ok());
        ASSERT_EQ(read_file(elsewhere / "deep/c.bin.vorlix-new"), "new c");

        ASSERT_EQ(recover_folder(folder).value(), c.recovered);
        EXPECT_EQ(snapshot(elsewhere), elsewhere_before);
        EXPECT_EQ(read_file(folder / "vorlix.exe"), "old game");
        for (const char* gone :
             {"vorlix.exe.vorlix-new", ".vorlix-update", ".vorlix-update.zip", ".vorlix-verify.zip", ".vorlix-swap"}) {
            EXPECT_FALSE(fs::exists(folder / gone)) << gone;
        }
    }
}
#endif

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
