#include "install.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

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
using vlk_ui::Str;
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

Result<vlk_platform::ZipReader> open_bundle(const fs::path& bundle) {
    // Opened once on its own for the system's own text of a file that cannot be
    // opened; the reader's text would only be its own.
    if (auto opened = vlk_platform::File::open_read(bundle); !opened) {
        return err(fmt::format("open zip failed: {}", opened.error()));
    }
    auto zip = vlk_platform::ZipReader::open_file(bundle);
    if (!zip) return err(fmt::format("bad zip: {}", zip.error()));
    return zip;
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

// The threads that unpack and stage a release: as many as its tree check hashes with.
unsigned release_threads(const Manifest& manifest) {
    std::uint64_t bytes = 0;
    for (const auto& f : manifest.files) bytes += std::min<std::uint64_t>(f.size, UINT64_MAX - bytes);
    return release_manifest::hashing_threads(bytes, manifest.files.size());
}

// Every failure names the entry it happened at.
Error entry_failed(const EntryStep& step, const std::string& why) {
    return err(fmt::format("extract failed: {}: {}", quote(step.name), why));
}

// The folder an entry needs: itself for a folder, its parent for a file.
Result<void> make_folder(const fs::path& stage, const EntryStep& step) {
    auto dest = stage / vlk_platform::path_from_utf8(step.path);
    auto made = vlk_platform::create_dirs(step.kind == EntryStep::folder ? dest : dest.parent_path());
    if (!made) return entry_failed(step, made.error());
    return {};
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

Result<void> extract_in_order(vlk_platform::ZipReader& zip, const fs::path& stage, const Listed& listed) {
    vlk_platform::ZipEntry entry;
    while (true) {
        auto more = zip.next(entry);
        if (!more) return err(fmt::format("extract failed: {}", more.error()));
        if (!*more) return {};
        auto step = judge_entry(entry, listed);
        if (step.kind == EntryStep::refused) return err(std::move(step.refusal));
        if (auto made = make_folder(stage, step); !made) return made;
        if (step.kind == EntryStep::file) {
            if (auto written = write_entry(zip, stage, step); !written) return written;
        }
    }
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
// order: a name written twice, or a file where a folder is wanted.
bool order_matters(const std::vector<EntryStep>& steps) {
    std::set<std::string> files, folders;
    for (const auto& step : steps) {
        if (step.kind == EntryStep::refused) break;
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

}  // namespace

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest) {
    return extract_zip(bundle, stage, manifest, release_threads(manifest));
}

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest, unsigned threads) {
    auto zip = open_bundle(bundle);
    if (!zip) return std::move(zip).take_error();
    // Nothing is unpacked beyond what the signed manifest lists: a bundle that
    // passed its digest check cannot still fill the disk.
    const auto listed = listed_sizes(manifest);
    if (threads <= 1) return extract_in_order(*zip, stage, listed);

    // Every header first, in archive order, up to the first one refused.
    std::vector<EntryStep> steps;
    vlk_platform::ZipEntry entry;
    for (bool more = true; more;) {
        auto got = zip->next(entry);
        if (!got) {
            EntryStep broken;
            broken.refusal = fmt::format("extract failed: {}", got.error());
            steps.push_back(std::move(broken));
            break;
        }
        more = *got && steps.emplace_back(judge_entry(entry, listed)).kind != EntryStep::refused;
    }
    if (order_matters(steps)) {
        auto again = open_bundle(bundle);
        if (!again) return std::move(again).take_error();
        return extract_in_order(*again, stage, listed);
    }
    // The folders in order; the files wait. What ends this walk is reported
    // only when every file before it unpacked.
    std::vector<const EntryStep*> files;
    std::optional<Error> walk_failure;
    for (const auto& step : steps) {
        if (step.kind == EntryStep::refused) {
            walk_failure = err(step.refusal);
            break;
        }
        if (auto made = make_folder(stage, step); !made) {
            walk_failure = std::move(made).take_error();
            break;
        }
        if (step.kind == EntryStep::file) files.push_back(&step);
    }

    // Each thread reads with a reader of its own, which has to walk every header
    // before the entries it unpacks: so each takes one run of consecutive files,
    // the runs about equal in bytes. The first failure in archive order is the
    // one reported, whichever thread met it.
    std::vector<std::size_t> run_start{0};
    std::uint64_t total = 0, so_far = 0;
    for (const auto* f : files) total += f->listed;
    for (std::size_t i = 0; i < files.size() && run_start.size() < threads; ++i) {
        so_far += files[i]->listed;
        if (so_far * threads >= total * run_start.size()) run_start.push_back(i + 1);
    }
    run_start.push_back(files.size());
    std::vector<std::optional<Error>> failures(files.size());
    std::atomic<std::size_t> first_failure{files.size()};
    std::atomic<std::size_t> failed_run{run_start.size()};
    vlk_platform::for_each_index(run_start.size() - 1, threads, failed_run, [&] {
        // A thread's runs come in archive order, so its one reader only walks forward.
        return [&, reader = open_bundle(bundle), at = vlk_platform::ZipEntry{}](std::size_t run) mutable {
            for (auto i = run_start[run]; i < run_start[run + 1] && i < first_failure.load(); ++i) {
                const auto& step = *files[i];
                Result<void> done;
                if (!reader) {
                    done = entry_failed(step, reader.error());
                } else {
                    while (done && at.index < step.index) {
                        auto more = reader->next(at);
                        if (!more || !*more) done = entry_failed(step, more ? "the archive ended early" : more.error());
                    }
                    if (done) done = write_entry(*reader, stage, step);
                }
                if (done) continue;
                failures[i] = std::move(done).take_error();
                vlk_platform::note_failure(first_failure, i);
                vlk_platform::note_failure(failed_run, run);
                return;
            }
        };
    });
    if (auto i = first_failure.load(); i < files.size()) return std::move(*failures[i]);
    if (walk_failure) return std::move(*walk_failure);
    return {};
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
        if (auto extracted = extract_zip(bundle, stage, manifest, threads); !extracted) return extracted;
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
    tx.send(msg::Status{std::string(vlk_ui::en(Str{922})), false});

    // Until the launcher copy is updated, the record says that an update is owed
    // to it: an install cut short after its commit leaves that for the next check.
    // An install that fails puts the record back as it was.
    const auto record = folder / "launcher-update.error";
    const bool owed =
        manifest->launcher_entry && launcher_copy_outdated(folder / "launcher.exe", manifest->launcher_entry->version);
    std::optional<std::string> record_before;
    if (owed) {
        if (auto before = vlk_platform::read_file(record)) record_before = std::move(*before);
        record_failure(record, std::string(launcher_update_unfinished));
    }
    if (auto installed = install_bundle(folder, stage, bundle, *manifest, tag); !installed) {
        if (owed && record_before) (void)vlk_platform::write_file(record, *record_before);
        if (owed && !record_before) (void)vlk_platform::remove_file(record);
        return installed;
    }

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
        tx.send(msg::Status{Text::fmt(Str{921}, {{"tag", tag}}).resolve().str(), false});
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

std::optional<std::string> launch_game(const fs::path& install_dir) {
    vlk_platform::Command game;
    game.program = vlk_platform::utf8_of(install_dir / "vorlix.exe");
    game.cwd = install_dir;
    if (auto started = vlk_platform::start_detached(game); !started) {
        return Text::fmt(Str{932}, {{"file", "vorlix.exe"}, {"error", started.error()}}).resolve().str();
    }
    return std::nullopt;
}

}  // namespace launcher
