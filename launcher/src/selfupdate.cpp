#include "selfupdate.hpp"

#include <algorithm>

#include <vlk_platform/files.hpp>

#include "install.hpp"
#include "journal.hpp"
#include "shortcuts.hpp"
#include "site.hpp"

namespace launcher {

namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Result;

std::mutex& launcher_copy_lock() {
    static std::mutex lock;
    return lock;
}

bool launcher_copy_outdated(const fs::path& copy, const vlk_platform::Version& listed) {
    if (!vlk_platform::is_file(copy)) return false;
    const auto installed = shortcuts::installed_launcher_version(copy);
    return !installed || *installed < listed;
}

namespace {

bool outdated(const fs::path& copy, const vlk_platform::Version& listed) { return launcher_copy_outdated(copy, listed); }

}  // namespace

Result<bool> update_launcher_with(const fs::path& install_dir, std::string_view folder_url,
                                  const release_manifest::Launcher& entry, const Sender& tx, const Network& network,
                                  const Rename& rename) {
    const fs::path copy = in_folder(install_dir, names::launcher_copy);
    if (!outdated(copy, entry.version)) return false;

    const fs::path fresh = staged_path(copy);
    std::string url(folder_url);
    url += '/';
    url += entry.name;
    auto downloaded = download_expecting(url, fresh, tx, Expected{entry.sha256, entry.size}, network);
    if (!downloaded) return std::move(downloaded).take_error();

    if (shortcuts::installed_launcher_version(fresh) != entry.version) {
        (void)vlk_platform::remove_file(fresh);
        return err("the downloaded launcher's version is not the manifest's");
    }

    // Decided again under the lock: a set-up thread may have put a newer
    // launcher in place (or removed the copy) while this one downloaded.
    const std::lock_guard hold(launcher_copy_lock());
    // Between the two renames there is no copy: the process does not end there.
    const SwapGate::Hold running(swap_gate());
    if (!outdated(copy, entry.version)) {
        (void)vlk_platform::remove_file(fresh);
        return false;
    }
    // The download was created as a plain file: it takes over the copy's
    // permissions, so that the launcher it replaces can still be started. It
    // is on the disk before the journal that commits to it.
    auto kept = vlk_platform::copy_permissions(copy, fresh);
    if (kept) kept = vlk_platform::sync_file(fresh);
    if (!kept) {
        (void)vlk_platform::remove_file(fresh);
        return err("could not put the new launcher in place: " + kept.error());
    }
    // The record that an install owes this update goes with the swap of the
    // copy, as one journaled step: a kill after the copy is in place must not
    // leave the record saying that the update did not finish, nor one before
    // it a new launcher without the record. An earlier swap's journal that
    // could not be finished is left to the next start.
    if (!vlk_platform::is_missing(journal_path(install_dir))) {
        (void)vlk_platform::remove_file(fresh);
        return err("could not move the launcher aside: an earlier update is not finished");
    }
    Journal journal;
    journal.targets.push_back({std::string(names::launcher_copy), Journal::Method::Replace});
    const fs::path record = in_folder(install_dir, names::launcher_update_error);
    if (vlk_platform::is_file(record)) {
        journal.targets.push_back({std::string(names::launcher_update_error), Journal::Method::Remove});
    }
    const fs::path backup = backup_path(copy);
    (void)vlk_platform::remove_file(backup);
    if (auto written = write_journal(install_dir, journal); !written) {
        (void)vlk_platform::remove_file(fresh);
        (void)remove_journal(install_dir);
        return err("could not move the launcher aside: " + written.error());
    }
    if (auto aside = rename(copy, backup); !aside) {
        (void)vlk_platform::remove_file(fresh);
        (void)remove_journal(install_dir);
        return err("could not move the launcher aside: " + aside.error());
    }
    if (auto placed = rename(fresh, copy); !placed) {
        // What cannot be put back stays journaled for the next start.
        if (undo_swap(install_dir, journal)) (void)remove_journal(install_dir);
        return err("could not put the new launcher in place: " + placed.error());
    }
    journal.committed = true;
    (void)write_journal(install_dir, journal);
    const bool removed = vlk_platform::remove_file(record).ok() || vlk_platform::is_missing(record);
    // A backup still in use (the running launcher's own file) stays until a later start.
    (void)vlk_platform::remove_file(backup);
    if (removed) (void)remove_journal(install_dir);
    return true;
}

Result<bool> update_launcher(const fs::path& install_dir, std::string_view folder_url,
                             const release_manifest::Launcher& entry, const Sender& tx, const Network& network) {
    return update_launcher_with(install_dir, folder_url, entry, tx, network, platform_rename);
}

void record_failure(const fs::path& file, const std::optional<std::string>& message) {
    if (message) {
        (void)vlk_platform::write_file(file, *message + '\n');
    } else {
        (void)vlk_platform::remove_file(file);
    }
}

void record_launcher_update(const fs::path& install_dir, const Result<bool>& result) {
    record_failure(in_folder(install_dir, names::launcher_update_error),
                   result ? std::nullopt : std::optional<std::string>(result.error()));
}

void stage_launcher_record(const fs::path& install_dir, const release_manifest::Manifest& manifest,
                           std::vector<fs::path>& staged) {
    const auto& entry = manifest.launcher_entry;
    if (!entry || !launcher_copy_outdated(in_folder(install_dir, names::launcher_copy), entry->version)) return;
    const fs::path record = in_folder(install_dir, names::launcher_update_error);
    // A release that ships a file of that name has it staged already; the
    // update's outcome replaces it after the commit all the same.
    if (std::find(staged.begin(), staged.end(), record) != staged.end()) return;
    // The swap replaces only a file; anything else there would fail the install.
    if (auto kind = vlk_platform::own_kind(record)) {
        if (*kind != vlk_platform::FileKind::File) return;
    } else if (!vlk_platform::is_missing(record)) {
        return;
    }
    const fs::path copy = staged_path(record);
    // A staged copy like the game's: on the disk before the swap commits to it.
    if (!vlk_platform::write_file_synced(copy, std::string(launcher_update_unfinished) + '\n')) {
        (void)vlk_platform::remove_file(copy);
        return;
    }
    staged.push_back(record);
}

bool launcher_update_owed(const fs::path& install_dir) {
    auto record = vlk_platform::read_file(in_folder(install_dir, names::launcher_update_error));
    return record && *record == std::string(launcher_update_unfinished) + '\n';
}

void resume_launcher_update(const Trust& trust, const fs::path& install_dir, std::string_view site,
                            std::string_view tag, const Network& network) {
    if (!launcher_update_owed(install_dir)) return;
    const auto bundle_url = site::bundle_url(site, tag);
    auto manifest = fetch_check(trust, bundle_url, tag, network);
    if (!manifest) return;
    // Nobody watches this update: its progress goes nowhere.
    const auto quiet = Channel::make().tx;
    Result<bool> updated = false;
    if (manifest->launcher_entry) {
        updated = update_launcher(install_dir, base_of(bundle_url), *manifest->launcher_entry, quiet, network);
    }
    record_launcher_update(install_dir, updated);
}

void resume_launcher_update_worker(fs::path install_dir, std::string site, std::string tag) {
    try {
        resume_launcher_update(Trust::release(), install_dir, site, tag);
    } catch (...) {
        // A background worker has nobody to report to beyond its record file.
    }
}

}  // namespace launcher
