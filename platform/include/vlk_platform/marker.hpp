#pragma once
// The launcher version marker: a NUL byte, "VORLIX-LAUNCHER-VERSION:", the version
// as major.minor.patch and a NUL byte, found in launcher executables by scanning.
// The launcher and the release tools read it; each brings its own number rule.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlk_platform {

// A launcher version, ordered major first, then minor, then patch.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend auto operator<=>(const Version&, const Version&) = default;
};

// The marker's first 25 bytes: the NUL and the 24 ASCII characters.
inline constexpr std::string_view launcher_marker_prefix{"\0VORLIX-LAUNCHER-VERSION:", 25};

// The most bytes after the prefix in which the closing NUL must lie.
inline constexpr std::size_t launcher_marker_window = 32;

using VersionParser = std::optional<Version> (*)(std::string_view text);

// The version of the first acceptable marker in the bytes. An occurrence of the
// prefix is skipped when the 32 bytes after it (or the rest of the data) hold no
// NUL, when the text before that NUL is not UTF-8, or when `parse` refuses it; the
// search then goes on right after that prefix.
std::optional<Version> scan_launcher_marker(std::string_view data, VersionParser parse);

}  // namespace vlk_platform
