#include "working_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

release_manifest::Manifest listing(std::string path, std::string os) {
    release_manifest::Manifest m;
    m.os = std::move(os);
    m.files.push_back(release_manifest::FileEntry{std::move(path), {}, 1});
    return m;
}

// Every name the install, the swap, its journal, the repair and the launcher
// update leave in the folder is refused as a release file, for a Windows release
// in any case; names that only resemble them install.
TEST(WorkingNames, ReleaseFilesThatCollideWithThemAreRefused) {
    struct Case {
        const char* path;
        bool refused;            // in a Windows release
        bool refused_elsewhere;  // in a release for a system that tells cases apart
    };
    const Case cases[] = {
        {".vorlix-update", true, true},
        {".vorlix-update/vorlix.exe", true, true},
        {".vorlix-update.zip", true, true},
        {".vorlix-verify.zip", true, true},
        {".vorlix-swap", true, true},
        {".vorlix-lock", true, true},
        {"launcher-update.error", true, true},
        {"data/a.bin.vorlix-new", true, true},
        {"zz.vorlix-old", true, true},
        {"version.txt.vorlix-tmp", true, true},
        {".Vorlix-Swap", true, false},
        {".VORLIX-UPDATE/vorlix.exe", true, false},
        {".vorlix-Verify.ZIP", true, false},
        {".Vorlix-Lock", true, false},
        {"Launcher-Update.Error", true, false},
        {"data/a.bin.VORLIX-NEW", true, false},
        {"zz.Vorlix-Old", true, false},
        {"data/.vorlix-update", false, false},
        {"data/.Vorlix-Swap", false, false},
        {"data/launcher-update.error", false, false},
        {"vorlix-swap", false, false},
        {"launcher-update.error.txt", false, false},
        {"data/a.vorlix-new.bin", false, false},
    };
    for (const auto& c : cases) {
        for (const bool windows : {true, false}) {
            const auto clash = working_name_clash(listing(c.path, windows ? "windows" : "linux"));
            EXPECT_EQ(clash.has_value(), windows ? c.refused : c.refused_elsewhere) << c.path << " windows " << windows;
            if (clash) {
                EXPECT_EQ(*clash,
                          "refused: \"" + std::string(c.path) + "\" collides with the launcher's working files");
            }
        }
    }
}

}  // namespace
}  // namespace launcher
