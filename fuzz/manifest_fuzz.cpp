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

    auto quoted = vlk_platform::quote(input);
    if (quoted.size() < 2 || quoted.front() != '"') fail("quote lost its quotes");
    return 0;
}
