// A window surface of the GPU layer under X (Xvfb in CI) with OpenGL on Mesa: the adapter and
// device draw through the window's context, a frame drawn by the painter reaches the window
// the right way up when presented, and a surface configured for another size is outdated.

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "vlk_graphics/painter.hpp"
#include "vlk_platform/env.hpp"

// RGBA rows of what the window shows, top first (window_x11.cpp).
std::vector<std::uint8_t> x11_pixels(GLFWwindow* window, int width, int height);

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;
using Rgba = std::array<std::uint8_t, 4>;

// Mesa loads its driver and GLX vendor library with dlopen and unloads them when the display
// closes; kept loaded, their allocations stay named for the leak suppressions.
[[maybe_unused]] const bool mesa_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
    return true;
}();

TEST(WindowSurface, APresentedFrameReachesTheWindowTheRightWayUp) {
    if (!vlk_platform::env_set("DISPLAY")) {
        if (vlk_platform::env_set("VORLIX_REQUIRE_GPU")) FAIL() << "no X display: run this test under xvfb-run";
        GTEST_SKIP() << "no X display";
    }
    auto window = gpu::Window::create("surface test", 64, 48);
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ((*window)->inner_size(), (std::array<std::uint32_t, 2>{64, 48}));

    gpu::Instance instance;
    auto surface = instance.create_surface(*window);
    ASSERT_TRUE(surface.ok()) << surface.error();
    auto adapter = instance.request_adapter({gpu::PowerPreference::None, false, &*surface});
    ASSERT_TRUE(adapter.has_value());
    auto device = adapter->request_device({"renderer-device", gpu::Limits::downlevel_defaults()});
    ASSERT_TRUE(device.ok()) << device.error();
    const auto caps = surface->capabilities(*adapter);
    ASSERT_FALSE(caps.formats.empty());
    EXPECT_TRUE(gpu::is_srgb(caps.formats.front()));
    EXPECT_TRUE(caps.usages & gpu::TextureUsage::COPY_SRC);

    gpu::SurfaceConfiguration config;
    config.usage = gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC;
    config.format = caps.formats.front();
    config.width = 32;  // not the window's size
    config.height = 32;
    ASSERT_TRUE(surface->configure(*device, config).ok());
    auto outdated = surface->get_current_texture();
    ASSERT_TRUE(outdated.ok());
    EXPECT_EQ(outdated->status, gpu::SurfaceStatus::Outdated);
    EXPECT_FALSE(outdated->texture);

    config.width = 64;
    config.height = 48;
    ASSERT_TRUE(surface->configure(*device, config).ok());
    auto frame = surface->get_current_texture();
    ASSERT_TRUE(frame.ok());
    ASSERT_EQ(frame->status, gpu::SurfaceStatus::Good);
    EXPECT_EQ(frame->texture.format(), config.format);

    // Red over the upper left quarter of a blue frame.
    const gpu::Queue queue = device->queue();
    auto painter = Painter::create(*device, queue, config.format);
    ASSERT_TRUE(painter.ok()) << painter.error();
    painter->begin(64, 48);
    painter->fill_rect({0, 0, 64, 48}, {0, 0, 1, 1});
    painter->fill_rect({0, 0, 32, 24}, {1, 0, 0, 1});
    auto view = frame->texture.create_view();
    ASSERT_TRUE(view.ok());
    auto enc = device->create_command_encoder({"frame"});
    {
        auto pass = enc.begin_render_pass({"frame", {*view, gpu::LoadOp::Clear, {0, 0, 0, 1}}});
        ASSERT_TRUE(painter->flush(pass).ok());
    }
    auto cb = enc.finish();
    ASSERT_TRUE(cb.ok()) << cb.error();
    std::vector<gpu::CommandBuffer> list;
    list.push_back(std::move(*cb));
    ASSERT_TRUE(queue.submit(std::move(list)).ok());
    surface->present();

    // What the window shows now, as the X server has it.
    glfwMakeContextCurrent((*window)->handle());
    glFinish();
    const Picture shown{64, 48, x11_pixels((*window)->handle(), 64, 48)};
    ASSERT_EQ(shown.bytes.size(), 64u * 48 * 4);
    save_artifact("window_surface", shown, 4);
    EXPECT_EQ(shown.at(4, 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(shown.at(40, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(shown.at(4, 40), (Rgba{0, 0, 255, 255}));
    device->poll(gpu::Maintain::Wait);
}

}  // namespace
