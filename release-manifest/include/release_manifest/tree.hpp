#pragma once
// Checks of an unpacked or installed tree against a verified manifest.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "release_manifest/format.hpp"

namespace release_manifest {

// Nothing when the folder holds exactly the listed files with their sizes and
// digests (folders themselves are never reported); else the first failure in
// manifest order. Files are hashed on `hashing_threads` threads.
Result<void> verify_tree(const std::filesystem::path& folder, const Manifest& manifest);
// The same on the given number of threads (at least one).
Result<void> verify_tree(const std::filesystem::path& folder, const Manifest& manifest, unsigned threads);

// True only when the path, followed through links, is a regular file of the
// entry's size and digest. Anything else, any error included, is false; a FIFO
// or device is never opened.
bool file_matches(const std::filesystem::path& path, const FileEntry& entry);

// The entries, in manifest order, that `wanted` accepts and whose files under
// the folder do not match. They point into the manifest.
// `wanted` is asked on the calling thread, before any file is opened.
std::vector<const FileEntry*> mismatched(const std::filesystem::path& folder, const Manifest& manifest,
                                         const std::function<bool(const FileEntry&)>& wanted);
std::vector<const FileEntry*> mismatched(const std::filesystem::path& folder, const Manifest& manifest,
                                         const std::function<bool(const FileEntry&)>& wanted, unsigned threads);

// How many threads hash `files` files of `bytes` bytes in all: one for small
// sets, where starting threads costs more than it saves; else the cores the
// process may use (vlk_platform::usable_cores), at most the build's
// VORLIX_HASH_THREADS.
unsigned hashing_threads(std::uint64_t bytes, std::size_t files);

}  // namespace release_manifest
