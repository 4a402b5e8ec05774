// The built launcher executable must carry its version marker verbatim, where
// other programs find it by scanning the file.

#include <gtest/gtest.h>

#include "shortcuts.hpp"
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
