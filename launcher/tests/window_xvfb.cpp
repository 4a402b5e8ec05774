// The real launcher window under X (Xvfb in CI) with OpenGL on Mesa: it opens
// with its title and size, cannot be resized, draws the frame, and a screenshot
// of it is kept in the build folder.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// The window's title as the X server has it (window_x11.cpp).
std::string x11_title(GLFWwindow* window);

#include <dlfcn.h>

#include <cstdlib>

#include <vlk_platform/env.hpp>

#include "app_fixture.hpp"
#include "png.hpp"
#include "shell.hpp"

namespace {

namespace msg = launcher::msg;

std::filesystem::path artifact_dir() {
    const auto build = vlk_platform::env_set("VORLIX_BUILD_DIR");
    return std::filesystem::path(build ? *build : ".") / "artifacts";
}

bool gpu_required() { return vlk_platform::env_set("VORLIX_REQUIRE_GPU").has_value(); }

// Mesa loads its driver and GLX vendor library with dlopen and unloads them when
// the display closes; their allocations would then be reported from an unknown
// module, out of reach of the leak suppressions. Kept loaded, they stay named.
[[maybe_unused]] const bool mesa_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
    return true;
}();

TEST(Window, OpensWithTitleAndSizeAndDrawsTheFrame) {
    if (!vlk_platform::env_set("DISPLAY")) {
        if (gpu_required()) FAIL() << "no X display: run this test under xvfb-run";
        GTEST_SKIP() << "no X display";
    }
    launcher_test::Window w;
    w.configure("site=https://site.test\ndiscord=https://discord.gg/abc\n");
    w.install_game("1.2.0");

    std::string title;
    int width = 0, height = 0, resizable = -1;
    std::vector<std::uint8_t> shot;
    int shot_w = 0, shot_h = 0;
    int frames = 0;
    auto factory = [&](ImGuiContext& context) {
        auto effects = launcher_test::effects_for(w.recorder);
        effects.upload_texture = launcher::real_effects().upload_texture;
        return launcher::LauncherApp::make(context, effects, {w.exe_dir(), w.install_dir()});
    };
    auto hook = [&](launcher::LauncherApp& app, const launcher::shell::Frame& frame) {
        ++frames;
        if (frames == 3) {
            // Busy frames come by themselves every 50 ms; finish the check with notes.
            w.recorder.tx->send(msg::Checked{std::string("1.2.0")});
            w.recorder.tx->send(msg::Notes{"Novidades: ação!", std::string("2024-05-01 18:00")});
            app.drain();
            app.start_verify();
            w.recorder.tx->send(msg::Progress{0.4f});
        }
        if (!launcher::busy(app.phase)) ADD_FAILURE() << "the window went idle; no frame would follow";
        if (frames < 6 && launcher::busy(app.phase)) return true;
        title = x11_title(frame.window);
        glfwGetWindowSize(frame.window, &width, &height);
        resizable = glfwGetWindowAttrib(frame.window, GLFW_RESIZABLE);
        shot = launcher::shell::read_pixels(frame);
        shot_w = frame.framebuffer_width;
        shot_h = frame.framebuffer_height;
        return false;
    };
    auto result = launcher::shell::run(launcher::shell::launcher_options(), factory, hook);
    ASSERT_TRUE(result) << result.error();

    EXPECT_EQ(title, "Vorlix Launcher");
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 536);
    EXPECT_EQ(resizable, GLFW_FALSE);
    ASSERT_EQ(shot.size(), static_cast<std::size_t>(shot_w) * shot_h * 4);
    std::filesystem::create_directories(artifact_dir());
    const auto file = artifact_dir() / "launcher_window.png";
    ASSERT_TRUE(launcher::tools::write_png(file, shot, shot_w, shot_h, 4));

    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &shot[(static_cast<std::size_t>(y) * shot_w + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The progress bar's gold segment (40% of 340 from x 310) and its trough.
    EXPECT_EQ(pixel(320, 353), (std::array<int, 3>{226, 199, 127}));
    EXPECT_EQ(pixel(600, 353), (std::array<int, 3>{10, 10, 12}));
    // The main button, disabled while verifying.
    EXPECT_EQ(pixel(390, 368), (std::array<int, 3>{20, 20, 23}));
    // The background picture shows in the middle of the window.
    const auto sky = pixel(800, 250);
    EXPECT_NE(sky, (std::array<int, 3>{14, 14, 17}));
    EXPECT_NE(sky, (std::array<int, 3>{12, 12, 12}));
}

TEST(Window, NoDisplayIsAnError) {
    launcher_test::Window w;
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    setenv("DISPLAY", ":9999", 1);
    unsetenv("WAYLAND_DISPLAY");
    auto result = launcher::shell::run(launcher::shell::launcher_options(), [&](ImGuiContext& context) {
        return launcher::LauncherApp::make(context, launcher_test::effects_for(w.recorder), {w.exe_dir(), w.install_dir()});
    });
    if (saved) setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("GLFW error"), std::string::npos) << result.error();
}

}  // namespace
