#pragma once
// Installing a release: download beside the installation, check, unpack into a
// staging folder, check again, and swap the files in as one transaction.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net.hpp"

namespace launcher {

// The install thread's body: sends Status and Progress messages and ends with one Installed.
void install_worker(std::filesystem::path install_dir, std::string site, std::string tag, Sender tx);

// The path's full text followed by ".vorlix-new": where a file's new content
// waits beside it until the swap.
std::filesystem::path staged_path(const std::filesystem::path& path);
// Deletes the staged copy of each target, ignoring failures.
void discard_staged(const std::vector<std::filesystem::path>& targets);

// Starts "vorlix.exe" in the installation folder, not awaited; the error text on failure.
std::optional<std::string> launch_game(const std::filesystem::path& install_dir);

}  // namespace launcher
