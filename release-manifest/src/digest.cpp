// Digests belong to the build module; the file lives apart so the launcher's
// hashing does not drag in the manifest building.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <openssl/evp.h>

#include "digest_file.hpp"
#include "release_manifest/build.hpp"

namespace release_manifest {

using vlk_platform::err;

// The context is owned by the Sha256 object around it, which frees it in its destructor.
struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // There is no way to report failure from here, and a digest must not be made without a working
    // hash, so the program stops.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
        std::fputs("SHA-256 is not available\n", stderr);
        std::abort();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(state_->ctx, data, size);
}

// Ends the hash: the context takes no more data afterwards. Each byte gives two lower-case digits,
// high half first, so 0xA7 becomes "a7".
std::string Sha256::finish() {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, md, &len);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 32; ++i) {
        hex[2 * i] = digits[md[i] >> 4];
        hex[2 * i + 1] = digits[md[i] & 15];
    }
    return hex;
}

// A count of zero means the end, so a reader must not return it while data remains. Short reads
// are fine, and an input without bytes gives the digest of nothing with size 0.
Result<Digest> digest_reader(const ReadFn& read) {
    Sha256 hash;
    std::vector<char> buffer(digest_chunk);
    std::uint64_t total = 0;
    while (true) {
        auto n = read(buffer.data(), buffer.size());
        if (!n) return std::move(n).take_error();
        if (*n == 0) break;
        hash.update(buffer.data(), *n);
        total += *n;
    }
    return Digest{hash.finish(), total};
}

Result<Digest> digest_reader(std::istream& in) {
    return digest_reader([&](char* buffer, std::size_t size) -> Result<std::size_t> {
        in.read(buffer, static_cast<std::streamsize>(size));
        // Reaching the end sets eofbit and failbit but not badbit, so a last short block still
        // counts through gcount, and the next call returns 0.
        if (in.bad()) return err("the stream could not be read");
        return static_cast<std::size_t>(in.gcount());
    });
}

Result<Digest> digest_open_file(vlk_platform::File& file) {
    return digest_reader([&file](char* buffer, std::size_t size) { return file.read(buffer, size); });
}

Result<Digest> digest_file(const std::filesystem::path& path) {
    auto file = vlk_platform::File::open_read(path);
    if (!file) return std::move(file).take_error();
    return digest_open_file(*file);
}

}  // namespace release_manifest
