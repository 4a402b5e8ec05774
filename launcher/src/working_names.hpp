#pragma once
// The names the launcher works with in the installation folder, and the paths
// built from them. The install, the swap, its journal, the repair, the launcher
// copy update and the set-up all take them from here: the start-up recovery
// finds what an update cut short left only while every one of them agrees.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "release_manifest/format.hpp"
#include "vlk_platform/marker.hpp"

namespace launcher {

namespace names {

inline constexpr std::string_view game = "vorlix.exe";
inline constexpr std::string_view launcher_copy = "launcher.exe";
// The installed release tag.
inline constexpr std::string_view version = "version.txt";
inline constexpr std::string_view launcher_update_error = "launcher-update.error";

// The unpacked bundle, and the bundles an install and a repair download.
inline constexpr std::string_view stage = ".vorlix-update";
inline constexpr std::string_view update_bundle = ".vorlix-update.zip";
inline constexpr std::string_view verify_bundle = ".vorlix-verify.zip";
// The swap's journal.
inline constexpr std::string_view journal = ".vorlix-swap";

// Appended to a file's full name, never replacing its extension: a file's new
// content waiting beside it, the replaced content kept until the swap ends, and a
// file written beside its place before it is renamed there.
inline constexpr std::string_view staged_suffix = ".vorlix-new";
inline constexpr std::string_view backup_suffix = ".vorlix-old";
inline constexpr std::string_view temporary_suffix = ".vorlix-tmp";

}  // namespace names

// This launcher's own version, as its label shows it and its marker carries it.
inline constexpr std::string_view launcher_version = "0.17.5";

// The 32-byte marker block this launcher carries: the marker's prefix (which
// begins with NUL), the version, NUL.
inline constexpr std::size_t launcher_marker_size = 32;
static_assert(vlk_platform::launcher_marker_prefix.size() + launcher_version.size() + 1 == launcher_marker_size);
constexpr std::array<char, launcher_marker_size> launcher_marker_block() {
    std::array<char, launcher_marker_size> block{};
    std::size_t at = 0;
    for (char c : vlk_platform::launcher_marker_prefix) block[at++] = c;
    for (char c : launcher_version) block[at++] = c;
    return block;  // the last byte stays NUL
}

// The path's full text followed by the suffix.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);
// Where a file's new content waits beside it until the swap (".vorlix-new").
std::filesystem::path staged_path(const std::filesystem::path& path);
// Where the swap keeps a replaced file until it ends (".vorlix-old").
std::filesystem::path backup_path(const std::filesystem::path& path);
// Where a file is written whole before it is renamed into place (".vorlix-tmp").
std::filesystem::path temporary_path(const std::filesystem::path& path);

// A name as Windows compares it: ASCII letters in lower case.
std::string folded(std::string_view name);

// One of the names above inside the installation folder.
std::filesystem::path in_folder(const std::filesystem::path& folder, std::string_view name);

// The message refusing a manifest that lists a path the launcher itself works
// with (its staging names, the journal, the folder lock, the launcher update's
// record and the side-file suffixes), in any case of them for a Windows release;
// such a release could end "installed" with files missing or wrong.
std::optional<std::string> working_name_clash(const release_manifest::Manifest& manifest);

}  // namespace launcher
