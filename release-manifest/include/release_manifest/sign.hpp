#pragma once
// Detached Ed25519 signatures over a manifest's exact bytes, and the keys that
// make and check them.

#include <array>
#include <string>
#include <string_view>

#include "release_manifest/format.hpp"

namespace release_manifest {

struct VerifyingKey {
    std::array<unsigned char, 32> bytes{};
};

// Holds the private key; its bytes are wiped when it goes.
class SigningKey {
public:
    explicit SigningKey(const std::array<unsigned char, 32>& seed);
    ~SigningKey();
    SigningKey(const SigningKey& other);
    SigningKey& operator=(const SigningKey& other);

    VerifyingKey verifying_key() const;
    const unsigned char* secret() const { return secret_.data(); }

private:
    std::array<unsigned char, 64> secret_{};
};

using Signature = std::array<unsigned char, 64>;

Result<Signature> parse_signature(std::string_view bytes);
// Strictly checks the signature, and only then parses the manifest.
Result<Manifest> verify_signed(std::string_view manifest_bytes, std::string_view signature_bytes,
                               const VerifyingKey& key);
// The signature file text: 128 lower-case hex digits and a line feed.
std::string sign(std::string_view manifest_bytes, const SigningKey& key);
Result<SigningKey> signing_key_from_pem(std::string_view pem);
Result<VerifyingKey> verifying_key_from_pem(std::string_view pem);

}  // namespace release_manifest
