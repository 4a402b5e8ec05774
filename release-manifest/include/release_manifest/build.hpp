#pragma once
// SHA-256 digests of streams and files.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace release_manifest
