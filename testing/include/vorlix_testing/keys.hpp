#pragma once

#include <string>

namespace vorlix_testing {

// A fresh Ed25519 key pair for one test, as PEM texts (PKCS#8 and SPKI).
struct ThrowawayKeys {
    std::string private_pem;
    std::string public_pem;
};

ThrowawayKeys throwaway_keys();

}  // namespace vorlix_testing
