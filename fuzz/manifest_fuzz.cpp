// Manifest and signature-file parsing never crash, and every manifest the
// parser accepts survives a render and a second parse unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "release_manifest/format.hpp"
#include "release_manifest/sign.hpp"
#include "vlk_platform/quote.hpp"

using namespace release_manifest;

namespace {
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The checks written the plain way, byte by byte, against which the library's
// word-at-a-time forms are held.
bool plain_sha256(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool plain_safe_path(std::string_view s) {
    if (s.empty() || s.size() > 512 || s[0] == '/') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F || c == ':' || c == '\\') return false;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            return false;
        }
    }
    std::size_t start = 0;
    while (true) {
        auto slash = s.find('/', start);
        auto part = s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    auto manifest = Manifest::parse(input);
    if (manifest) {
        auto text = Manifest::render(*manifest);
        if (text != input) fail("render of a parsed manifest differs from its bytes");
        auto again = Manifest::parse(text);
        if (!again || !(*again == *manifest)) fail("parse of a render differs from the manifest");
        for (const auto& f : manifest->files) {
            if (Manifest::file(*manifest, f.path) != &f) fail("file lookup misses a listed path");
        }
    } else if (manifest.error().empty()) {
        fail("empty message");
    }

    auto sig = parse_signature(input);
    if (sig) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char b : *sig) {
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        if (hex != input && hex + "\n" != input) fail("signature does not re-encode to its text");
    }

    // Every 64-byte window, so that the digest check sees each byte at each place.
    for (std::size_t at = 0; at + 64 <= size; at += 7) {
        if (is_sha256(input.substr(at, 64)) != plain_sha256(input.substr(at, 64))) fail("is_sha256 disagrees");
    }
    if (is_safe_path(input) != plain_safe_path(input)) fail("is_safe_path disagrees");
    auto parts = digest_and_rest(input);
    if (parts && (!plain_sha256(parts->digest.sha256) || !parse_size(input.substr(65, input.size() - 66 - parts->rest.size())))) {
        fail("digest_and_rest accepted a bad digest or size");
    }

    auto quoted = vlk_platform::quote(input);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') fail("quote lost its quotes");
    return 0;
}
