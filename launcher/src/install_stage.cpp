// Staging and commit: the copies written beside their targets, then swapped in
// as one transaction that ends by writing "version.txt".
#include "install.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "swap.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vlk_platform/quote.hpp"

namespace launcher {

namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Error;
using vlk_platform::quote;
using vlk_platform::Result;

void discard_staged(const std::vector<fs::path>& targets) {
    for (const auto& t : targets) (void)vlk_platform::remove_file(staged_path(t));
}

namespace {

// One staged copy to write: a file of the stage and the target it is staged beside.
struct CopyJob {
    fs::path from;
    fs::path target;
    std::string name;
};

// Walks the stage in listing order, making the folders at once in the
// installation folder; the copies wait in `jobs`, in the order met.
Result<void> plan_copies(const fs::path& source, const fs::path& destination, bool top, std::vector<CopyJob>& jobs) {
    auto entries = vlk_platform::list_dir(source);
    if (!entries) return err(fmt::format("read staging failed: {}", entries.error()));
    for (const auto& e : *entries) {
        auto from = source / vlk_platform::path_from_utf8(e.name);
        auto target = destination / vlk_platform::path_from_utf8(e.name);
        // The listing tells a file from a folder; only a link needs a look at what it leads to.
        auto kind = e.kind == vlk_platform::FileKind::Link ? vlk_platform::target_kind(from)
                                                            : Result<vlk_platform::FileKind>(e.kind);
        if (kind && *kind == vlk_platform::FileKind::Folder) {
            if (auto made = vlk_platform::create_dirs(target); !made) {
                return err(fmt::format("mkdir failed: {}", made.error()));
            }
            if (auto inner = plan_copies(from, target, false, jobs); !inner) return inner;
            continue;
        }
        if (e.name == names::launcher_copy || (top && e.name == names::version)) continue;
        jobs.push_back({std::move(from), std::move(target), e.name});
    }
    return {};
}

// Writes the copies on `threads` threads, each on the disk before its thread
// goes on (the swap's journal will commit to them). Every target whose copy was written
// is appended to `staged`, in job order; the first failure in job order is the
// result, and `walk` (what ended the walk after the last job) comes after them all.
Result<void> run_copies(const std::vector<CopyJob>& jobs, Result<void> walk, unsigned threads,
                        std::vector<fs::path>& staged) {
    std::vector<std::optional<Error>> failures(jobs.size());
    std::vector<std::uint8_t> written(jobs.size(), 0);
    std::atomic<std::size_t> first_failure{jobs.size()};
    vlk_platform::for_each_run(jobs.size(), threads, first_failure, [&] {
        return [&](std::size_t i) {
            const auto& job = jobs[i];
            if (auto copied = vlk_platform::copy_file_synced(job.from, staged_path(job.target)); !copied) {
                // A copy that broke off part-way is not on the list: remove it here.
                (void)vlk_platform::remove_file(staged_path(job.target));
                failures[i] = err(fmt::format("copy {} failed: {}", quote(job.name), copied.error()));
                vlk_platform::note_failure(first_failure, i);
                return;
            }
            written[i] = 1;
        };
    });
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (written[i]) staged.push_back(jobs[i].target);
    }
    if (auto i = first_failure.load(); i < jobs.size()) return std::move(*failures[i]);
    return walk;
}

}  // namespace

Result<void> stage_into(const fs::path& source, const fs::path& destination, bool top, std::vector<fs::path>& staged) {
    std::vector<CopyJob> jobs;
    auto walk = plan_copies(source, destination, top, jobs);
    return run_copies(jobs, std::move(walk), 1, staged);
}

Result<std::vector<fs::path>> stage_game_files(const fs::path& stage, const fs::path& folder, unsigned threads) {
    std::vector<CopyJob> jobs;
    auto walk = plan_copies(stage, folder, true, jobs);
    std::vector<fs::path> staged;
    // Each copy ends waiting for the disk, as a removal can: up to as many
    // threads as removals get (a few copies each), so that many flushes are in
    // flight at once and the file system commits them together.
    const auto waiting =
        static_cast<unsigned>(std::clamp<std::size_t>(jobs.size() / 8, 1, vlk_platform::removal_threads()));
    threads = std::max(threads, waiting);
    if (auto r = run_copies(jobs, std::move(walk), threads, staged); !r) {
        discard_staged(staged);
        return std::move(r).take_error();
    }
    return staged;
}

Result<void> commit_staged_with(const fs::path& folder, const std::vector<fs::path>& staged, std::string_view tag,
                                const Rename& rename) {
    auto game = in_folder(folder, names::game);
    bool has_game = false;
    for (const auto& t : staged) has_game = has_game || t == game;
    if (!has_game) {
        discard_staged(staged);
        return err(fmt::format("bundle missing {}", names::game));
    }
    std::string tag_text(tag);
    auto finish = [&folder, tag_text]() -> Result<void> {
        // Beside it first, then over it: a failed write leaves the old one whole.
        auto version = in_folder(folder, names::version);
        auto temporary = temporary_path(version);
        if (auto w = vlk_platform::write_file_synced(temporary, tag_text); !w) {
            (void)vlk_platform::remove_file(temporary);
            return err(fmt::format("write version failed: {}", w.error()));
        }
        if (auto r = vlk_platform::rename_replace(temporary, version); !r) {
            (void)vlk_platform::remove_file(temporary);
            return err(fmt::format("write version failed: {}", r.error()));
        }
        return {};
    };
    return swap_staged(staged, game, finish, rename, JournalAt{folder, tag_text});
}

Result<void> commit_staged(const fs::path& folder, const std::vector<fs::path>& staged, std::string_view tag) {
    return commit_staged_with(folder, staged, tag, platform_rename);
}

}  // namespace launcher
