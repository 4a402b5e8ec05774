// The start-up recovery of an update cut short, on a release of many small
// files (70,000 of 1 KiB by default) where every file changes: the update
// killed just before its commit point (the recovery puts every old file back),
// just after it (it removes the backups, the stage and the bundle), and after
// its journal was removed (only the stage and the bundle are left). The last
// two are raced against find and rm doing the same removals; the undo has no
// such peer and is timed alone. Beside each time, the CPU time of ours.
//
//   recovery_bench [--rounds N] [--files N] [--small] [--tmpfs] [--cached]
//
// Each round starts from a copy of the old installation written to the disk
// (as a player's has long been), then an update in a child process that ends
// at the chosen moment, whose files are then written to the disk too, as the
// next start after a power cut finds them; with `--cached` they are still in
// the page cache, as right after a kill. The recovery then runs as the next
// start runs it. `--small` (700 files, for CTest) writes nothing to the disk
// on purpose.
// Everything is written in the working folder, on its disk; `--tmpfs` works in
// memory (/dev/shm) instead. The first line says which.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compare.hpp"
#include "install.hpp"
#include "journal.hpp"
#include "swap.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vorlix_testing/release_site.hpp"

namespace fs = std::filesystem;
using vorlix_bench::shell_quote;

namespace {

std::string quoted(const fs::path& p) { return shell_quote(p.string()); }

// Where the update is cut short.
enum class Cut { BeforeCommit, AfterCommit, AfterJournal };

struct Fixture {
    int files;
    bool on_disk;  // what the cut-short update wrote is on the disk before the recovery
    bool small;
    fs::path dir;
    vorlix_testing::ReleaseSite rs;
    vorlix_testing::Published v1, v2;
    fs::path base = dir / "base";  // the old installation, on the disk
    fs::path work = dir / "Vorlix";

    Fixture(int n, bool written, bool small_run, const fs::path& place)
        : files(n), on_disk(written), small(small_run), dir(place / fmt::format("vorlix-recovery-bench-{}", ::getpid())) {
        fs::create_directories(dir);
        vorlix_bench::remove_on_failure(dir);
        v1 = rs.publish("v1", release(1));
        v2 = rs.publish("v2", release(2));
        auto ch = launcher::Channel::make();
        const launcher::Trust trust{rs.key};
        const launcher::Network net{rs.site.ca_pem(), std::chrono::seconds(60)};
        if (auto r = launcher::apply_update_with(trust, base, rs.bundle_url(v1), "v1", ch.tx, net); !r) {
            vorlix_bench::fail("installing the old release: " + r.error());
        }
    }
    ~Fixture() { (void)vlk_platform::remove_tree(dir, removal_threads); }

    // Removing a file whose data is on the disk can wait for the disk (ext4
    // mounted with discard trims the blocks in the call): many at once.
    static constexpr unsigned removal_threads = 32;

    // Every file of a release differs from the other release's.
    vorlix_testing::ReleaseFiles release(int generation) const {
        vorlix_testing::ReleaseFiles r;
        r.method = vorlix_testing::ZipMethod::Stored;
        for (int i = 0; i < files; ++i) {
            std::string content(1024, static_cast<char>('a' + generation));
            const auto stamp = fmt::format("{} {}", generation, i);
            content.replace(0, stamp.size(), stamp);
            auto path = i == 0 ? std::string("vorlix.exe") : fmt::format("data/pack{:03}/asset-{:05}.bin", i / 500, i);
            r.files.emplace_back(std::move(path), std::move(content));
        }
        return r;
    }
    std::uint64_t bytes() const { return 1024ull * static_cast<unsigned>(files); }

    // The old installation copied to the working folder and written to the
    // disk, then the update to v2 run in a child process up to the cut.
    void prepare(Cut cut) const {
        if (auto r = vlk_platform::remove_tree(work, removal_threads); !r) vorlix_bench::fail("cannot remove " + r.error());
        // `--small` only checks that every side runs: it writes nothing to the
        // disk on purpose, which on a machine that has just built everything can
        // take long.
        const auto copy = fmt::format("cp -a {1} {0}{2}", quoted(work), quoted(base), small ? "" : " && sync -f " + quoted(work));
        if (std::system(copy.c_str()) != 0) vorlix_bench::fail("cannot copy the old installation: " + copy);
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid < 0) vorlix_bench::fail("cannot fork");
        if (pid == 0) {
            update_until(cut);
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) vorlix_bench::fail("the cut-short update failed");
        // As the next start after a power cut finds it, or any start once the
        // system has written its cache back: everything on the disk.
        if (on_disk && std::system(fmt::format("sync -f {}", quoted(work)).c_str()) != 0) {
            vorlix_bench::fail("cannot sync " + work.string());
        }
    }

    // In the child: the install's own steps, ended at the cut as a kill ends them.
    void update_until(Cut cut) const {
        auto failed = [](const std::string& what) {
            std::fprintf(stderr, "%s\n", what.c_str());
            ::_exit(1);
        };
        const auto stage = work / ".vorlix-update";
        const auto bundle = work / ".vorlix-update.zip";
        const auto threads = vlk_platform::usable_cores();
        if (auto w = vlk_platform::write_file(bundle, v2.bundle); !w) failed(w.error());
        if (auto made = vlk_platform::create_dirs(stage); !made) failed(made.error());
        if (auto x = launcher::extract_zip(bundle, stage, v2.parsed, threads); !x) failed(x.error());
        auto staged = launcher::stage_game_files(stage, work, threads);
        if (!staged) failed(staged.error());
        if (cut == Cut::AfterJournal) {
            if (auto c = launcher::commit_staged(work, *staged, "v2"); !c) failed(c.error());
            ::_exit(0);
        }
        auto finish = [&]() -> vlk_platform::Result<void> {
            if (cut == Cut::BeforeCommit) ::_exit(0);
            const auto temporary = work / "version.txt.vorlix-tmp";
            if (auto w = vlk_platform::write_file_synced(temporary, "v2"); !w) failed(w.error());
            if (auto r = vlk_platform::rename_replace(temporary, work / "version.txt"); !r) failed(r.error());
            ::_exit(0);
        };
        auto r = launcher::swap_staged(*staged, work / "vorlix.exe", finish, launcher::platform_rename,
                                       launcher::JournalAt{work, std::string("v2")});
        failed("the swap ended: " + (r ? std::string("success") : r.error()));
    }
};

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

void run_cut(const Fixture& f, Cut cut, const std::string& title, int rounds) {
    const auto expected = cut == Cut::BeforeCommit ? launcher::Recovered::RolledBack
                          : cut == Cut::AfterCommit ? launcher::Recovered::Completed
                                                    : launcher::Recovered::Nothing;
    std::vector<double> cpu;
    vorlix_bench::Side ours{"recover_folder", [&] { f.prepare(cut); }, [&]() -> std::string {
                                const double before = cpu_seconds();
                                auto r = launcher::recover_folder(f.work);
                                cpu.push_back(cpu_seconds() - before);
                                if (!r) return r.error();
                                return *r == expected ? std::string() : "the recovery did something else";
                            }};
    const auto w = quoted(f.work);
    if (cut == Cut::BeforeCommit) {
        vorlix_bench::time_alone(title, ours, rounds, f.bytes());
    } else {
        // The same removals: the backups (after the commit) and the stage with its bundle.
        std::string removals = fmt::format("rm -rf {0}/.vorlix-update {0}/.vorlix-update.zip", w);
        if (cut == Cut::AfterCommit) {
            removals = fmt::format("find {0} -name '*.vorlix-old' -delete && {1} && rm -f {0}/.vorlix-swap", w,
                                   removals);
        }
        auto peer = vorlix_bench::command_side("find -delete, rm -rf", removals);
        peer.prepare = [&] { f.prepare(cut); };
        vorlix_bench::race(title, ours, peer, rounds, f.bytes());
    }
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) {
        fmt::print("  CPU time of ours (min / median / max): {:.3f} / {:.3f} / {:.3f} s\n\n", cpu.front(),
                   cpu[cpu.size() / 2], cpu.back());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    auto opts = vorlix_bench::options(argc, argv);
    int files = opts.small ? 700 : 70000;
    bool in_memory = false, on_disk = !opts.small;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tmpfs") {
            in_memory = true;
        } else if (a == "--cached") {
            on_disk = false;
        } else if (a == "--files" && i + 1 < argc) {
            files = std::atoi(argv[++i]);
            if (files < 1 || files > 500000) vorlix_bench::fail("bad number after --files");
        } else {
            vorlix_bench::fail("unknown option: " + a);
        }
    }
    const auto place = vorlix_bench::working_place(fmt::format("recovery_bench ({} files of 1 KiB)", files), in_memory);
    fmt::print("when the recovery starts, what the cut-short update wrote is {}\n\n",
               on_disk ? "on the disk (synced)" : "in the page cache, as right after a kill");
    const Fixture f(files, on_disk, opts.small, place);
    run_cut(f, Cut::BeforeCommit, "recovery of an update killed just before its commit", opts.rounds);
    run_cut(f, Cut::AfterCommit, "recovery of an update killed just after its commit", opts.rounds);
    run_cut(f, Cut::AfterJournal, "recovery of an update killed after its journal was removed", opts.rounds);
    return 0;
}
