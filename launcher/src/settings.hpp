#pragma once
// The player's one preference, kept in "launcher-settings.txt" in the installation folder.

#include <filesystem>
#include <string_view>

namespace launcher {

struct Settings {
    bool close_on_play = true;  // close the launcher when the game starts

    // The settings in the folder's file; the defaults when it cannot be read or is not UTF-8.
    static Settings load(const std::filesystem::path& folder);
    // The settings a file's text gives; the last "close_on_play" line wins.
    static Settings parse(std::string_view text);
    // Writes the file, creating the folder; a failure is ignored, the next start
    // reads whatever the file holds.
    void save(const std::filesystem::path& folder) const;
};

}  // namespace launcher
