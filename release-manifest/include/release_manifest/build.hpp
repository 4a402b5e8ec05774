#pragma once
// SHA-256 digests of streams and files, and the building of a manifest from a
// release bundle held in memory (the release tool's side).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "release_manifest/format.hpp"

namespace release_manifest {

// Incremental SHA-256; `finish` gives the 64 lower-case hex digits.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads up to `size` bytes into `buffer`; 0 means the end of the stream.
using ReadFn = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

inline constexpr std::size_t digest_chunk = 64 * 1024;

Result<Digest> digest_reader(const ReadFn& read);
Result<Digest> digest_reader(std::istream& in);
Result<Digest> digest_file(const std::filesystem::path& path);

// Every file of the zip bundle with its digest and size, sorted by path. For the
// os "windows", a name Windows cannot hold is refused too.
Result<std::vector<FileEntry>> bundle_files(std::string_view bundle, std::string_view os = {});
// The version in a launcher executable's version marker, by the manifest's number rule.
std::optional<Version> launcher_marker_version(std::string_view executable);

struct LauncherFile {
    std::string name;
    std::string_view bytes;
};
// A manifest for the bundle (and the launcher shipped beside it), validated by
// rendering and parsing it again.
Result<Manifest> build_manifest(std::string_view tag, std::string_view os, std::string_view bundle_name,
                                std::string_view bundle, const std::optional<LauncherFile>& launcher);

}  // namespace release_manifest
