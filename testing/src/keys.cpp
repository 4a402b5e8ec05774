/*
 * Makes a fresh Ed25519 key pair on each call and hands both halves back as PEM text, written
 * through in-memory BIOs; a failed key generation ends the test process.
 */
#include "vorlix_testing/keys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace vorlix_testing {
namespace {

std::string drain(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied while the BIO still
    // lives.
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace

ThrowawayKeys throwaway_keys() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) {
        ADD_FAILURE() << "cannot make an Ed25519 key";
        std::abort();
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(priv.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), key);
    EVP_PKEY_free(key);
    return {drain(priv.get()), drain(pub.get())};
}

}  // namespace vorlix_testing
