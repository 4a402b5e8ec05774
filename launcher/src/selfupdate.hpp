#pragma once
// Keeping the launcher copy in the installation folder at the version a release
// lists: download it beside the copy, check it, swap it in with a backup.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <release_manifest/format.hpp>
#include <vlk_platform/result.hpp>

#include "net.hpp"
#include "swap.hpp"
#include "trust.hpp"
#include "working_names.hpp"

namespace launcher {

// Held around every decide-and-write of "launcher.exe" in the installation
// folder: the install thread's update and any number of set-up threads can run at
// once, and neither may tear the other's file or put back an older launcher.
std::mutex& launcher_copy_lock();

// Replaces "launcher.exe" in the installation folder with the launcher that the
// manifest lists, downloaded from `folder_url` (the bundle's folder). True when
// the copy was replaced; false when there is no copy or it is already at or above
// the listed version; else the error message.
vlk_platform::Result<bool> update_launcher(const std::filesystem::path& install_dir, std::string_view folder_url,
                                           const release_manifest::Launcher& entry, const Sender& tx,
                                           const Network& network = builtin_network());
// The same with the move used for the forward renames; the restoring rename is
// always the platform's.
vlk_platform::Result<bool> update_launcher_with(const std::filesystem::path& install_dir, std::string_view folder_url,
                                                const release_manifest::Launcher& entry, const Sender& tx,
                                                const Network& network, const Rename& rename);

// True when the copy is a regular file whose marker is missing or older than
// `listed`: only such a copy is replaced, and none is ever created.
bool launcher_copy_outdated(const std::filesystem::path& copy, const vlk_platform::Version& listed);

// What "launcher-update.error" says while an install owes the launcher copy its
// update: put in place by the install's swap, replaced by the update's outcome.
inline constexpr std::string_view launcher_update_unfinished = "the launcher update did not finish";

// When the release lists a launcher newer than the copy, stages that text for
// "launcher-update.error" and appends the record to the install's `staged`
// list, so that the swap and its journal carry it: an install undone before its
// commit, at once or at the next start, leaves the record as it was. A record
// that cannot be staged is left out; it never fails the install.
void stage_launcher_record(const std::filesystem::path& install_dir, const release_manifest::Manifest& manifest,
                           std::vector<std::filesystem::path>& staged);

// The launcher copy update an install cut short after its commit left owed:
// when "launcher-update.error" says so, the manifest of the installed `tag` is
// fetched and checked again and its launcher put in place, and the outcome
// recorded. Nothing happens otherwise; a failed check leaves the record as it is.
void resume_launcher_update(const Trust& trust, const std::filesystem::path& install_dir, std::string_view site,
                            std::string_view tag, const Network& network = builtin_network());
// The same with the built-in release key, for the window's thread.
void resume_launcher_update_worker(std::filesystem::path install_dir, std::string site, std::string tag);
// True when "launcher-update.error" says that an update is owed.
bool launcher_update_owed(const std::filesystem::path& install_dir);

// Removes "launcher-update.error" after a success (true or false) or writes the
// message into it after a failure; never fails.
void record_launcher_update(const std::filesystem::path& install_dir, const vlk_platform::Result<bool>& result);

// The record of a background failure that no window shows: the file holds the
// message and a line feed, or is removed when there is none. Errors are ignored.
void record_failure(const std::filesystem::path& file, const std::optional<std::string>& message);

}  // namespace launcher
