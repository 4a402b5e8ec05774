/*
 * Builds the path of the helper executable in the folder of the running test program; if that
 * folder cannot be found, it records a test failure and falls back to the current folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "vlk_platform/process.hpp"

// The tests' second program, built beside this one.
inline std::filesystem::path helper_program() {
    auto exe = vlk_platform::current_exe();
    EXPECT_TRUE(exe.ok());
    std::filesystem::path h = exe.ok() ? exe->parent_path() : std::filesystem::path(".");
#ifdef _WIN32
    return h / "vlk_platform_test_helper.exe";
#else
    return h / "vlk_platform_test_helper";
#endif
}
