/*
 * Repairs an installation by replacing just the files that differ from the manifest.
 * `repair_with_manifest` finishes any interrupted swap, compares the managed files, and downloads
 * the bundle only when something is damaged. The damaged entries are then unpacked as staged
 * copies next to their targets and checked, and `swap_staged` puts them in place only once all of
 * them match. The journal in the installation folder ties the stages together: it is written
 * before the first copy, so a later start can clean up after a run that was cut short.
 */
#include <map>

#include <fmt/format.h>

#include "install.hpp"
#include "journal.hpp"
#include "release_manifest/tree.hpp"
#include "swap.hpp"
#include "trust.hpp"
#include "verify.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/zip.hpp"
#include "vlk_ui/strings.hpp"

namespace launcher {

namespace fs = std::filesystem;
using release_manifest::FileEntry;
using release_manifest::Manifest;
using vlk_platform::err;
using vlk_platform::Result;
using vlk_ui::Str;
namespace keys = vlk_ui::keys;

namespace {

void status(const Sender& tx, Str key) { tx.send(msg::Status{std::string(vlk_ui::en(key)), false}); }

}  // namespace

Result<void> put_back(const fs::path& install_dir, const fs::path& bundle, const std::vector<const FileEntry*>& damaged) {
    return put_back_with(install_dir, bundle, damaged, platform_rename);
}

// All or nothing: on success each damaged file has a checked copy at `staged_path(target)` and the
// files in place are untouched; on failure the copies are discarded. The returned paths are the
// targets, not the copies, and follow archive order rather than the order of `damaged`.
Result<std::vector<fs::path>> stage_repair(const fs::path& install_dir, const fs::path& bundle,
                                           const std::vector<const FileEntry*>& damaged) {
    auto zip = open_bundle(bundle);
    if (!zip) return std::move(zip).take_error();
    // Journaled before the first copy is written: no stage folder shows where
    // the copies went.
    const auto game = in_folder(install_dir, names::game);
    std::vector<fs::path> targets;
    for (const auto* e : damaged) targets.push_back(install_dir / vlk_platform::path_from_utf8(e->path));
    auto journal = journal_targets(targets, game, JournalAt{install_dir, std::nullopt});
    if (!journal) return std::move(journal).take_error();

    // The archive is read once, front to back; each damaged file's outcome is
    // kept and then judged in manifest order.
    std::map<std::string, const FileEntry*, std::less<>> wanted;
    // Keyed by path, so a path listed twice counts once. The loop below relies on this: it
    // compares the number of outcomes with the number of distinct paths.
    for (const auto* e : damaged) wanted.emplace(e->path, e);
    std::map<std::string, std::optional<std::string>, std::less<>> written;  // path -> failure
    std::vector<fs::path> staged;
    std::optional<std::string> listing_error;

    vlk_platform::ZipEntry entry;
    // Stops once each wanted path has an outcome. With two damaged files found as entries 3 and 7,
    // nothing after entry 7 is read, and a listing error further on goes unnoticed.
    while (written.size() < wanted.size()) {
        auto more = zip->next(entry);
        if (!more) {
            listing_error = more.error();
            break;
        }
        if (!*more) break;
        auto it = wanted.find(entry.name);
        // The first file entry of a name decides; later duplicates are skipped. A folder entry
        // records no outcome, so a path present only as a folder is reported below as having no
        // entry of that name.
        if (it == wanted.end() || written.count(entry.name) || entry.folder) continue;
        auto target = install_dir / vlk_platform::path_from_utf8(it->second->path);
        if (auto made = vlk_platform::create_dirs(target.parent_path()); !made) {
            written[entry.name] = fmt::format("mkdir failed: {}", made.error());
            continue;
        }
        if (!entry.regular || entry.encrypted) {
            written[entry.name] = fmt::format("{} is not in the bundle: {}", entry.name,
                                              entry.encrypted ? "the entry is encrypted" : "the entry is not a plain file");
            continue;
        }
        // Noted before writing, so a copy left half written by a failure is discarded too.
        staged.push_back(target);
        // On the disk before the swap's journal commits to it.
        auto w = zip->write_entry_to(staged_path(target), it->second->size);
        if (w) w = vlk_platform::sync_file(staged_path(target));
        if (!w) {
            written[entry.name] = w.error() == vlk_platform::entry_too_large
                                      ? too_large(entry.name, it->second->size)
                                      : fmt::format("write {} failed: {}", entry.name, w.error());
        } else {
            written[entry.name] = std::nullopt;
        }
    }

    std::optional<std::string> failure;
    for (const auto* e : damaged) {
        auto it = written.find(e->path);
        // No outcome means the archive ended, or its listing broke, before the file was reached; a
        // listing error is the more telling reason and takes precedence.
        if (it == written.end()) {
            failure = fmt::format("{} is not in the bundle: {}", e->path,
                                  listing_error ? *listing_error : std::string("no entry of that name"));
        } else if (it->second) {
            failure = *it->second;
        } else if (!release_manifest::file_matches(
                       staged_path(install_dir / vlk_platform::path_from_utf8(e->path)), *e)) {
            // The check reads the staged copy back from disk, so what is compared is what the swap
            // will move into place.
            failure = fmt::format("refused: {} does not match the manifest", e->path);
        }
        if (failure) break;
    }
    if (failure) {
        discard_staged(staged);
        // What could not be removed stays journaled for the next start.
        if (undo_swap(install_dir, *journal)) (void)remove_journal(install_dir);
        return err(std::move(*failure));
    }
    return staged;
}

Result<void> put_back_with(const fs::path& install_dir, const fs::path& bundle,
                           const std::vector<const FileEntry*>& damaged, const Rename& rename) {
    auto staged = stage_repair(install_dir, bundle, damaged);
    if (!staged) return std::move(staged).take_error();
    // The step passed in does nothing and reports success. The journal location must be the one
    // `stage_repair` used.
    return swap_staged(*staged, in_folder(install_dir, names::game), [] { return Result<void>{}; }, rename,
                       JournalAt{install_dir, std::nullopt});
}

Result<Verified> repair_with_manifest(const fs::path& install_dir, const Manifest& manifest, std::string_view bundle_url,
                                      const Sender& tx, const Network& network) {
    status(tx, keys::verifying_files);
    // A swap cut short is finished before the files are compared.
    if (auto recovered = recover_folder(install_dir); !recovered) return std::move(recovered).take_error();
    Verified outcome;
    // Counts managed files only, the same rule the comparison uses. With 120 files listed, 100 of
    // them managed and 3 damaged, the result is total 100, repaired 3.
    for (const auto& f : manifest.files) outcome.total += managed(f.path) ? 1 : 0;
    auto damaged = release_manifest::mismatched(install_dir, manifest, [](const FileEntry& f) { return managed(f.path); });
    if (damaged.empty()) return outcome;

    status(tx, keys::downloading_to_verify);
    const auto bundle = in_folder(install_dir, names::verify_bundle);
    (void)vlk_platform::remove_file(bundle);
    // `result` carries the download and then the repair, so the bundle is removed after either
    // outcome before an error is returned.
    auto result = download_expecting(bundle_url, bundle, tx, bundle_digest(manifest), network);
    if (result) {
        status(tx, keys::verifying_files);
        result = put_back(install_dir, bundle, damaged);
    }
    (void)vlk_platform::remove_file(bundle);
    if (!result) return std::move(result).take_error();
    outcome.repaired = damaged.size();
    return outcome;
}

}  // namespace launcher
