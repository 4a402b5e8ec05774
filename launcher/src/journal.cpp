#include "journal.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "release_manifest/format.hpp"
#include "vlk_platform/files.hpp"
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

// Keeps the first failure of a walk that goes on past every one.
struct FirstFailure {
    std::optional<std::string> message;
    void note(const Result<void>& r, const fs::path& path) {
        if (!r && !message) message = fmt::format("{}: {}", vlk_platform::utf8_of(path), r.error());
    }
    Result<void> result() const {
        if (message) return err(*message);
        return {};
    }
};

// Removes every staged copy below the folder, links not followed.
void remove_staged_copies(const fs::path& folder, bool top) {
    auto entries = vlk_platform::list_dir(folder);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (top && e.name == names::stage) continue;
        const auto path = folder / vlk_platform::path_from_utf8(e.name);
        if (e.kind == vlk_platform::FileKind::Folder) {
            remove_staged_copies(path, false);
        } else if (std::string_view(e.name).ends_with(names::staged_suffix)) {
            (void)vlk_platform::remove_file(path);
        }
    }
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

Result<void> remove_journal(const fs::path& folder) {
    auto removed = remove_if_present(journal_path(folder));
    if (removed) removed = vlk_platform::sync_folder(folder);
    return removed;
}

Result<void> undo_swap(const fs::path& folder, const Journal& journal) {
    FirstFailure first;
    for (auto it = journal.targets.rbegin(); it != journal.targets.rend(); ++it) {
        const fs::path target = folder / vlk_platform::path_from_utf8(it->path);
        const fs::path backup = backup_path(target);
        const fs::path staged = staged_path(target);
        switch (it->method) {
            case Journal::Method::Replace:
                // The old file was moved aside whole: it goes back.
                if (!missing(backup)) first.note(vlk_platform::rename_replace(backup, target), target);
                break;
            case Journal::Method::Create: first.note(remove_if_present(target), target); break;
            case Journal::Method::GameReplace:
                // The backup is a whole copy (written beside, then renamed). While
                // the staged copy waits, the old game is still in place.
                first.note(remove_if_present(temporary_path(backup)), temporary_path(backup));
                if (!missing(staged)) {
                    first.note(remove_if_present(backup), backup);
                } else if (!missing(backup)) {
                    first.note(vlk_platform::rename_replace(backup, target), target);
                }
                break;
            case Journal::Method::GameCreate:
                // Only a game moved into place is there to remove.
                if (missing(staged)) first.note(remove_if_present(target), target);
                break;
            case Journal::Method::Remove: break;
        }
        first.note(remove_if_present(staged), staged);
    }
    first.note(remove_if_present(version_temporary(folder)), version_temporary(folder));
    return first.result();
}

Result<void> complete_swap(const fs::path& folder, const Journal& journal) {
    FirstFailure first;
    for (const auto& t : journal.targets) {
        const fs::path target = folder / vlk_platform::path_from_utf8(t.path);
        if (t.method == Journal::Method::Remove) first.note(remove_if_present(target), target);
        first.note(remove_if_present(backup_path(target)), backup_path(target));
        first.note(remove_if_present(temporary_path(backup_path(target))), temporary_path(backup_path(target)));
        first.note(remove_if_present(staged_path(target)), staged_path(target));
    }
    first.note(remove_if_present(version_temporary(folder)), version_temporary(folder));
    return first.result();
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
        remove_staged_copies(folder, true);
        (void)vlk_platform::remove_all(stage);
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
