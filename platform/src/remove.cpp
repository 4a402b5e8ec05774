// Removing many files at once, and looking up many names of one folder, on both platforms.

#include <algorithm>
#include <optional>
#include <string>

#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"

namespace vlk_platform {

namespace fs = std::filesystem;

namespace {

// A path removed by someone else meanwhile is no failure.
Result<void> gone(Result<void> removed, const fs::path& path) {
    if (!removed && is_missing(path)) return {};
    return removed;
}

// Removing a file costs a few microseconds at the least: fewer than this many
// per thread would cost more in starting threads than they save.
constexpr std::size_t removals_per_thread = 64;

}  // namespace

unsigned removal_threads() { return std::clamp(4 * usable_cores(), 16u, 64u); }

Result<void> remove_files(const std::vector<fs::path>& paths, unsigned threads) {
    std::vector<std::optional<std::string>> failures(paths.size());
    std::atomic<std::size_t> no_stop{SIZE_MAX};
    threads = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(threads, paths.size() / removals_per_thread)));
    for_each_run(paths.size(), threads, no_stop, [&] {
        return [&](std::size_t i) {
            if (auto removed = gone(remove_file(paths[i]), paths[i]); !removed) failures[i] = removed.error();
        };
    });
    for (auto& f : failures) {
        if (f) return err(std::move(*f));
    }
    return {};
}

Result<void> remove_tree(const fs::path& path, unsigned threads) {
    auto kind = own_kind(path);
    if (!kind) return is_missing(path) ? Result<void>{} : Result<void>(std::move(kind).take_error());
    if (*kind != FileKind::Folder) return gone(remove_file(path), path);

    // Listed once, breadth first: every folder comes after the one that holds it.
    std::optional<Error> failure;
    std::vector<fs::path> folders{path}, files;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto entries = list_dir(folders[i]);
        if (!entries) {
            if (!failure) failure = std::move(entries).take_error();
            continue;
        }
        for (const auto& e : *entries) {
            auto inner = folders[i] / path_from_utf8(e.name);
            (e.kind == FileKind::Folder ? folders : files).push_back(std::move(inner));
        }
    }
    auto removed = remove_files(files, threads);
    if (!removed && !failure) failure = std::move(removed).take_error();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        auto emptied = gone(remove_folder(*it), *it);
        if (!emptied && !failure) failure = std::move(emptied).take_error();
    }
    if (failure) return std::move(*failure);
    return {};
}

namespace {

// The form a name is kept and looked up in: on Windows with ASCII letters in
// lower case.
std::string lookup_form(std::string_view name) {
    std::string out(name);
#ifdef _WIN32
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
#endif
    return out;
}

}  // namespace

Result<FolderNames> FolderNames::list(const fs::path& folder) {
    auto entries = list_dir(folder);
    if (!entries) return std::move(entries).take_error();
    FolderNames out;
    out.names_.reserve(entries->size());
    for (const auto& e : *entries) out.names_.insert(lookup_form(e.name));
    return out;
}

bool FolderNames::holds(std::string_view name) const {
#ifdef _WIN32
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
#endif
    return names_.contains(lookup_form(name));
}

bool FolderListings::may_exist(const fs::path& path) {
    const auto folder = path.parent_path();
    auto found = folders_.find(folder.native());
    if (found == folders_.end()) {
        auto listed = FolderNames::list(folder);
        std::optional<FolderNames> names;
        if (listed) {
            names = std::move(*listed);
        } else if (is_missing(folder)) {
            names = FolderNames();  // holds nothing
        }
        found = folders_.emplace(folder.native(), std::move(names)).first;
    }
    return !found->second || found->second->holds(utf8_of(path.filename()));
}

}  // namespace vlk_platform
