// The built launcher executable must carry its version marker verbatim, where
// other programs find it by scanning the file.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "shortcuts.hpp"
#include "vlk_platform/path_text.hpp"
#include "vorlix_testing/temp_dir.hpp"

#ifndef VORLIX_LAUNCHER_EXE
#error "VORLIX_LAUNCHER_EXE must name the built launcher"
#endif

TEST(LauncherExecutable, CarriesItsVersionMarkerBlock) {
    const std::string exe = vorlix_testing::read_file(VORLIX_LAUNCHER_EXE);
    ASSERT_FALSE(exe.empty());
    const std::string block("\0VORLIX-LAUNCHER-VERSION:0.17.5\0", 32);
    EXPECT_NE(exe.find(block), std::string::npos);
    EXPECT_EQ(launcher::shortcuts::installed_launcher_version(VORLIX_LAUNCHER_EXE),
              (launcher::shortcuts::Version{0, 17, 5}));
}

#ifdef _WIN32
// The application manifest, which Windows reads when the program starts, opts
// in to long paths.
TEST(LauncherExecutable, OptsInToLongPaths) {
    const auto path = vlk_platform::path_from_utf8(VORLIX_LAUNCHER_EXE);
    HMODULE exe = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr);
    std::string manifest;
    if (HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(exe, found)) {
            manifest.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(exe, found));
        }
    }
    FreeLibrary(exe);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos)
        << manifest;
}
#endif
