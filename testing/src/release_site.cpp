/*
 * Publishes signed test releases on `site`. `publish` zips the given files, builds a manifest for
 * that bundle, signs the rendered text and serves all three under related paths. The `Published`
 * it returns keeps the bytes and the bundle's path, which the two later serve methods use to put
 * other content there, so that bundle, manifest and signature can be made to disagree.
 */
#include "vorlix_testing/release_site.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix_testing {

std::pair<release_manifest::SigningKey, release_manifest::VerifyingKey> throwaway_signing_keys() {
    auto pems = throwaway_keys();
    auto s = release_manifest::signing_key_from_pem(pems.private_pem);
    auto v = release_manifest::verifying_key_from_pem(pems.public_pem);
    if (!s || !v) {
        ADD_FAILURE() << "throwaway keys do not load";
        std::abort();
    }
    return {*s, *v};
}

namespace {
auto keys_once() { return throwaway_signing_keys(); }
}  // namespace

// `key` is derived from `signing`, so `signing` must be declared first in the class. A second call
// of `keys_once` would make another pair that does not match.
ReleaseSite::ReleaseSite() : signing(keys_once().first), key(signing.verifying_key()) {}

std::string ReleaseSite::sign(const std::string& manifest_text) const {
    return release_manifest::sign(manifest_text, signing);
}

Published ReleaseSite::publish(const std::string& tag, const ReleaseFiles& files, bool latest) {
    Published p;
    p.tag = tag;
    // The bundle's name must stay one path segment: a tag "a/b" gives
    // "vorlix-a-b-windows-x64.zip". The manifest still gets the tag as it is.
    std::string flat = tag;
    for (auto& c : flat) {
        if (c == '/') c = '-';
    }
    const std::string bundle_name = "vorlix-" + flat + "-windows-x64.zip";
    p.bundle_path = "/downloads/" + bundle_name;
    ZipBuilder zip;
    for (const auto& [path, content] : files.files) zip.add(path, content, files.method);
    p.bundle = zip.bytes();
    std::optional<release_manifest::LauncherFile> launcher;
    if (files.launcher) launcher = release_manifest::LauncherFile{"launcher.exe", *files.launcher};
    auto m = release_manifest::build_manifest(tag, "windows", bundle_name, p.bundle, launcher);
    if (!m) {
        ADD_FAILURE() << "cannot build the test release: " << m.error();
        std::abort();
    }
    p.parsed = *m;
    p.manifest = release_manifest::Manifest::render(*m);
    // Signed over the very text that is served; a signature holds for exact bytes.
    p.signature = sign(p.manifest);
    site.serve(p.bundle_path, Reply::bytes(p.bundle));
    site.serve(p.bundle_path + ".manifest", Reply::bytes(p.manifest));
    site.serve(p.bundle_path + ".manifest.sig", Reply::bytes(p.signature));
    if (files.launcher) site.serve("/downloads/launcher.exe", Reply::bytes(*files.launcher));
    if (latest) site.serve("/downloads/latest.txt", Reply::bytes(tag + "\n"));
    return p;
}

void ReleaseSite::serve_manifest(const Published& p, std::string manifest_text, std::string signature) {
    site.serve(p.bundle_path + ".manifest", Reply::bytes(std::move(manifest_text)));
    site.serve(p.bundle_path + ".manifest.sig", Reply::bytes(std::move(signature)));
}

void ReleaseSite::serve_bundle(const Published& p, std::string bundle) {
    site.serve(p.bundle_path, Reply::bytes(std::move(bundle)));
}

}  // namespace vorlix_testing
