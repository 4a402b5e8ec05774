/*
 * Tests the path from a signed manifest text to a parsed one: sign produces the signature file's
 * text, and verify_signed checks that text's form, then the signature, and only then parses the
 * manifest. The error messages show which of these stages refused the input, so the tests compare
 * them exactly. Most tests make throwaway keys, while the forgery test works with libsodium
 * directly to build signatures that the library's own sign would not produce. The last tests cover
 * the key built into the program and the URLs derived from a bundle's URL.
 */
#include "release_manifest/lib.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vorlix_testing/keys.hpp"

using namespace release_manifest;

namespace {

// A small valid manifest with no launcher and a single file, so that a verified text also parses
// and a failure in these tests points to the signature.
const std::string manifest_text = "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + std::string(64, 'a') +
                                  " 3 b.zip\nfile " + std::string(64, 'b') + " 1 vorlix.exe\n";

struct Keys {
    SigningKey signing;
    VerifyingKey verifying;
};

// Loads both halves of a new key pair through the PEM loaders and checks that they belong
// together: the public key derived from the private half must equal the one loaded from the public
// half. Each call gives an independent pair, which the wrong-key test relies on.
Keys fresh_keys() {
    auto pems = vorlix_testing::throwaway_keys();
    auto s = signing_key_from_pem(pems.private_pem);
    auto v = verifying_key_from_pem(pems.public_pem);
    EXPECT_TRUE(s.ok() && v.ok());
    EXPECT_EQ(s->verifying_key().bytes, v->bytes);
    return {*s, *v};
}

// Writes the high half of each byte first, as the signature format expects: 0x0f becomes "0f".
std::string hex(const unsigned char* bytes, size_t n) {
    static constexpr char d[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += d[bytes[i] >> 4];
        out += d[bytes[i] & 15];
    }
    return out;
}

// Opened as binary so that line ends are not translated, since the result is compared byte for
// byte. A file that cannot be opened gives an empty string, which the PEM loaders then refuse.
std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Sign, SignThenVerify) {
    auto keys = fresh_keys();
    auto sig = sign(manifest_text, keys.signing);
    // An Ed25519 signature has 64 bytes, which makes 128 hex digits, plus the final line feed.
    ASSERT_EQ(sig.size(), 129u);
    EXPECT_EQ(sig.back(), '\n');
    auto m = verify_signed(manifest_text, sig, keys.verifying);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->tag, "v1");
    // Without the final line feed the signature file reads the same.
    EXPECT_TRUE(verify_signed(manifest_text, sig.substr(0, 128), keys.verifying).ok());
}

TEST(Sign, SignatureFileFormat) {
    const std::string digits(128, '0');
    EXPECT_TRUE(parse_signature(digits).ok());
    EXPECT_TRUE(parse_signature(digits + "\n").ok());
    // Two unlike digits at the start show the order within a byte: "0f" must decode to 0x0f and
    // not 0xf0.
    auto decoded = parse_signature("0f" + std::string(126, 'a'));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ((*decoded)[0], 0x0f);
    EXPECT_EQ((*decoded)[1], 0xaa);
    // One line feed at the end is the only thing allowed besides the 128 digits. A second one, a
    // CR, a space, a capital letter and a length off by two digits are each refused.
    const std::string bad[] = {
        digits + "\n\n", digits + "\r\n", " " + digits, digits + " ", "A" + digits.substr(1),
        digits.substr(2), digits + "00", "", "\n", "g" + digits.substr(1),
    };
    for (const auto& b : bad) {
        EXPECT_EQ(parse_signature(b).error(), "the signature is not 128 lower-case hex digits") << b;
        // The form is checked before the signature itself, so the key does not matter here and the
        // message is about the digits, not about verification.
        EXPECT_EQ(verify_signed(manifest_text, b, VerifyingKey{}).error(),
                  "the signature is not 128 lower-case hex digits");
    }
}

TEST(Sign, AnyChangedByteBreaksTheSignature) {
    auto keys = fresh_keys();
    auto sig = sign(manifest_text, keys.signing);
    for (size_t i = 0; i < manifest_text.size(); ++i) {
        auto tampered = manifest_text;
        // Flipping the lowest bit changes the byte whatever its value, for example 'v' (0x76) to
        // 'w' (0x77). Many of the changed texts would no longer parse, but the expected message is
        // still the signature's, because parsing comes later.
        tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
        EXPECT_EQ(verify_signed(tampered, sig, keys.verifying).error(), "the manifest's signature does not verify")
            << "byte " << i;
    }
    EXPECT_FALSE(verify_signed(manifest_text + "\n", sig, keys.verifying).ok());
    EXPECT_FALSE(verify_signed(manifest_text.substr(0, manifest_text.size() - 1), sig, keys.verifying).ok());
    // A flipped bit in the signature itself.
    auto bad_sig = sig;
    // The replacement is always a different digit and still valid hex, so the text passes the form
    // check and fails in the verification.
    bad_sig[10] = bad_sig[10] == '0' ? '1' : '0';
    EXPECT_FALSE(verify_signed(manifest_text, bad_sig, keys.verifying).ok());
}

TEST(Sign, WrongKeyFailsBeforeTheTextIsRead) {
    auto keys = fresh_keys();
    auto other = fresh_keys();
    // No valid manifest, so the message tells whether the parser was reached. With the wrong key
    // it must not be: unverified text is refused before its content is interpreted.
    const std::string malformed = "not a manifest at all";
    EXPECT_EQ(verify_signed(malformed, sign(malformed, keys.signing), other.verifying).error(),
              "the manifest's signature does not verify");
    // Signed properly, the same text reaches the parser and gets its message.
    EXPECT_EQ(verify_signed(malformed, sign(malformed, keys.signing), keys.verifying).error(),
              "the manifest does not end with a newline");
}

// Builds three signatures that a lenient Ed25519 check could accept although they are not proper
// ones: two with a small-order point and one with an S out of range.
TEST(Sign, StrictVerificationRefusesForgeries) {
    // libsodium is called directly below, so it has to be initialised first. The function returns
    // 1 if that was already done, hence the comparison with 0 rather than equality.
    ASSERT_GE(sodium_init(), 0);
    const auto* msg = reinterpret_cast<const unsigned char*>(manifest_text.data());

    // Identity as the public key, identity as R and S = 0 satisfies the
    // cofactorless equation for every message.
    VerifyingKey identity;
    // A point is encoded by its y coordinate, lowest byte first. The identity has y = 1, so its
    // encoding is a 1 followed by zeros.
    identity.bytes[0] = 1;
    std::string identity_hex = hex(identity.bytes.data(), 32);
    EXPECT_EQ(verify_signed(manifest_text, identity_hex + std::string(64, '0'), identity).error(),
              "the manifest's signature does not verify");

    // A real key, R = identity (small order) and S = k*a: [S]B = R + [k]A holds.
    unsigned char seed[32], pk[32], sk[64];
    randombytes_buf(seed, sizeof seed);
    crypto_sign_seed_keypair(pk, sk, seed);
    unsigned char a[32];
    crypto_sign_ed25519_sk_to_curve25519(a, sk);  // the clamped secret scalar
    unsigned char h[64];
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    // The hash input must be R, public key and message in this order, as in Ed25519 itself;
    // otherwise k would not be the value the verifier computes, and the signature would fail for
    // the wrong reason.
    crypto_hash_sha512_update(&st, identity.bytes.data(), 32);
    crypto_hash_sha512_update(&st, pk, 32);
    crypto_hash_sha512_update(&st, msg, manifest_text.size());
    crypto_hash_sha512_final(&st, h);
    unsigned char k[32], a_reduced[32], s[32];
    crypto_core_ed25519_scalar_reduce(k, h);
    // The reduction reads 64 bytes, so the 32-byte scalar is widened first. Scalars are stored
    // lowest byte first, so zeros after it leave its value unchanged.
    unsigned char a_wide[64] = {};
    std::copy(a, a + 32, a_wide);
    crypto_core_ed25519_scalar_reduce(a_reduced, a_wide);
    crypto_core_ed25519_scalar_mul(s, k, a_reduced);
    VerifyingKey real;
    std::copy(pk, pk + 32, real.bytes.begin());
    EXPECT_EQ(verify_signed(manifest_text, identity_hex + hex(s, 32), real).error(),
              "the manifest's signature does not verify");

    // A valid signature with L added to S.
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, msg, manifest_text.size(), sk);
    // Confirms that the signature is good before it is altered, so the refusal below can only come
    // from the change to S.
    ASSERT_TRUE(verify_signed(manifest_text, hex(sig, 64), real).ok());
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // Adds the two 32-byte numbers from the lowest byte up. For example 0xf0 + 0xed is 0x1dd: 0xdd
    // is stored and 1 carried on. Adding the group order leaves [S]B the same, so only a range
    // check on S can refuse the result.
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned sum = sig[32 + i] + L[i] + carry;
        sig[32 + i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
    }
    // The sum must fit in 32 bytes. With a carry lost, S would be some other number, and the
    // refusal would prove nothing about the range check.
    ASSERT_EQ(carry, 0u);
    EXPECT_EQ(verify_signed(manifest_text, hex(sig, 64), real).error(), "the manifest's signature does not verify");
}

// Each loader is given the other half of a pair, and must refuse by the kind of key and not merely
// by whether the PEM text can be read.
TEST(Sign, PemLoadersRefuseOtherKeys) {
    auto pems = vorlix_testing::throwaway_keys();
    EXPECT_EQ(signing_key_from_pem(pems.public_pem).error(), "not an ed25519 PKCS#8 PEM private key");
    EXPECT_EQ(verifying_key_from_pem(pems.private_pem).error(), "not an ed25519 SPKI PEM public key");
    EXPECT_EQ(verifying_key_from_pem("").error(), "not an ed25519 SPKI PEM public key");
    // An RSA-free check of another algorithm: an X25519 public key has the same shape.
    const char* x25519 =
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEAhSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=\n-----END PUBLIC KEY-----\n";
    EXPECT_EQ(verifying_key_from_pem(x25519).error(), "not an ed25519 SPKI PEM public key");
}

TEST(ReleaseKey, TheConfiguredKeyIsBuiltIn) {
    auto configured = slurp(VORLIX_RELEASE_KEY_FILE);
    // The built-in text must equal the file exactly, line ends included; the comparison of the
    // parsed keys below would not notice such a difference.
    EXPECT_EQ(release_key_pem(), configured);
    auto parsed = verifying_key_from_pem(configured);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(release_key().bytes, parsed->bytes);
#ifdef VORLIX_DEV_RELEASE_PRIVATE_KEY
    // The development build's private half signs releases that this build trusts.
    auto dev = signing_key_from_pem(slurp(VORLIX_DEV_RELEASE_PRIVATE_KEY));
    ASSERT_TRUE(dev.ok());
    EXPECT_TRUE(verify_signed(manifest_text, sign(manifest_text, *dev), release_key()).ok());
#endif
}

// Both suffixes are appended to the complete bundle URL, with its .zip kept, so the signature's
// name is the manifest's name plus ".sig".
TEST(ReleaseKey, UrlsBesideTheBundle) {
    const std::string url = "https://example.test/downloads/vorlix-v1-windows-x64.zip";
    EXPECT_EQ(manifest_url(url), url + ".manifest");
    EXPECT_EQ(signature_url(url), url + ".manifest.sig");
}
