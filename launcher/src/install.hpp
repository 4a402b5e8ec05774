#pragma once
// Installing a release: download beside the installation, check, unpack into a
// staging folder, check again, and swap the files in as one transaction.

#include <filesystem>
#include <optional>
#include <string>

#include "net.hpp"

namespace launcher {

// The install thread's body: sends Status and Progress messages and ends with one Installed.
void install_worker(std::filesystem::path install_dir, std::string site, std::string tag, Sender tx);

// Starts "vorlix.exe" in the installation folder, not awaited; the error text on failure.
std::optional<std::string> launch_game(const std::filesystem::path& install_dir);

}  // namespace launcher
