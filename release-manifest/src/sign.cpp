/*
 * Signs manifest bytes with ed25519, checks such signatures, and loads the keys for both from PEM
 * text. OpenSSL only decodes the PEM; the raw 32 key bytes it yields go to libsodium, which
 * derives, signs and verifies. A signature travels as 128 lower-case hex digits and a newline,
 * written by sign and read back by parse_signature. verify_signed needs the manifest bytes exactly
 * as they were signed and parses them only once the signature has passed.
 */
#include "release_manifest/sign.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sodium.h>

namespace release_manifest {

using vlk_platform::err;

namespace {

void ensure_sodium() {
    // Thread-safe and cheap after the first call.
    if (sodium_init() < 0) {
        std::fputs("libsodium could not be initialised\n", stderr);
        std::abort();
    }
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};

std::unique_ptr<BIO, BioFree> memory_bio(std::string_view text) {
    // The BIO reads the caller's buffer in place and copies nothing, so the text must outlive it.
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Refuses any pass phrase prompt: keys are never read from a terminal.
int no_password(char*, int, int, void*) { return 0; }

// Upper-case digits give -1 too, so a signature has just one accepted hex spelling.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

SigningKey::SigningKey(const std::array<unsigned char, 32>& seed) {
    ensure_sodium();
    std::array<unsigned char, 32> pk{};
    // libsodium's 64-byte secret key is the seed followed by the public key, so pk can be dropped
    // here and verifying_key can take it out of secret_ later.
    crypto_sign_seed_keypair(pk.data(), secret_.data(), seed.data());
}

SigningKey::~SigningKey() { sodium_memzero(secret_.data(), secret_.size()); }
SigningKey::SigningKey(const SigningKey& other) : secret_(other.secret_) {}
SigningKey& SigningKey::operator=(const SigningKey& other) {
    secret_ = other.secret_;
    return *this;
}

VerifyingKey SigningKey::verifying_key() const {
    VerifyingKey k;
    crypto_sign_ed25519_sk_to_pk(k.bytes.data(), secret_.data());
    return k;
}

Result<Signature> parse_signature(std::string_view bytes) {
    // Drops one newline at most: the 129 bytes that sign writes pass, while a CR LF ending leaves
    // 129 and is refused.
    if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
    Signature sig{};
    if (bytes.size() != 128) return err("the signature is not 128 lower-case hex digits");
    for (size_t i = 0; i < 64; ++i) {
        int hi = hex_value(bytes[2 * i]);
        int lo = hex_value(bytes[2 * i + 1]);
        // Must come before the shift: a -1 would be merged into the byte as set bits.
        if (hi < 0 || lo < 0) return err("the signature is not 128 lower-case hex digits");
        // For "a3" this is 10 << 4 | 3, which is 163.
        sig[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return sig;
}

Result<Manifest> verify_signed(std::string_view manifest_bytes, std::string_view signature_bytes,
                               const VerifyingKey& key) {
    auto sig = parse_signature(signature_bytes);
    if (!sig) return std::move(sig).take_error();
    ensure_sodium();
    // libsodium's verification is strict: it refuses small-order keys and R,
    // non-canonical S and non-canonical keys.
    if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(manifest_bytes.data()),
                                    manifest_bytes.size(), key.bytes.data()) != 0) {
        return err("the manifest's signature does not verify");
    }
    return Manifest::parse(manifest_bytes);
}

std::string sign(std::string_view manifest_bytes, const SigningKey& key) {
    ensure_sodium();
    Signature sig{};
    if (crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(manifest_bytes.data()),
                             manifest_bytes.size(), key.secret()) != 0) {
        std::fputs("signing the manifest failed\n", stderr);
        std::abort();
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(129);
    for (unsigned char b : sig) {
        // High half first, the order in which parse_signature reads the pair.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    out += '\n';
    return out;
}

Result<SigningKey> signing_key_from_pem(std::string_view pem) {
    static constexpr const char* message = "not an ed25519 PKCS#8 PEM private key";
    auto bio = memory_bio(pem);
    if (!bio) return err(message);
    // Matches only an unencrypted PRIVATE KEY block; an encrypted one has another label and ends
    // in the error below.
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio.get(), nullptr, no_password, nullptr));
    if (!p8) return err(message);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKCS82PKEY(p8.get()));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return err(message);
    std::array<unsigned char, 32> seed{};
    size_t len = seed.size();
    // len goes in as the room in seed and comes back as the bytes written, so both must be 32.
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &len) != 1 || len != seed.size()) return err(message);
    SigningKey result(seed);
    // result has derived its key pair by now, so this copy of the seed is no longer needed.
    sodium_memzero(seed.data(), seed.size());
    return result;
}

Result<VerifyingKey> verifying_key_from_pem(std::string_view pem) {
    static constexpr const char* message = "not an ed25519 SPKI PEM public key";
    auto bio = memory_bio(pem);
    if (!bio) return err(message);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, no_password, nullptr));
    // An SPKI block may hold another kind of key, such as RSA, which decodes without error and is
    // turned away here.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return err(message);
    VerifyingKey result;
    size_t len = result.bytes.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), result.bytes.data(), &len) != 1 || len != result.bytes.size()) {
        return err(message);
    }
    return result;
}

}  // namespace release_manifest
