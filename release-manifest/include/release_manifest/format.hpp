#pragma once
// The release manifest: the text that describes one release, and the checks of
// tags, names, paths, sizes and digests that the rest of the library reuses.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vlk_platform/marker.hpp"
#include "vlk_platform/result.hpp"

namespace release_manifest {

using vlk_platform::Result;

// major, minor, patch; ordered major first.
using Version = vlk_platform::Version;

struct Artifact {
    std::string name;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const Artifact&) const = default;
};

struct Launcher {
    std::string name;
    std::string sha256;
    std::uint64_t size = 0;
    Version version;
    bool operator==(const Launcher&) const = default;
};

struct FileEntry {
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const FileEntry&) const = default;
};

struct Digest {
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const Digest&) const = default;
};

struct Manifest {
    std::string tag;
    std::string os;
    Artifact bundle;
    std::optional<Launcher> launcher_entry;
    std::vector<FileEntry> files;

    bool operator==(const Manifest&) const = default;

    static Result<Manifest> parse(std::string_view bytes);
    static std::string render(const Manifest& manifest);
    // The entry whose path equals `path` byte for byte. Relies on the files being
    // strictly ascending, as every parsed manifest's are.
    static const FileEntry* file(const Manifest& manifest, std::string_view path);
};

inline constexpr std::string_view header = "vorlix-release-manifest 1";

Result<std::uint64_t> parse_size(std::string_view text);
std::optional<Version> parse_version(std::string_view text);

struct DigestAndRest {
    Digest digest;
    std::string_view rest;
};
// Splits "<sha256> <size> <rest>"; the rest views into `text`.
Result<DigestAndRest> digest_and_rest(std::string_view text);

bool is_safe_tag(std::string_view text);
bool is_safe_name(std::string_view text);
bool is_safe_path(std::string_view text);
bool is_sha256(std::string_view text);

}  // namespace release_manifest
