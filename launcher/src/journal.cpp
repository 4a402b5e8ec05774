#include "journal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "release_manifest/format.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/text.hpp"

namespace launcher {

namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Result;

namespace {

constexpr std::string_view header = "vorlix-swap 1";

struct MethodName {
    Journal::Method method;
    std::string_view name;
};
constexpr MethodName method_names[] = {
    {Journal::Method::Replace, "replace"},
    {Journal::Method::Create, "create"},
    {Journal::Method::GameReplace, "game-replace"},
    {Journal::Method::GameCreate, "game-create"},
    {Journal::Method::Remove, "remove"},
};

bool missing(const fs::path& path) { return vlk_platform::is_missing(path); }

// Removes a file; one that is not there is no failure.
Result<void> remove_if_present(const fs::path& path) {
    if (missing(path)) return {};
    return vlk_platform::remove_file(path);
}

fs::path version_temporary(const fs::path& folder) { return temporary_path(in_folder(folder, names::version)); }

bool own_folder(const fs::path& path) {
    auto kind = vlk_platform::own_kind(path);
    return kind && *kind == vlk_platform::FileKind::Folder;
}

// The staged copies of the stage's files in `folder`, which a link leads to:
// only what the install staged there, each listed folder of it once.
void find_staged_through(const fs::path& folder, const fs::path& stage, std::vector<fs::path>& found) {
    auto staged = vlk_platform::list_dir(stage);
    auto there = vlk_platform::FolderNames::list(folder);
    if (!staged || !there) return;
    for (const auto& e : *staged) {
        const auto name = vlk_platform::path_from_utf8(e.name);
        if (e.kind == vlk_platform::FileKind::Folder) {
            find_staged_through(folder / name, stage / name, found);
        } else if (there->holds(e.name + std::string(names::staged_suffix))) {
            found.push_back(staged_path(folder / name));
        }
    }
}

// The staged copies below the folder. Links are not followed, except where the
// stage (`mirror`, the same folder in it) holds a folder of that name: staging
// wrote through such a link, and its copies are removed wherever they went.
void find_staged_copies(const fs::path& folder, const std::optional<fs::path>& mirror, bool top,
                        std::vector<fs::path>& found) {
    auto entries = vlk_platform::list_dir(folder);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (top && e.name == names::stage) continue;
        const auto name = vlk_platform::path_from_utf8(e.name);
        const auto path = folder / name;
        std::optional<fs::path> inner;
        if (mirror) inner = *mirror / name;
        if (e.kind == vlk_platform::FileKind::Folder) {
            find_staged_copies(path, inner, false, found);
        } else if (e.kind == vlk_platform::FileKind::Link) {
            if (inner && own_folder(*inner)) find_staged_through(path, *inner, found);
        } else if (std::string_view(e.name).ends_with(names::staged_suffix)) {
            found.push_back(path);
        }
    }
}

// What a recovery does to one file: remove it, or move a backup back over its target.
struct Step {
    fs::path path;
    std::optional<fs::path> restore_to;
};

// The recovery's steps, each on a file of its own, so that they can run in any
// order and at once. A removal on a disk that trims freed blocks in the call
// waits for the disk: removals go on many threads. Moves back use the
// processor and take their folder's lock: a thread a core is as fast, and
// more only spin. A step whose file is already gone has nothing left to do;
// the first other failure, in step order, is the result.
Result<void> run_steps(const std::vector<Step>& steps) {
    std::vector<std::optional<std::string>> failures(steps.size());
    auto run = [&](bool moves, unsigned most) {
        std::vector<std::size_t> mine;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].restore_to.has_value() == moves) mine.push_back(i);
        }
        std::atomic<std::size_t> no_stop{SIZE_MAX};
        const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(mine.size() / 64, 1, most));
        vlk_platform::for_each_run(mine.size(), threads, no_stop, [&] {
            return [&](std::size_t k) {
                const auto& s = steps[mine[k]];
                auto done = s.restore_to ? vlk_platform::rename_replace(s.path, *s.restore_to)
                                         : vlk_platform::remove_file(s.path);
                if (!done && !missing(s.path)) {
                    failures[mine[k]] =
                        fmt::format("{}: {}", vlk_platform::utf8_of(s.restore_to.value_or(s.path)), done.error());
                }
            };
        });
    };
    run(true, vlk_platform::usable_cores());
    run(false, vlk_platform::removal_threads());
    for (auto& f : failures) {
        if (f) return err(std::move(*f));
    }
    return {};
}

// `run_steps`, then each folder they changed flushed once: what an undo put
// back or a clean-up removed is on the disk before the journal that would do
// it again goes. A move back stays in its folder, beside its target.
Result<void> run_steps_on_disk(const fs::path& folder, const std::vector<Step>& steps) {
    auto done = run_steps(steps);
    std::vector<fs::path> changed;
    changed.reserve(steps.size());
    for (const auto& s : steps) changed.push_back(s.path);
    sync_folders_of(changed, folder);
    return done;
}

}  // namespace

std::string Journal::render() const {
    std::string out(header);
    out += '\n';
    if (tag) out += fmt::format("tag {}\n", *tag);
    out += version_changes ? "version changes\n" : "version same\n";
    for (const auto& t : targets) {
        for (const auto& m : method_names) {
            if (m.method == t.method) out += fmt::format("{} {}\n", m.name, t.path);
        }
    }
    if (committed) out += "committed\n";
    return out;
}

Result<Journal> Journal::parse(std::string_view text) {
    auto lines = vlk_platform::split_lines(text);
    if (lines.empty() || lines.front() != header) return err("it is not a swap journal");
    Journal j;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty() && i + 1 == lines.size()) break;
        const auto space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (line == "committed") {
            j.committed = true;
        } else if (word == "tag" && release_manifest::is_safe_tag(rest)) {
            j.tag = std::string(rest);
        } else if (line == "version changes" || line == "version same") {
            j.version_changes = rest == "changes";
        } else {
            bool known = false;
            for (const auto& m : method_names) {
                if (m.name != word) continue;
                // Only paths inside the folder: nothing read here may lead out of it.
                if (!release_manifest::is_safe_path(rest)) break;
                j.targets.push_back(Journal::Target{std::string(rest), m.method});
                known = true;
            }
            if (!known) return err(fmt::format("line {} is not understood: {}", i + 1, vlk_platform::quote(line)));
        }
    }
    return j;
}

fs::path journal_path(const fs::path& folder) { return in_folder(folder, names::journal); }

Result<void> write_journal(const fs::path& folder, const Journal& journal) {
    const auto path = journal_path(folder);
    const auto beside = temporary_path(path);
    auto written = vlk_platform::write_file_synced(beside, journal.render());
    if (written) written = vlk_platform::rename_replace(beside, path);
    if (written) written = vlk_platform::sync_folder(folder);
    if (!written) (void)vlk_platform::remove_file(beside);
    return written;
}

void sync_folders_of(const std::vector<fs::path>& paths, const fs::path& top) {
    // By their text: the files of a folder come together, and comparing texts
    // is much cheaper than comparing paths part by part.
    std::unordered_set<fs::path::string_type> seen;
    for (const auto& p : paths) {
        // Staging may have made the folders above: their entries count too.
        for (auto folder = p.parent_path(); seen.insert(folder.native()).second; folder = folder.parent_path()) {
            (void)vlk_platform::sync_folder(folder);
            if (folder.native().size() <= top.native().size() || folder.parent_path() == folder) break;
        }
    }
}

Result<void> remove_journal(const fs::path& folder) {
    auto removed = remove_if_present(journal_path(folder));
    if (removed) removed = vlk_platform::sync_folder(folder);
    return removed;
}

Result<void> undo_swap(const fs::path& folder, const Journal& journal) {
    // Each folder listed once rather than each name looked at: a recovery looks
    // at three names a target, most of them not there.
    vlk_platform::FolderListings side;
    std::vector<Step> steps;
    auto remove = [&](const fs::path& path) {
        if (side.may_exist(path)) steps.push_back({path, std::nullopt});
    };
    for (auto it = journal.targets.rbegin(); it != journal.targets.rend(); ++it) {
        const fs::path target = folder / vlk_platform::path_from_utf8(it->path);
        const fs::path backup = backup_path(target);
        const fs::path staged = staged_path(target);
        switch (it->method) {
            case Journal::Method::Replace:
                // The old file was moved aside whole: it goes back.
                if (side.may_exist(backup)) steps.push_back({backup, target});
                break;
            case Journal::Method::Create: remove(target); break;
            case Journal::Method::GameReplace:
                // The backup is a whole copy (written beside, then renamed). While
                // the staged copy waits, the old game is still in place. What is
                // done here turns on what is there: looked at, not guessed.
                remove(temporary_path(backup));
                if (!missing(staged)) {
                    remove(backup);
                } else if (!missing(backup)) {
                    steps.push_back({backup, target});
                }
                break;
            case Journal::Method::GameCreate:
                // Only a game moved into place is there to remove.
                if (missing(staged)) remove(target);
                break;
            case Journal::Method::Remove: break;
        }
        remove(staged);
    }
    remove(version_temporary(folder));
    return run_steps_on_disk(folder, steps);
}

Result<void> complete_swap(const fs::path& folder, const Journal& journal) {
    vlk_platform::FolderListings side;
    std::vector<Step> steps;
    for (const auto& t : journal.targets) {
        const fs::path target = folder / vlk_platform::path_from_utf8(t.path);
        if (t.method == Journal::Method::Remove && side.may_exist(target)) steps.push_back({target, std::nullopt});
        for (const auto& left : {backup_path(target), temporary_path(backup_path(target)), staged_path(target)}) {
            if (side.may_exist(left)) steps.push_back({left, std::nullopt});
        }
    }
    if (side.may_exist(version_temporary(folder))) steps.push_back({version_temporary(folder), std::nullopt});
    return run_steps_on_disk(folder, steps);
}

bool interrupted_update(const fs::path& folder) {
    const fs::path marks[] = {journal_path(folder),
                              temporary_path(journal_path(folder)),
                              in_folder(folder, names::stage),
                              in_folder(folder, names::update_bundle),
                              in_folder(folder, names::verify_bundle),
                              version_temporary(folder)};
    for (const auto& m : marks) {
        if (!missing(m)) return true;
    }
    return false;
}

Result<Recovered> recover_folder(const fs::path& folder) {
    if (missing(folder)) return Recovered::Nothing;
    auto failed = [](const std::string& why) {
        return err(fmt::format("could not finish the interrupted update: {}", why));
    };
    const auto path = journal_path(folder);
    (void)remove_if_present(temporary_path(path));

    Recovered outcome = Recovered::Nothing;
    if (!missing(path)) {
        auto text = vlk_platform::read_file(path);
        if (!text) return failed(fmt::format("{}: {}", vlk_platform::utf8_of(path), text.error()));
        auto journal = Journal::parse(*text);
        if (!journal) return failed(fmt::format("{}: {}", vlk_platform::utf8_of(path), journal.error()));
        // The swap got past its commit point when it said so, or when
        // "version.txt" already holds the tag it was writing.
        bool committed = journal->committed;
        if (!committed && journal->tag && journal->version_changes) {
            auto version = vlk_platform::read_file(in_folder(folder, names::version));
            committed = version && *version == *journal->tag;
        }
        auto finished = committed ? complete_swap(folder, *journal) : undo_swap(folder, *journal);
        if (finished) finished = remove_journal(folder);
        if (!finished) return failed(finished.error());
        outcome = committed ? Recovered::Completed : Recovered::RolledBack;
    }

    // Staged copies exist only while the stage or the repair's bundle does.
    const auto stage = in_folder(folder, names::stage);
    const auto bundles = {in_folder(folder, names::update_bundle), in_folder(folder, names::verify_bundle)};
    bool staging = !missing(stage);
    for (const auto& b : bundles) staging = staging || !missing(b);
    if (staging) {
        std::vector<fs::path> copies;
        std::optional<fs::path> mirror;
        if (!missing(stage)) mirror = stage;
        find_staged_copies(folder, mirror, true, copies);
        (void)vlk_platform::remove_files(copies, vlk_platform::removal_threads());
        (void)vlk_platform::remove_tree(stage, vlk_platform::removal_threads());
        for (const auto& b : bundles) (void)remove_if_present(b);
    }
    (void)remove_if_present(version_temporary(folder));
    return outcome;
}

void recover_launcher_copy(const fs::path& folder) {
    const fs::path copy = in_folder(folder, names::launcher_copy);
    const fs::path backup = backup_path(copy);
    if (missing(copy) && vlk_platform::is_file(backup)) (void)vlk_platform::rename_replace(backup, copy);
    (void)remove_if_present(staged_path(copy));
    (void)remove_if_present(temporary_path(copy));
}

}  // namespace launcher
