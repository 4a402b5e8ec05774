#pragma once
// Where the launcher runs from and which folder holds the game, and the small
// files read from those two folders.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "site.hpp"

namespace launcher::paths {

// The folder of the running executable; "." when its path cannot be had.
std::filesystem::path exe_dir();

// The installation folder: VORLIX_INSTALL_DIR when set and not empty; else the
// executable's folder when it holds "vorlix.exe" or "version.txt"; else "Vorlix"
// under LOCALAPPDATA; else "Vorlix" beside the executable. Not created here.
std::filesystem::path install_dir();
// The same rules for an executable in the given folder.
std::filesystem::path install_dir_for(const std::filesystem::path& exe_folder);

// "Vorlix" under the value of LOCALAPPDATA when that value is UTF-8 and not empty
// once trimmed.
std::optional<std::filesystem::path> data_dir_from(std::optional<std::string_view> local_app_data);

// The content of a text file: absent when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& file);

// The installed release tag from "version.txt", trimmed; empty when there is none.
std::string read_installed_version(const std::filesystem::path& folder);

// The site and community links from "launcher.cfg" in `exe_folder`, the built-in
// values and "assets/update.cfg" in `install_folder`.
site::Links load_links(const std::filesystem::path& exe_folder, const std::filesystem::path& install_folder);

}  // namespace launcher::paths
