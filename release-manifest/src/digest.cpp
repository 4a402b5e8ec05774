// Digests belong to the build module; the file lives apart so the launcher's
// hashing does not drag in the manifest building.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "digest_fd.hpp"
#include "release_manifest/build.hpp"

namespace release_manifest {

using vlk_platform::err;

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
        std::fputs("SHA-256 is not available\n", stderr);
        std::abort();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(state_->ctx, data, size);
}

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
        if (in.bad()) return err("the stream could not be read");
        return static_cast<std::size_t>(in.gcount());
    });
}

std::string errno_text(int code) { return std::system_category().message(code); }

Result<Digest> digest_fd(int fd) {
    return digest_reader([fd](char* buffer, std::size_t size) -> Result<std::size_t> {
        while (true) {
            auto n = ::read(fd, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return err(errno_text(errno));
        }
    });
}

Result<Digest> digest_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(errno_text(errno));
    auto result = digest_fd(fd);
    ::close(fd);
    return result;
}

}  // namespace release_manifest
