/*
 * Exercises the decision whether a release's manifest may be trusted, first over a local HTTPS
 * site and then on plain strings. The fixture publishes a signed release, and its tests swap
 * single replies on that site before asking for the check again, so each refusal can be traced to
 * one changed thing. Error texts are compared exactly where the launcher words them, and by their
 * start where a network failure supplies the rest. The last tests need no site: they call the
 * decision directly, then check which paths count as managed and which key is built in.
 */
#include "trust.hpp"

#include <gtest/gtest.h>

#include <string>

#include "site.hpp"
#include "vorlix_testing/release_site.hpp"

namespace launcher {
namespace {

using vorlix_testing::Published;
using vorlix_testing::ReleaseSite;
using vorlix_testing::Reply;

// Member order matters: the trust, the network and the published release are all initialised from
// the site, so it must be declared first.
struct TrustTest : ::testing::Test {
    ReleaseSite rs;
    Trust trust{rs.key};
    Network net{rs.site.ca_pem(), std::chrono::seconds(5)};
    Published p = rs.publish("1.1", files({{"vorlix.exe", "game"}, {"data/a.txt", "a"}}));

    static vorlix_testing::ReleaseFiles files(std::vector<std::pair<std::string, std::string>> list) {
        vorlix_testing::ReleaseFiles f;
        f.files = std::move(list);
        return f;
    }

    vlk_platform::Result<release_manifest::Manifest> check(std::string_view tag = "1.1") {
        return fetch_check(trust, site::bundle_url(rs.address(), tag), tag, net);
    }
    // Gives "accepted" instead of an empty text on success, so a wrongly accepted release shows up
    // plainly in a failed comparison.
    std::string refusal(std::string_view tag = "1.1") {
        auto r = check(tag);
        return r.ok() ? "accepted" : r.error();
    }
    // A manifest with one line changed, signed properly.
    void serve_signed(const std::string& from, const std::string& to) {
        // Starts from the published text each time, so changes from earlier calls in the same test
        // do not add up.
        auto text = p.manifest;
        // A text that is not in the manifest makes replace throw std::out_of_range, so a stale
        // search string cannot pass unnoticed.
        text.replace(text.find(from), from.size(), to);
        rs.serve_manifest(p, text, rs.sign(text));
    }
};

TEST_F(TrustTest, AcceptsTheRequestedRelease) {
    auto m = check();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(*m, p.parsed);
    auto expected = bundle_digest(*m);
    EXPECT_EQ(expected.sha256, p.parsed.bundle.sha256);
    EXPECT_EQ(expected.size, p.parsed.bundle.size);
}

TEST_F(TrustTest, MissingFilesAreUnsignedAndBothAreAskedFor) {
    const std::string unsigned_message = "the release is not signed (no manifest signature)";
    rs.site.serve(p.bundle_path + ".manifest.sig", Reply::status_only(404));
    EXPECT_EQ(refusal(), unsigned_message);
    rs.site.serve(p.bundle_path + ".manifest", Reply::status_only(404));
    rs.site.serve(p.bundle_path + ".manifest.sig", Reply::bytes(p.signature));
    EXPECT_EQ(refusal(), unsigned_message);
    // Two checks ran, and each asked for both files: a missing manifest does not stop the request
    // for its signature.
    EXPECT_EQ(rs.site.hits(p.bundle_path + ".manifest"), 2u);
    EXPECT_EQ(rs.site.hits(p.bundle_path + ".manifest.sig"), 2u);
    EXPECT_EQ(rs.site.hits(p.bundle_path), 0u);  // nothing is downloaded
}

TEST_F(TrustTest, AFailedRequestIsReportedAsItselfNotAsUnsigned) {
    // Only ten bytes are sent while the full length is announced, so the transfer ends early
    // instead of looking like a short manifest.
    Reply broken = Reply::bytes(p.manifest.substr(0, 10));
    broken.announce = p.manifest.size();
    struct Case {
        const char* name;
        std::string path;
        Reply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the signature's server fails", p.bundle_path + ".manifest.sig", Reply::status_only(503),
         "request failed: The requested URL returned error: 503"},
        {"the manifest is refused", p.bundle_path + ".manifest", Reply::status_only(403),
         "request failed: The requested URL returned error: 403"},
        {"the manifest breaks off", p.bundle_path + ".manifest", broken, "read failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new site for each case keeps the hit counts at zero and the other cases' replies out.
        // It publishes the same tag, so the paths taken from the fixture's release fit here too.
        ReleaseSite other;
        const Published q = other.publish("1.1", files({{"vorlix.exe", "game"}}));
        other.site.serve(c.path, c.reply);
        const Network n{other.site.ca_pem(), std::chrono::seconds(5)};
        auto r = fetch_check(Trust{other.key}, site::bundle_url(other.address(), "1.1"), "1.1", n);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
        EXPECT_EQ(other.site.hits(q.bundle_path + ".manifest.sig"), 1u);  // both are still asked for
    }
    // A site that cannot be reached at all.
    auto unreachable = fetch_check(trust, "https://127.0.0.1:1/downloads/vorlix-1.1-windows-x64.zip", "1.1", net);
    ASSERT_FALSE(unreachable.ok());
    // The prefix is 16 characters long, with its trailing space; the reason after it is left open.
    EXPECT_EQ(unreachable.error().substr(0, 16), "request failed: ");
}

TEST_F(TrustTest, RefusesWhatDoesNotVerifyOrNamesAnotherRelease) {
    // Signed by another key.
    auto [other, other_public] = vorlix_testing::throwaway_signing_keys();
    rs.serve_manifest(p, p.manifest, release_manifest::sign(p.manifest, other));
    EXPECT_EQ(refusal(), "refused: the manifest's signature does not verify");

    // A valid signature for other bytes.
    rs.serve_manifest(p, p.manifest + "file " + std::string(64, 'a') + " 1 zz\n", p.signature);
    // The added line is well formed, so only the signature, made over the shorter text, can be the
    // reason.
    EXPECT_EQ(refusal(), "refused: the manifest's signature does not verify");

    rs.serve_manifest(p, p.manifest, "not a signature");
    EXPECT_EQ(refusal(), "refused: the signature is not 128 lower-case hex digits");

    // Properly signed but cut off after the tag, so the refusal has to come from reading the text.
    const std::string broken = "vorlix-release-manifest 1\ntag 1.1\n";
    rs.serve_manifest(p, broken, rs.sign(broken));
    EXPECT_EQ(refusal(), "refused: the manifest ends before its os line");

    serve_signed("tag 1.1\n", "tag 1.0\n");
    EXPECT_EQ(refusal(), "refused: the manifest is for \"1.0\", not \"1.1\"");

    serve_signed("os windows\n", "os linux\n");
    EXPECT_EQ(refusal(), "refused: the manifest is for linux, not windows");

    // The leading space and the newline tie the match to the end of the bundle line; tag and
    // system still fit.
    serve_signed(" vorlix-1.1-windows-x64.zip\n", " vorlix-1.2-windows-x64.zip\n");
    EXPECT_EQ(refusal(), "refused: the manifest is for vorlix-1.2-windows-x64.zip, not vorlix-1.1-windows-x64.zip");
}

TEST(Trust, DecideWithoutTheNetwork) {
    auto [signing, key] = vorlix_testing::throwaway_signing_keys();
    Trust trust{key};
    // No bundle is at hand here, so the digests need only the right form.
    const std::string text = "vorlix-release-manifest 1\ntag v1\nos windows\nbundle " + std::string(64, 'a') +
                             " 1 b.zip\nfile " + std::string(64, 'a') + " 1 x\n";
    auto sig = release_manifest::sign(text, signing);
    EXPECT_EQ(decide(trust, std::nullopt, sig, "v1", "b.zip").error(), "the release is not signed (no manifest signature)");
    EXPECT_EQ(decide(trust, text, std::nullopt, "v1", "b.zip").error(), "the release is not signed (no manifest signature)");
    // Tags are compared exactly and quoted with escapes.
    EXPECT_EQ(decide(trust, text, sig, "V1", "b.zip").error(), "refused: the manifest is for \"v1\", not \"V1\"");
    // The tag's quote and newline come back as \" and \n, which keeps the message on one line.
    EXPECT_EQ(decide(trust, text, sig, "v1\"\n", "b.zip").error(),
              "refused: the manifest is for \"v1\", not \"v1\\\"\\n\"");
    EXPECT_EQ(decide(trust, text, sig, "v1", "B.zip").error(), "refused: the manifest is for b.zip, not B.zip");
    // The same manifest and signature pass once tag and name match, so the refusals above came
    // from the arguments alone.
    EXPECT_TRUE(decide(trust, text, sig, "v1", "b.zip").ok());
}

TEST(Trust, ManagedPaths) {
    // The match is on the whole path and its case: version.txt is exempt at the top but managed
    // under data, and Launcher.exe is managed while launcher.exe is not.
    for (const char* p : {"launcher.exe", "bin/launcher.exe", "version.txt"}) EXPECT_FALSE(managed(p)) << p;
    for (const char* p : {"data/version.txt", "Launcher.exe", "launcher.exe.bak", "vorlix.exe", "Version.txt"}) {
        EXPECT_TRUE(managed(p)) << p;
    }
}

TEST(Trust, ReleaseHoldsTheBuiltInKey) { EXPECT_EQ(Trust::release().key.bytes, release_manifest::release_key().bytes); }

}  // namespace
}  // namespace launcher
