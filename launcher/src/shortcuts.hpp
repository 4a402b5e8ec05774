#pragma once
// Launcher versions: the marker every launcher executable carries, read from a file
// on disk or from the running launcher's own data, and the clean-up of replaced
// launchers; and the post-install set-up: the launcher copy in the installation
// folder, "launcher.path" and the desktop shortcuts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlk_platform/marker.hpp>

namespace launcher::shortcuts {

using Version = vlk_platform::Version;

// Three "."-separated parts of one or more ASCII digits each (leading zeros
// allowed), each fitting in 64 bits.
std::optional<Version> parse_version(std::string_view text);
// One part of that split: its number, or none for a missing, empty, non-digit or
// too large part.
std::optional<std::uint64_t> parse_part(std::optional<std::string_view> part);

// The version in the marker of a launcher file; none when the file cannot be read
// or holds no acceptable marker.
std::optional<Version> installed_launcher_version(const std::filesystem::path& file);

// The post-install set-up: an up-to-date launcher copy in the installation
// folder, "launcher.path", and the desktop shortcuts once. Nothing on success,
// else the first error message (in Portuguese).
std::optional<std::string> set_up(const std::filesystem::path& install_dir, const std::filesystem::path& running_launcher,
                                  Version running_version,
                                  const std::optional<std::filesystem::path>& desktop = std::nullopt);

// The body of the window's set-up thread: `set_up` for the installation folder
// with the running launcher (its own path, else "launcher.exe" in its folder), its
// version and the user's desktop, then "shortcuts.error" removed or written.
// Never fails and never throws.
void run_set_up(const std::filesystem::path& install_dir);

// The script PowerShell runs to make both shortcuts; it takes everything it needs
// from the VORLIX_LNK_* variables.
extern const std::string_view shortcut_script;

}  // namespace launcher::shortcuts

namespace launcher {

// This launcher's own version, read from the marker block it carries; 0.0.0 when
// the block does not parse.
vlk_platform::Version running_launcher_version();

// Deletes the backup of a replaced launcher ("launcher.exe.vorlix-old") in each
// folder, in order, ignoring every error: a backup still in use stays until a later start.
void clean_old_launchers(const std::vector<std::filesystem::path>& folders);

}  // namespace launcher
