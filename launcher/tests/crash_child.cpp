// The launcher core as the crash test starts it in a child process: the
// start-up recovery, then an update to the given release, or a verify of it
// that repairs what is damaged, from a local test site.
//
//   launcher_crash_child update|verify FOLDER SITE TAG CA_PEM_FILE KEY_FILE
//
// KEY_FILE holds the 32 bytes of the release key the test site signs with.

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "install.hpp"
#include "journal.hpp"
#include "site.hpp"
#include "verify.hpp"
#include "vlk_platform/files.hpp"

namespace {

// The verify thread's body, run here on the main thread; its one Verified
// message is the outcome.
vlk_platform::Result<void> verify(const launcher::Trust& trust, const std::filesystem::path& folder,
                                  const std::string& site, const std::string& tag, const launcher::Network& network) {
    auto channel = launcher::Channel::make();
    launcher::verify_worker_with(trust, folder, site, tag, channel.tx, network);
    for (auto& m : channel.rx.drain()) {
        if (auto* verified = std::get_if<launcher::msg::Verified>(&m)) {
            if (!verified->outcome) return vlk_platform::err(verified->outcome.error());
            return {};
        }
    }
    return vlk_platform::err("the verify sent no outcome");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc != 7 || (mode != "update" && mode != "verify")) {
        std::fprintf(stderr, "usage: %s update|verify FOLDER SITE TAG CA_PEM_FILE KEY_FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    const std::string site = argv[3], tag = argv[4];
    auto ca = vlk_platform::read_file(argv[5]);
    auto key_bytes = vlk_platform::read_file(argv[6]);
    if (!ca || !key_bytes || key_bytes->size() != 32) {
        std::fprintf(stderr, "cannot read the site's CA or key\n");
        return 2;
    }
    launcher::Trust trust;
    std::memcpy(trust.key.bytes.data(), key_bytes->data(), 32);
    const launcher::Network network{*ca, std::chrono::seconds(60)};

    launcher::recover_launcher_copy(folder);
    if (auto recovered = launcher::recover_folder(folder); !recovered) {
        std::fprintf(stderr, "%s\n", recovered.error().c_str());
        return 1;
    }
    vlk_platform::Result<void> done;
    if (mode == "update") {
        auto channel = launcher::Channel::make();
        done = launcher::apply_update_with(trust, folder, launcher::site::bundle_url(site, tag), tag, channel.tx,
                                           network);
    } else {
        done = verify(trust, folder, site, tag, network);
    }
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
