#pragma once
// A small window of the renderer's own under X (Xvfb in CI), with the build's fonts as the
// asset folder. Without a display the test skips, or fails where a GPU is required.

#include <gtest/gtest.h>

#include <memory>

#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_platform/env.hpp"
#include "vorlix_testing/scoped_env.hpp"

namespace vlk_graphics_test {

class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(const char* title) : title_(title) {}

    void SetUp() override {
        if (!vlk_platform::env_set("DISPLAY")) {
            if (vlk_platform::env_set("VORLIX_REQUIRE_GPU")) FAIL() << "no X display: run this test under xvfb-run";
            GTEST_SKIP() << "no X display";
        }
        env.set("VLK_ASSETS_DIR", VLK_BUILD_ASSETS_DIR);
        auto made = vlk_graphics::gpu::Window::create(title_, 64, 48, false);
        ASSERT_TRUE(made.ok()) << made.error();
        window = *made;
    }

    vorlix_testing::ScopedEnv env;
    std::shared_ptr<vlk_graphics::gpu::Window> window;

private:
    const char* title_;
};

}  // namespace vlk_graphics_test
