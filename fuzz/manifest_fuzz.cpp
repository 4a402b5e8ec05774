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

    auto quoted = vlk_platform::quote(input);
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') fail("quote lost its quotes");
    return 0;
}
