#pragma once
// The release manifest: the text that describes one release, and the checks of
// tags, names, paths, sizes and digests that the rest of the library reuses.

#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <iosfwd>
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

// A SHA-256 digest's text, held inline: a manifest of a hundred thousand files
// then costs no allocation per digest. Any text of up to 64 bytes fits, so a
// manifest made in memory can carry a bad digest until it is rendered and parsed
// again; a longer text is a programming error and stops the program.
class HexDigest {
public:
    static constexpr std::size_t capacity = 64;

    HexDigest() : text_{} {}
    template <class T>
        requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, HexDigest>)
    HexDigest(const T& text) {
        assign(std::string_view(text));
    }
    // A fixed-length copy: short moves where a byte loop or a string copy would
    // cost more than the digest's whole check.
    HexDigest(const HexDigest& other) : size_(other.size_) { copy_text(other); }
    HexDigest& operator=(const HexDigest& other) {
        copy_text(other);
        size_ = other.size_;
        return *this;
    }

    std::string_view view() const { return {text_, size_}; }
    operator std::string_view() const { return view(); }
    explicit operator std::string() const { return std::string(view()); }
    const char* data() const { return text_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    bool operator==(const HexDigest& other) const { return view() == other.view(); }
    template <class T>
        requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, HexDigest>)
    friend bool operator==(const HexDigest& a, const T& b) {
        return a.view() == std::string_view(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const HexDigest& d);

    void assign(std::string_view text);

private:
    // In halves: a whole 64-byte copy can become a slow string instruction.
    void copy_text(const HexDigest& other) {
        std::memcpy(text_, other.text_, capacity / 2);
        std::memcpy(text_ + capacity / 2, other.text_ + capacity / 2, capacity / 2);
    }


    char text_[capacity];  // bytes past size_ are unspecified
    std::uint8_t size_ = 0;
};

struct FileEntry {
    std::string path;
    HexDigest sha256;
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
