/*
 * Decides whether a release can be accepted, from two small files that lie beside its bundle.
 * fetch_check downloads both and hands them to decide, which checks the signature and then
 * compares the manifest's tag, system and bundle name with what was asked for. Failures travel
 * back as Result errors, so a caller gets a Manifest just when all of these checks have passed.
 */
#include "trust.hpp"

#include <fmt/format.h>

#include "vlk_platform/quote.hpp"
#include "working_names.hpp"

namespace launcher {

using release_manifest::Manifest;
using vlk_platform::err;
using vlk_platform::quote;
using vlk_platform::Result;

Trust Trust::release() { return Trust{release_manifest::release_key()}; }

Result<std::optional<std::string>> get_bytes(std::string_view url, const Network& network) {
    int failed_status = 0;
    auto body = get_body(agent(short_request_timeout, network), url, failed_status);
    if (body) return std::optional<std::string>(std::move(*body));
    // A 404 is a success holding an empty optional, which decide later reports as an unsigned
    // release. Other failures keep their own error, so a lost connection is not mistaken for a
    // missing signature.
    if (failed_status == 404) return std::optional<std::string>();
    return std::move(body).take_error();
}

Result<Manifest> fetch_check(const Trust& trust, std::string_view bundle_url, std::string_view tag,
                             const Network& network) {
    auto manifest = get_bytes(release_manifest::manifest_url(bundle_url), network);
    // Asked for even when the manifest did not come.
    auto signature = get_bytes(release_manifest::signature_url(bundle_url), network);
    // A file the site does not have means an unsigned release; a request that
    // failed tells nothing about the release and is reported as itself.
    if (!manifest) return std::move(manifest).take_error();
    if (!signature) return std::move(signature).take_error();
    // The name is what follows the last slash: "files/v2/game.zip" gives "game.zip", and a text
    // without a slash is taken whole.
    auto slash = bundle_url.rfind('/');
    auto bundle_name = slash == std::string_view::npos ? bundle_url : bundle_url.substr(slash + 1);
    return decide(trust, *manifest, *signature, tag, bundle_name);
}

Result<Manifest> decide(const Trust& trust, const std::optional<std::string>& manifest,
                        const std::optional<std::string>& signature, std::string_view tag,
                        std::string_view bundle_name) {
    if (!manifest || !signature) return err("the release is not signed (no manifest signature)");
    // The signature comes first, so the fields compared below are ones the key holder signed. It
    // proves origin alone: a signed manifest of another release passes here too, and the
    // comparisons after it turn that one away.
    auto verified = release_manifest::verify_signed(*manifest, *signature, trust.key);
    if (!verified) return err(fmt::format("refused: {}", verified.error()));
    auto refuse = [](std::string_view got, std::string_view wanted) {
        return err(fmt::format("refused: the manifest is for {}, not {}", got, wanted));
    };
    if (verified->tag != tag) return refuse(quote(verified->tag), quote(tag));
    if (verified->os != release_os) return refuse(verified->os, release_os);
    if (verified->bundle.name != bundle_name) return refuse(verified->bundle.name, bundle_name);
    return verified;
}

// The version file is matched by its whole path, the launcher by its last part: "data/version.txt"
// is a game file, "data/launcher.exe" is not.
bool managed(std::string_view path) {
    if (path == names::version) return false;
    auto slash = path.rfind('/');
    auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last != names::launcher_copy;
}

Expected bundle_digest(const Manifest& manifest) { return Expected{manifest.bundle.sha256, manifest.bundle.size}; }

}  // namespace launcher
