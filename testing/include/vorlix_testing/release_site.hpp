#pragma once
// Releases published on the local HTTPS test site as a real release site
// lays them out: latest.txt, the bundle zip, its manifest and the manifest's
// signature, signed with a throwaway key that the test hands to the launcher.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "release_manifest/lib.hpp"
#include "vorlix_testing/https_site.hpp"
#include "vorlix_testing/keys.hpp"
#include "vorlix_testing/zip_builder.hpp"

namespace vorlix_testing {

struct Published {
    std::string tag;
    std::string bundle_path;  // "/downloads/vorlix-<tag>-windows-x64.zip"
    std::string bundle;       // the zip's bytes
    std::string manifest;     // the manifest's text as served
    std::string signature;    // the signature file as served
    release_manifest::Manifest parsed;
};

struct ReleaseFiles {
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    std::optional<std::string> launcher;                      // launcher.exe's bytes, listed in the manifest
    ZipMethod method = ZipMethod::Deflate;
};

class ReleaseSite {
public:
    ReleaseSite();

    HttpsSite site;
    release_manifest::SigningKey signing;
    release_manifest::VerifyingKey key;

    // The site address, without a trailing "/".
    std::string address() const { return site.url(""); }
    std::string bundle_url(const Published& p) const { return site.url(p.bundle_path); }

    // Builds, signs and serves the release; `latest` also makes it the one in latest.txt.
    Published publish(const std::string& tag, const ReleaseFiles& files, bool latest = true);
    // Serves different bytes for a published release's files.
    void serve_manifest(const Published& p, std::string manifest_text, std::string signature);
    void serve_bundle(const Published& p, std::string bundle);
    // Signs any text with the site's key.
    std::string sign(const std::string& manifest_text) const;
};

// A fresh signing key pair, usable directly.
std::pair<release_manifest::SigningKey, release_manifest::VerifyingKey> throwaway_signing_keys();

}  // namespace vorlix_testing
