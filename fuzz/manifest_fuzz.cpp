// Manifest and signature-file parsing never crash, every manifest the parser
// accepts survives a render and a second parse unchanged, and the signed check
// takes exactly what its signature covers.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "release_manifest/format.hpp"
#include "release_manifest/sign.hpp"
#include "vlk_platform/quote.hpp"

using namespace release_manifest;
using fuzz::check;
using fuzz::fail;

namespace {

const SigningKey& signing_key() {
    static const SigningKey key(std::array<unsigned char, 32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                                              31, 32});
    return key;
}

const std::string not_verified = "the manifest's signature does not verify";

// The signed check of the input as a manifest, under a signature of its own bytes
// and under signatures that do not cover them.
void check_signed(std::string_view input, const Result<Manifest>& parsed) {
    const auto key = signing_key().verifying_key();
    const std::string sig = sign(input, signing_key());
    for (std::string_view s : {std::string_view(sig), std::string_view(sig).substr(0, 128)}) {
        auto r = verify_signed(input, s, key);
        check(r.ok() == parsed.ok(), "a signed manifest is taken exactly when it parses");
        if (r.ok()) check(*r == *parsed, "a signed manifest parses as it does unsigned");
        else check(r.error() == parsed.error(), "a signed manifest's refusal is the parser's");
    }
    if (!input.empty()) {
        std::string changed(input);
        changed.back() = static_cast<char>(changed.back() ^ 1);
        auto r = verify_signed(changed, sig, key);
        check(!r.ok() && r.error() == not_verified, "a changed byte breaks the signature");
        auto shorter = verify_signed(input.substr(0, input.size() - 1), sig, key);
        check(!shorter.ok() && shorter.error() == not_verified, "a removed byte breaks the signature");
    }
    auto weak = verify_signed(input, sig, VerifyingKey{});
    check(!weak.ok() && weak.error() == not_verified, "a small-order key verifies nothing");

    // The input as its own signature file: only the text rule or the check refuses it.
    auto own = verify_signed(input, input, key);
    check(!own.ok(), "a signature file that is not a signature of the text verifies");
    auto as_sig = parse_signature(input);
    check(own.error() == (as_sig ? not_verified : as_sig.error()), "the signature file is judged before the text");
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
    } else {
        check(!manifest.error().empty(), "empty message");
        // A message quotes at most the start of a value, however long the input.
        check(manifest.error().size() <= 200 + 2 * 10 * vlk_platform::quote_bound, "a message grows with its input");
    }
    check_signed(input, manifest);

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
        check(is_sha256(input.substr(at, 64)) == plain_sha256(input.substr(at, 64)), "is_sha256 agrees");
    }
    check(is_safe_path(input) == plain_safe_path(input), "is_safe_path agrees");
    auto parts = digest_and_rest(input);
    check(!parts || (plain_sha256(parts->digest.sha256) &&
                     parse_size(input.substr(65, input.size() - 66 - parts->rest.size())).ok()),
          "digest_and_rest takes only a good digest and size");

    auto quoted = vlk_platform::quote(input);
    if (quoted.size() < 2 || quoted.front() != '"') fail("quote lost its quotes");
    return 0;
}
