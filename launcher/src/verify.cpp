/*
 * Runs one verification from start to end: it obtains the signed manifest, refuses one that lists
 * a working name of the launcher, and leaves comparing and repairing to repair_with_manifest.
 * Whichever branch is taken fills the same outcome, which is sent once at the end.
 */
#include "verify.hpp"

#include "install.hpp"
#include "net.hpp"
#include "site.hpp"
#include "trust.hpp"

namespace launcher {

using vlk_platform::err;
using vlk_platform::Result;

void verify_worker_with(const Trust& trust, const std::filesystem::path& install_dir, std::string_view site,
                        std::string_view tag, const Sender& tx, const Network& network) {
    Result<Verified> outcome = err("unexpected failure");
    try {
        auto bundle_url = site::bundle_url(site, tag);
        auto manifest = fetch_check(trust, bundle_url, tag, network);
        if (!manifest) {
            outcome = std::move(manifest).take_error();
        } else if (auto clash = working_name_clash(*manifest)) {
            outcome = err(std::move(*clash));
        } else {
            outcome = repair_with_manifest(install_dir, *manifest, bundle_url, tx, network);
        }
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it becomes an
        // ordinary failed outcome and the receiver still gets its message.
        outcome = err(unexpected_failure());
    }
    tx.send(msg::Verified{std::move(outcome)});
}

// Takes its arguments by value, so the thread owns them while verify_worker_with borrows them.
void verify_worker(std::filesystem::path install_dir, std::string site, std::string tag, Sender tx) {
    verify_worker_with(Trust::release(), install_dir, site, tag, tx, builtin_network());
}

}  // namespace launcher
