#include "working_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

release_manifest::Manifest listing(std::string path) {
    release_manifest::Manifest m;
    m.files.push_back(release_manifest::FileEntry{std::move(path), {}, 1});
    return m;
}

// Every name the install, the swap, its journal and the repair leave in the
// folder is refused as a release file; names that only resemble them install.
TEST(WorkingNames, ReleaseFilesThatCollideWithThemAreRefused) {
    struct Case {
        const char* path;
        bool refused;
    };
    const Case cases[] = {
        {".vorlix-update", true},
        {".vorlix-update/vorlix.exe", true},
        {".vorlix-update.zip", true},
        {".vorlix-verify.zip", true},
        {".vorlix-swap", true},
        {".vorlix-lock", true},
        {"data/a.bin.vorlix-new", true},
        {"zz.vorlix-old", true},
        {"version.txt.vorlix-tmp", true},
        {"data/.vorlix-update", false},
        {"data/.vorlix-swap", false},
        {"vorlix-swap", false},
        {"data/a.vorlix-new.bin", false},
        {"launcher-update.error", false},
    };
    for (const auto& c : cases) {
        const auto clash = working_name_clash(listing(c.path));
        EXPECT_EQ(clash.has_value(), c.refused) << c.path;
        if (clash) {
            EXPECT_EQ(*clash, "refused: \"" + std::string(c.path) + "\" collides with the launcher's working files");
        }
    }
}

}  // namespace
}  // namespace launcher
