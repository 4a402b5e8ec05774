#pragma once
// Verifying an installation against its signed manifest, and repairing it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "messages.hpp"
#include "swap.hpp"
#include "vlk_platform/result.hpp"

namespace release_manifest {
struct Manifest;
struct FileEntry;
}  // namespace release_manifest

namespace launcher {

struct Network;
struct Trust;

// The verify thread's body: checks the installed game files against the signed
// manifest of `tag`, repairs the damaged ones, and ends with one Verified message.
void verify_worker(std::filesystem::path install_dir, std::string site, std::string tag, Sender tx);
void verify_worker_with(const Trust& trust, const std::filesystem::path& install_dir, std::string_view site,
                        std::string_view tag, const Sender& tx, const Network& network);

// Compares the game files with the manifest and replaces the damaged ones from the bundle.
vlk_platform::Result<Verified> repair_with_manifest(const std::filesystem::path& install_dir,
                                                    const release_manifest::Manifest& manifest,
                                                    std::string_view bundle_url, const Sender& tx,
                                                    const Network& network);

// Takes the damaged files out of the bundle, checks each and swaps them in.
vlk_platform::Result<void> put_back(const std::filesystem::path& install_dir, const std::filesystem::path& bundle,
                                    const std::vector<const release_manifest::FileEntry*>& damaged);
// The first half of put_back: the damaged files' staged copies written from
// the bundle and checked, their targets in the order written. On failure
// nothing is left staged.
vlk_platform::Result<std::vector<std::filesystem::path>> stage_repair(
    const std::filesystem::path& install_dir, const std::filesystem::path& bundle,
    const std::vector<const release_manifest::FileEntry*>& damaged);
// put_back with the swap's `rename` step given.
vlk_platform::Result<void> put_back_with(const std::filesystem::path& install_dir, const std::filesystem::path& bundle,
                                         const std::vector<const release_manifest::FileEntry*>& damaged,
                                         const Rename& rename);

}  // namespace launcher
