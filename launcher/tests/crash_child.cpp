// The launcher core as the crash test starts it in a child process: the
// start-up recovery, then an update to the given release from a local test site.
//
//   launcher_crash_child FOLDER SITE TAG CA_PEM_FILE KEY_FILE
//
// KEY_FILE holds the 32 bytes of the release key the test site signs with.

#include <cstdio>
#include <cstring>
#include <string>

#include "install.hpp"
#include "journal.hpp"
#include "site.hpp"
#include "vlk_platform/files.hpp"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER SITE TAG CA_PEM_FILE KEY_FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string site = argv[2], tag = argv[3];
    auto ca = vlk_platform::read_file(argv[4]);
    auto key_bytes = vlk_platform::read_file(argv[5]);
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
    auto channel = launcher::Channel::make();
    auto updated = launcher::apply_update_with(trust, folder, launcher::site::bundle_url(site, tag), tag, channel.tx,
                                               network);
    if (!updated) {
        std::fprintf(stderr, "%s\n", updated.error().c_str());
        return 1;
    }
    return 0;
}
