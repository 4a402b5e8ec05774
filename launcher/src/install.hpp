#pragma once
// Installing a release: download beside the installation, check, unpack into a
// staging folder, check again, and swap the files in as one transaction.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net.hpp"
#include "release_manifest/format.hpp"
#include "swap.hpp"
#include "trust.hpp"
#include "vlk_platform/zip.hpp"
#include "working_names.hpp"

namespace launcher {

// ---- The install and its worker (install.cpp) ----

// The install thread's body: sends Status and Progress messages and ends with one Installed.
void install_worker(std::filesystem::path install_dir, std::string site, std::string tag, Sender tx);
void install_worker_with(const Trust& trust, const std::filesystem::path& folder, std::string_view site,
                         std::string_view tag, const Sender& tx, const Network& network);

// The start-up recovery's thread body: finishes what an update cut short left
// (`recover_folder`) as one swap, so that closing the window waits for it, and
// ends with one FolderRecovered.
void recovery_worker(std::filesystem::path install_dir, Sender tx);

vlk_platform::Result<void> apply_update(const std::filesystem::path& folder, std::string_view bundle_url,
                                        std::string_view tag, const Sender& tx);
vlk_platform::Result<void> apply_update_with(const Trust& trust, const std::filesystem::path& folder,
                                             std::string_view bundle_url, std::string_view tag, const Sender& tx,
                                             const Network& network = builtin_network());

// Unpack, check, stage and commit; the stage and the bundle file are gone afterwards.
vlk_platform::Result<void> install_bundle(const std::filesystem::path& folder, const std::filesystem::path& stage,
                                          const std::filesystem::path& bundle,
                                          const release_manifest::Manifest& manifest, std::string_view tag);
// The address of the folder that holds the bundle: the bundle address up to its last "/".
std::string base_of(std::string_view bundle_url);

// Starts "vorlix.exe" in the installation folder, not awaited; the error text on failure.
std::optional<std::string> launch_game(const std::filesystem::path& install_dir);

// ---- Unpack (install_unpack.cpp) ----

// The bundle file opened as a zip archive: "open zip failed: ..." or "bad zip: ...".
vlk_platform::Result<vlk_platform::ZipReader> open_bundle(const std::filesystem::path& bundle);
// Unpacks every entry into the stage; refuses entries that are not plain files or
// folders, names that could lead out of it, files the manifest does not list and
// files that grow past the size it lists.
vlk_platform::Result<void> extract_zip(const std::filesystem::path& bundle, const std::filesystem::path& stage,
                                       const release_manifest::Manifest& manifest);
// The same with the files unpacked on `threads` threads, each reading the
// archive on its own; the outcome and its message are those of the unpack in
// archive order.
vlk_platform::Result<void> extract_zip(const std::filesystem::path& bundle, const std::filesystem::path& stage,
                                       const release_manifest::Manifest& manifest, unsigned threads);
// The refusal of a bundle entry that holds more bytes than its manifest lists.
std::string too_large(std::string_view path, std::uint64_t listed);

// ---- Staging and commit (install_stage.cpp) ----

// The staged copies are written on `threads` threads; the outcome and its
// message are those of copying in listing order.
vlk_platform::Result<std::vector<std::filesystem::path>> stage_game_files(const std::filesystem::path& stage,
                                                                          const std::filesystem::path& folder,
                                                                          unsigned threads = 1);
vlk_platform::Result<void> stage_into(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      bool top, std::vector<std::filesystem::path>& staged);

// Deletes the staged copy of each target, ignoring failures.
void discard_staged(const std::vector<std::filesystem::path>& targets);

vlk_platform::Result<void> commit_staged(const std::filesystem::path& folder,
                                         const std::vector<std::filesystem::path>& staged, std::string_view tag);
vlk_platform::Result<void> commit_staged_with(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& staged, std::string_view tag,
                                              const Rename& rename);

}  // namespace launcher
