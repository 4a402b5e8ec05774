#pragma once
// Launcher executables for tests: some bytes around a version marker.

#include <vlk_platform/marker.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace launcher::test_files {

// An executable-like file carrying the marker of `version` (none when absent);
// `filler` tells files of the same version apart.
inline std::string launcher_bytes(std::optional<std::string> version, std::string_view filler = "code") {
    std::string bytes = "MZ" + std::string(filler) + std::string(2000, '\x90');
    if (version) bytes += std::string(vlk_platform::launcher_marker_prefix) + *version + '\0';
    return bytes + "tail";
}

}  // namespace launcher::test_files
