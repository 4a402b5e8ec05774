/*
 * Builds the paths of the launcher's working files and refuses manifests whose entries would
 * collide with them. The path helpers append a suffix or join a name and never touch the disk;
 * working_name_clash compares each listed path with the same constants.
 */
#include "working_names.hpp"

#include <fmt/format.h>

#include "vlk_platform/files.hpp"
#include "vlk_platform/quote.hpp"

namespace launcher {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    // Appending with += adds no separator, so "data.pak" becomes "data.pak.vorlix-new" in the same
    // folder.
    out += suffix;
    return out;
}

fs::path staged_path(const fs::path& path) { return with_suffix(path, names::staged_suffix); }
fs::path backup_path(const fs::path& path) { return with_suffix(path, names::backup_suffix); }
fs::path temporary_path(const fs::path& path) { return with_suffix(path, names::temporary_suffix); }

fs::path in_folder(const fs::path& folder, std::string_view name) {
    return folder / vlk_platform::path_from_utf8(name);
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        // Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the locale has no
        // say.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<std::string> working_name_clash(const release_manifest::Manifest& manifest) {
    // Windows finds a file in any case of its name: there ".Vorlix-Swap" is the journal.
    const bool any_case = manifest.os == "windows";
    for (const auto& f : manifest.files) {
        // Just the manifest's side is folded, so a name compared below has to be in lower case to
        // match.
        const std::string compared = any_case ? folded(f.path) : f.path;
        const std::string_view path = compared;
        // Without a slash this is the whole path. ".vorlix-update/a.txt" yields ".vorlix-update"
        // and is refused, while the suffixes are caught at any depth.
        const auto first = path.substr(0, path.find('/'));
        const bool clash = first == names::stage || path == names::update_bundle || path == names::verify_bundle ||
                           path == names::journal || path == vlk_platform::folder_lock_name ||
                           path == names::launcher_update_error || path.ends_with(names::staged_suffix) ||
                           path.ends_with(names::backup_suffix) || path.ends_with(names::temporary_suffix);
        if (clash) {
            return fmt::format("refused: {} collides with the launcher's working files", vlk_platform::quote(f.path));
        }
    }
    return std::nullopt;
}

}  // namespace launcher
