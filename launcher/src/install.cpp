#include "install.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "release_manifest/format.hpp"
#include "journal.hpp"
#include "log.hpp"
#include "release_manifest/tree.hpp"
#include "selfupdate.hpp"
#include "site.hpp"
#include "swap.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vlk_platform/process.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/zip.hpp"
#include "vlk_ui/strings.hpp"

namespace launcher {

namespace fs = std::filesystem;
using release_manifest::Manifest;
using vlk_platform::err;
using vlk_platform::Error;
using vlk_platform::quote;
using vlk_platform::Result;
namespace keys = vlk_ui::keys;
using vlk_ui::Text;

std::string base_of(std::string_view url) {
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

std::string too_large(std::string_view path, std::uint64_t listed) {
    return fmt::format("refused: {} is larger than the {} bytes its manifest lists", path, listed);
}

fs::path staged_path(const fs::path& path) {
    fs::path out = path;
    out += ".vorlix-new";
    return out;
}

void discard_staged(const std::vector<fs::path>& targets) {
    for (const auto& t : targets) (void)vlk_platform::remove_file(staged_path(t));
}

std::optional<std::string> working_name_clash(const Manifest& manifest) {
    for (const auto& f : manifest.files) {
        std::string_view path = f.path;
        auto first = path.substr(0, path.find('/'));
        bool clash = first == ".vorlix-update" || path == ".vorlix-update.zip" || path == ".vorlix-verify.zip" ||
                     path == vlk_platform::folder_lock_name ||
                     path.ends_with(".vorlix-new") || path.ends_with(".vorlix-old") || path.ends_with(".vorlix-tmp");
        if (clash) return fmt::format("refused: {} collides with the launcher's working files", quote(path));
    }
    return std::nullopt;
}

Result<vlk_platform::ZipArchive> open_bundle_archive(const fs::path& bundle) {
    // Opened once on its own for the system's own text of a file that cannot be
    // opened; the reader's text would only be its own.
    if (auto opened = vlk_platform::File::open_read(bundle); !opened) {
        return err(fmt::format("open zip failed: {}", opened.error()));
    }
    auto zip = vlk_platform::ZipArchive::open_file(bundle);
    if (!zip) return err(fmt::format("bad zip: {}", zip.error()));
    return zip;
}

Result<vlk_platform::ZipReader> open_bundle(const fs::path& bundle) {
    auto zip = open_bundle_archive(bundle);
    if (!zip) return std::move(zip).take_error();
    auto reader = zip->reader();
    if (!reader) return err(fmt::format("bad zip: {}", reader.error()));
    return reader;
}

namespace {

// What one entry's header asks of the unpack, judged before any of its data is read.
struct EntryStep {
    enum Kind { folder, file, refused } kind = refused;
    std::size_t index = 0;  // in the archive
    std::string name;       // as stored, for messages
    std::string path;       // the stage path it goes to
    std::uint64_t listed = 0;
    std::string refusal;
};

using Listed = std::map<std::string_view, std::uint64_t>;

Listed listed_sizes(const Manifest& manifest) {
    Listed listed;
    for (const auto& f : manifest.files) listed.emplace(f.path, f.size);
    return listed;
}

EntryStep judge_entry(const vlk_platform::ZipEntry& entry, const Listed& listed) {
    EntryStep step;
    step.index = entry.index;
    step.name = entry.name;
    std::string name = entry.name;
    if (entry.folder && !name.empty()) name.pop_back();
    // Relative, no "." or ".." component, no drive or "\": it stays inside the stage.
    if (!release_manifest::is_safe_path(name)) {
        step.refusal = fmt::format("extract failed: unsafe entry path {}", quote(entry.name));
        return step;
    }
    step.path = std::move(name);
    if (entry.folder) {
        step.kind = EntryStep::folder;
        return step;
    }
    if (!entry.regular) {
        step.refusal = fmt::format("extract failed: {} is not a plain file", quote(entry.name));
    } else if (entry.encrypted) {
        step.refusal = fmt::format("extract failed: {} is encrypted", quote(entry.name));
    } else if (!entry.supported) {
        step.refusal = fmt::format("extract failed: unsupported method {} in {}", entry.method, quote(entry.name));
    } else if (auto size = listed.find(step.path); size == listed.end()) {
        step.refusal = fmt::format("refused: {} is in the bundle but not in the manifest", step.path);
    } else {
        step.kind = EntryStep::file;
        step.listed = size->second;
    }
    return step;
}

// The threads that stage a release: as many as its tree check hashes with.
unsigned release_threads(const Manifest& manifest) {
    std::uint64_t bytes = 0;
    for (const auto& f : manifest.files) bytes += std::min<std::uint64_t>(f.size, UINT64_MAX - bytes);
    return release_manifest::hashing_threads(bytes, manifest.files.size());
}

// Every failure names the entry it happened at.
Error entry_failed(const EntryStep& step, const std::string& why) {
    return err(fmt::format("extract failed: {}: {}", quote(step.name), why));
}

// Writes the current entry of `zip`. Nothing in a fresh stage is a link:
// nothing written here leads out of it.
Result<void> write_entry(vlk_platform::ZipReader& zip, const fs::path& stage, const EntryStep& step) {
    if (auto written = zip.write_entry_to(stage / vlk_platform::path_from_utf8(step.path), step.listed); !written) {
        if (written.error() == vlk_platform::entry_too_large) return err(too_large(step.path, step.listed));
        return entry_failed(step, written.error());
    }
    return {};
}

// A name as the file systems we install to may compare it: Windows folds case.
std::string folded(std::string_view name) {
    std::string out(name);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// True when unpacking the files out of order could end otherwise than in
// order: a name written twice, or a file where a folder is wanted. Entries
// refused, or never reached, wrote nothing.
bool order_matters(const std::vector<EntryStep>& steps) {
    std::set<std::string> files, folders;
    for (const auto& step : steps) {
        if (step.kind == EntryStep::refused) continue;
        auto name = folded(step.path);
        if (step.kind == EntryStep::file && !files.insert(name).second) return true;
        if (step.kind == EntryStep::folder) folders.insert(name);
        for (auto slash = name.rfind('/'); slash != std::string::npos; slash = name.rfind('/', slash - 1)) {
            folders.insert(name.substr(0, slash));
            if (slash == 0) break;
        }
    }
    for (const auto& f : files) {
        if (folders.contains(f)) return true;
    }
    return false;
}

// What each entry asks of the unpack, in bytes' worth, as the central directory lists it.
struct UnpackWork {
    std::vector<std::uint64_t> cost;
    std::uint64_t total = 0;
};

// Making a file costs about as much as writing this many bytes more.
constexpr std::uint64_t entry_cost = 32 * 1024;
// Less work than this a thread does not repay: starting it, and its own reader.
constexpr std::uint64_t work_per_thread = 4 << 20;

UnpackWork unpack_work(const vlk_platform::ZipArchive& zip) {
    UnpackWork work;
    work.cost.reserve(zip.size());
    for (std::size_t i = 0; i < zip.size(); ++i) {
        const auto bytes = std::min<std::uint64_t>(zip.packed_size(i), 1ull << 40) +
                           std::min<std::uint64_t>(zip.unpacked_size(i), 1ull << 40);
        work.cost.push_back(entry_cost + bytes);
        work.total += work.cost.back();
    }
    return work;
}

// Runs of consecutive entries, each unpacked in archive order by a reader of its own.
struct Runs {
    std::vector<std::size_t> start;  // each run's first entry; the last value is the entry count
    std::size_t count() const { return start.size() - 1; }
};

// Runs of about equal work. A thread takes one run after another, so more runs
// than threads let the threads end together.
Runs split_runs(const UnpackWork& work, unsigned threads) {
    Runs runs{{0}};
    const std::size_t entries = work.cost.size();
    const std::uint64_t wanted = threads <= 1 ? 1 : std::min<std::uint64_t>(entries, threads * 4ull);
    std::uint64_t so_far = 0;
    for (std::size_t i = 0; i + 1 < entries && runs.start.size() < wanted; ++i) {
        so_far += work.cost[i];
        if (so_far * wanted >= work.total * runs.start.size()) runs.start.push_back(i + 1);
    }
    runs.start.push_back(entries);
    return runs;
}

// The failures met so far, each at its entry: the first in archive order is the outcome.
struct Failures {
    explicit Failures(std::size_t entries) : at(entries), first(entries) {}
    std::vector<std::optional<Error>> at;
    std::atomic<std::size_t> first;
    void note(std::size_t i, Error e) {
        at[i] = std::move(e);
        vlk_platform::note_failure(first, i);
    }
};

// Unpacks the entries of one run, judging each header as it comes; stops at its
// first failure, and at any entry past an earlier failure of another run.
void unpack_run(const vlk_platform::ZipArchive& zip, std::size_t first, std::size_t last, const fs::path& stage,
                const Listed& listed, std::vector<EntryStep>& steps, Failures& failures) {
    auto reader = zip.reader(first, last);
    if (!reader) return failures.note(first, err(fmt::format("extract failed: {}", reader.error())));
    vlk_platform::ZipEntry entry;
    std::optional<fs::path> made;  // the folder last made: neighbours mostly share one
    for (auto i = first; i < last && i < failures.first.load(std::memory_order_relaxed); ++i) {
        auto more = reader->next(entry);
        if (!more) return failures.note(i, err(fmt::format("extract failed: {}", more.error())));
        auto& step = steps[i] = judge_entry(entry, listed);
        if (step.kind == EntryStep::refused) return failures.note(i, err(step.refusal));
        auto dest = stage / vlk_platform::path_from_utf8(step.path);
        auto folder = step.kind == EntryStep::folder ? dest : dest.parent_path();
        if (folder != made) {
            if (auto created = vlk_platform::create_dirs(folder); !created) {
                return failures.note(i, entry_failed(step, created.error()));
            }
            made = std::move(folder);
        }
        if (step.kind == EntryStep::file) {
            if (auto written = write_entry(*reader, stage, step); !written) {
                return failures.note(i, std::move(written).take_error());
            }
        }
    }
}

// Threads for an unpack of this much work: one per `work_per_thread`, at most
// one per entry and no more than the process may use.
unsigned unpack_threads(std::uint64_t work, std::size_t entries) {
    const std::uint64_t by_work = std::max<std::uint64_t>(1, work / work_per_thread);
    return static_cast<unsigned>(
        std::min<std::uint64_t>({vlk_platform::usable_cores(), by_work, std::max<std::uint64_t>(entries, 1)}));
}

Result<void> unpack(const fs::path& bundle, const fs::path& stage, const Manifest& manifest,
                    std::optional<unsigned> threads) {
    auto zip = open_bundle_archive(bundle);
    if (!zip) return std::move(zip).take_error();
    // Nothing is unpacked beyond what the signed manifest lists: a bundle that
    // passed its digest check cannot still fill the disk.
    const auto listed = listed_sizes(manifest);
    const auto work = unpack_work(*zip);
    const unsigned count = threads ? std::max(1u, *threads) : unpack_threads(work.total, zip->size());
    const auto runs = split_runs(work, count);

    std::vector<EntryStep> steps(zip->size());
    Failures failures(zip->size());
    std::atomic<std::size_t> failed_run{runs.count()};
    vlk_platform::for_each_index(runs.count(), count, failed_run, [&] {
        return [&](std::size_t run) {
            unpack_run(*zip, runs.start[run], runs.start[run + 1], stage, listed, steps, failures);
            if (failures.first.load() < runs.start[run + 1]) vlk_platform::note_failure(failed_run, run);
        };
    });
    // Names that meet make the order matter: such an archive is unpacked again,
    // in order, into a fresh stage.
    if (runs.count() > 1 && order_matters(steps)) {
        (void)vlk_platform::remove_all(stage);
        if (auto made = vlk_platform::create_dirs(stage); !made) return err(fmt::format("mkdir failed: {}", made.error()));
        return unpack(bundle, stage, manifest, 1u);
    }
    if (auto i = failures.first.load(); i < failures.at.size()) return std::move(*failures.at[i]);
    return {};
}

}  // namespace

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest) {
    return unpack(bundle, stage, manifest, std::nullopt);
}

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest, unsigned threads) {
    return unpack(bundle, stage, manifest, threads);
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
        if (e.name == "launcher.exe" || (top && e.name == "version.txt")) continue;
        jobs.push_back({std::move(from), std::move(target), e.name});
    }
    return {};
}

// Writes the copies on `threads` threads. Every target whose copy was written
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
            if (auto copied = vlk_platform::copy_file(job.from, staged_path(job.target)); !copied) {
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
    if (auto r = run_copies(jobs, std::move(walk), threads, staged); !r) {
        discard_staged(staged);
        return std::move(r).take_error();
    }
    return staged;
}

Result<void> commit_staged_with(const fs::path& folder, const std::vector<fs::path>& staged, std::string_view tag,
                                const Rename& rename) {
    auto game = folder / "vorlix.exe";
    bool has_game = false;
    for (const auto& t : staged) has_game = has_game || t == game;
    if (!has_game) {
        discard_staged(staged);
        return err(fmt::format("bundle missing {}", "vorlix.exe"));
    }
    std::string tag_text(tag);
    auto finish = [&folder, tag_text]() -> Result<void> {
        // Beside it first, then over it: a failed write leaves the old one whole.
        auto version = folder / "version.txt";
        auto temporary = folder / "version.txt.vorlix-tmp";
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

Result<void> install_bundle(const fs::path& folder, const fs::path& stage, const fs::path& bundle,
                            const Manifest& manifest, std::string_view tag) {
    auto outcome = [&]() -> Result<void> {
        TimedStep unpacking("unpack");
        if (auto made = vlk_platform::create_dirs(stage); !made) {
            return err(fmt::format("mkdir failed: {}", made.error()));
        }
        const auto threads = release_threads(manifest);
        if (auto extracted = extract_zip(bundle, stage, manifest); !extracted) return extracted;
        unpacking.end();
        TimedStep checking("tree check");
        if (auto checked = release_manifest::verify_tree(stage, manifest); !checked) {
            return err(fmt::format("refused: {}", checked.error()));
        }
        if (!vlk_platform::is_file(stage / "vorlix.exe")) return err(fmt::format("bundle missing {}", "vorlix.exe"));
        checking.end();
        TimedStep copying("staged copies");
        auto staged = stage_game_files(stage, folder, threads);
        if (!staged) return std::move(staged).take_error();
        stage_launcher_record(folder, manifest, *staged);
        copying.end();
        return commit_staged(folder, *staged, tag);
    }();
    const TimedStep cleaning("clean-up");
    (void)vlk_platform::remove_tree(stage, vlk_platform::usable_cores());
    (void)vlk_platform::remove_file(bundle);
    return outcome;
}

Result<void> apply_update_with(const Trust& trust, const fs::path& folder, std::string_view bundle_url,
                               std::string_view tag, const Sender& tx, const Network& network) {
    if (auto made = vlk_platform::create_dirs(folder); !made) {
        return err(fmt::format("could not create {}: {}", vlk_platform::utf8_of(folder), made.error()));
    }
    // A swap cut short is finished before anything here reads the folder.
    if (auto recovered = recover_folder(folder); !recovered) return std::move(recovered).take_error();
    const auto stage = folder / ".vorlix-update";
    const auto bundle = folder / ".vorlix-update.zip";
    (void)vlk_platform::remove_all(stage);
    (void)vlk_platform::remove_file(bundle);

    auto manifest = fetch_check(trust, bundle_url, tag, network);
    if (!manifest) return std::move(manifest).take_error();
    if (auto clash = working_name_clash(*manifest)) return err(std::move(*clash));

    TimedStep downloading("download");
    if (auto got = download_expecting(bundle_url, bundle, tx, bundle_digest(*manifest), network); !got) return got;
    downloading.end();
    tx.send(msg::Progress{std::nullopt});
    tx.send(msg::Status{std::string(vlk_ui::en(keys::installing)), false});

    if (auto installed = install_bundle(folder, stage, bundle, *manifest, tag); !installed) return installed;

    if (manifest->launcher_entry) {
        auto updated = update_launcher(folder, base_of(bundle_url), *manifest->launcher_entry, tx, network);
        record_launcher_update(folder, updated);
    }
    return {};
}

Result<void> apply_update(const fs::path& folder, std::string_view bundle_url, std::string_view tag, const Sender& tx) {
    return apply_update_with(Trust::release(), folder, bundle_url, tag, tx, builtin_network());
}

void install_worker_with(const Trust& trust, const fs::path& folder, std::string_view site, std::string_view tag,
                         const Sender& tx, const Network& network) {
    Result<void> outcome;
    try {
        tx.send(msg::Status{Text::fmt(keys::downloading, {{"tag", tag}}).resolve().str(), false});
        outcome = apply_update_with(trust, folder, site::bundle_url(site, tag), tag, tx, network);
    } catch (...) {
        outcome = err(unexpected_failure());
    }
    if (outcome) {
        tx.send(msg::Installed{std::string(tag)});
    } else {
        tx.send(msg::Installed{err(outcome.error())});
    }
}

void install_worker(fs::path install_dir, std::string site, std::string tag, Sender tx) {
    install_worker_with(Trust::release(), install_dir, site, tag, tx, builtin_network());
}

// The longest installation folder Windows starts the game in: the game's own
// path has to fit as well.
constexpr std::size_t longest_game_folder = std::min(
    vlk_platform::longest_working_folder, vlk_platform::longest_program_path - std::string_view("\\vorlix.exe").size());

std::optional<std::string> launch_game(const fs::path& install_dir) {
    vlk_platform::Command game;
    game.program = vlk_platform::utf8_of(install_dir / "vorlix.exe");
    game.cwd = install_dir;
    auto failed = [](const std::string& why) {
        return Text::fmt(keys::could_not_start, {{"file", "vorlix.exe"}, {"error", why}}).resolve().str();
    };
    // Windows starts no program from a path that long, long paths turned on or
    // not, and would say only that the file is not found: say why, without trying.
    if (vlk_platform::too_long_to_start(game)) {
        std::error_code ec;
        const auto length = fs::absolute(install_dir, ec).native().size();
        return failed(fmt::format("the installation folder's path is too long for Windows to start the game "
                                  "({} characters; at most {})",
                                  length, longest_game_folder));
    }
    if (auto started = vlk_platform::start_detached(game); !started) return failed(started.error());
    return std::nullopt;
}

}  // namespace launcher
