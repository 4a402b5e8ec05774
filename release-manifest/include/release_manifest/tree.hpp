#pragma once
// Checks of an unpacked or installed tree against a verified manifest.

#include <filesystem>
#include <functional>
#include <vector>

#include "release_manifest/format.hpp"

namespace release_manifest {

// Nothing when the folder holds exactly the listed files with their sizes and
// digests (folders themselves are never reported); else the first failure.
Result<void> verify_tree(const std::filesystem::path& folder, const Manifest& manifest);

// True only when the path, followed through links, is a regular file of the
// entry's size and digest. Anything else, any error included, is false; a FIFO
// or device is never opened.
bool file_matches(const std::filesystem::path& path, const FileEntry& entry);

// The entries, in manifest order, that `wanted` accepts and whose files under
// the folder do not match. They point into the manifest.
std::vector<const FileEntry*> mismatched(const std::filesystem::path& folder, const Manifest& manifest,
                                         const std::function<bool(const FileEntry&)>& wanted);

}  // namespace release_manifest
