#pragma once
// The decision to trust a release: its manifest must carry a signature that
// verifies with the built-in release key and must name exactly the release that
// was asked for.

#include <optional>
#include <string>
#include <string_view>

#include "net.hpp"
#include "release_manifest/lib.hpp"

namespace launcher {

inline constexpr std::string_view release_os = "windows";

struct Trust {
    release_manifest::VerifyingKey key;
    // The built-in release key; built anew for every install and verify.
    static Trust release();
};

// The body of a short request; nothing when the site has no such file (404),
// the request's own message for any other failure.
vlk_platform::Result<std::optional<std::string>> get_bytes(std::string_view url,
                                                           const Network& network = builtin_network());

// Fetches the manifest and its signature beside the bundle and decides on them.
vlk_platform::Result<release_manifest::Manifest> fetch_check(const Trust& trust, std::string_view bundle_url,
                                                             std::string_view tag,
                                                             const Network& network = builtin_network());

vlk_platform::Result<release_manifest::Manifest> decide(const Trust& trust, const std::optional<std::string>& manifest,
                                                        const std::optional<std::string>& signature,
                                                        std::string_view tag, std::string_view bundle_name);

// Game files, as opposed to the launcher's own: everything but "version.txt"
// and any "launcher.exe".
bool managed(std::string_view path);

// The download expectation of the manifest's bundle; it borrows from the manifest.
Expected bundle_digest(const release_manifest::Manifest& manifest);

}  // namespace launcher
