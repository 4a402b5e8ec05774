#include "release_manifest/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "digest_file.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vlk_platform/utf8.hpp"

namespace release_manifest {

namespace fs = std::filesystem;
using vlk_platform::err;

namespace {

// The listed file of an entry, below the folder.
fs::path entry_path(const fs::path& folder, const FileEntry& entry) {
    return folder / vlk_platform::path_from_utf8(entry.path);
}

struct Walk {
    const Manifest& manifest;
    std::optional<std::string> unlisted;

    // Returns the system's error text when a listing fails.
    std::optional<std::string> folder(const fs::path& dir, const std::string& rel) {
        auto entries = vlk_platform::list_dir(dir);
        if (!entries) return entries.error();
        for (const auto& e : *entries) {
            const std::string name = vlk_platform::utf8_lossy(e.name);
            std::string child = rel.empty() ? name : rel + "/" + name;
            // Links, to files or to folders, are not followed: they must be listed.
            if (e.kind == vlk_platform::FileKind::Folder) {
                if (auto failure = folder(dir / vlk_platform::path_from_utf8(e.name), child)) return failure;
                continue;
            }
            if (!unlisted && !Manifest::file(manifest, child)) unlisted = child;
        }
        return std::nullopt;
    }
};

enum Verdict : std::uint8_t { matches, missing, differs };

// Looked at again once open: what is checked is what is read, even when the
// path is swapped meanwhile for something else (a FIFO would wait forever).
Verdict judge(const fs::path& path, const FileEntry& entry) {
    if (!vlk_platform::is_file(path)) return missing;
    auto file = vlk_platform::File::open_read(path);
    if (!file) return differs;
    auto size = file->regular_size();
    if (!size || !*size || **size != entry.size) return differs;
    auto digest = digest_open_file(*file);
    return digest && entry.sha256 == digest->sha256 && digest->size == entry.size ? matches : differs;
}

// The bytes of the listed files in all, as the manifest gives them.
template <class Entries, class Size>
std::uint64_t listed_bytes(const Entries& entries, const Size& size_of) {
    std::uint64_t bytes = 0;
    for (const auto& e : entries) bytes += std::min<std::uint64_t>(size_of(e), UINT64_MAX - bytes);
    return bytes;
}

// Below this many bytes in all, starting threads costs more than it saves.
constexpr std::uint64_t bytes_per_thread = 1 << 20;

}  // namespace

unsigned hashing_threads(std::uint64_t bytes, std::size_t files) {
    std::uint64_t n = vlk_platform::usable_cores();
    n = std::min<std::uint64_t>(n, VORLIX_HASH_THREADS);
    n = std::min<std::uint64_t>(n, files);
    n = std::min<std::uint64_t>(n, bytes / bytes_per_thread);
    return static_cast<unsigned>(std::max<std::uint64_t>(n, 1));
}

bool file_matches(const fs::path& path, const FileEntry& entry) { return judge(path, entry) == matches; }

Result<void> verify_tree(const fs::path& folder, const Manifest& manifest) {
    auto bytes = listed_bytes(manifest.files, [](const FileEntry& e) { return e.size; });
    return verify_tree(folder, manifest, hashing_threads(bytes, manifest.files.size()));
}

Result<void> verify_tree(const fs::path& folder, const Manifest& manifest, unsigned threads) {
    const auto& files = manifest.files;
    std::vector<Verdict> verdicts(files.size(), matches);
    // The first failure in manifest order ends the check, so entries after a
    // known failure need no reading.
    std::atomic<std::size_t> first_failure{files.size()};
    vlk_platform::for_each_index(files.size(), threads, first_failure, [&] {
        return [&](std::size_t i) {
            const Verdict v = judge(entry_path(folder, files[i]), files[i]);
            if (v == matches) return;
            verdicts[i] = v;
            vlk_platform::note_failure(first_failure, i);
        };
    });
    // Every index below the first failure was handed out, so all were judged.
    if (auto i = first_failure.load(); i < files.size()) {
        if (verdicts[i] == missing) return err(fmt::format("{} is missing from the bundle", files[i].path));
        return err(fmt::format("{} does not match the manifest", files[i].path));
    }
    Walk walk{manifest, std::nullopt};
    if (auto failure = walk.folder(folder, "")) return err(fmt::format("cannot read the bundle: {}", *failure));
    if (walk.unlisted) return err(fmt::format("{} is in the bundle but not in the manifest", *walk.unlisted));
    return {};
}

namespace {

// The entries `wanted` accepts, asked on the calling thread before any file is opened.
std::vector<const FileEntry*> wanted_entries(const Manifest& manifest,
                                             const std::function<bool(const FileEntry&)>& wanted) {
    std::vector<const FileEntry*> out;
    for (const auto& entry : manifest.files) {
        if (wanted(entry)) out.push_back(&entry);
    }
    return out;
}

std::vector<const FileEntry*> mismatched_among(const fs::path& folder, const std::vector<const FileEntry*>& candidates,
                                               unsigned threads) {
    std::vector<std::uint8_t> differs(candidates.size(), 0);
    std::atomic<std::size_t> no_stop{SIZE_MAX};
    vlk_platform::for_each_index(candidates.size(), threads, no_stop, [&] {
        return [&](std::size_t i) { differs[i] = !file_matches(entry_path(folder, *candidates[i]), *candidates[i]); };
    });
    std::vector<const FileEntry*> out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (differs[i]) out.push_back(candidates[i]);
    }
    return out;
}

}  // namespace

std::vector<const FileEntry*> mismatched(const fs::path& folder, const Manifest& manifest,
                                         const std::function<bool(const FileEntry&)>& wanted) {
    auto candidates = wanted_entries(manifest, wanted);
    auto bytes = listed_bytes(candidates, [](const FileEntry* e) { return e->size; });
    return mismatched_among(folder, candidates, hashing_threads(bytes, candidates.size()));
}

std::vector<const FileEntry*> mismatched(const fs::path& folder, const Manifest& manifest,
                                         const std::function<bool(const FileEntry&)>& wanted, unsigned threads) {
    return mismatched_among(folder, wanted_entries(manifest, wanted), threads);
}

}  // namespace release_manifest
