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
#include <string>
#include <vector>

#include <vlk_platform/env.hpp>

#include "app_fixture.hpp"
#include "install.hpp"
#include "png.hpp"
#include "shell.hpp"
#include "theme.hpp"

namespace {

namespace msg = launcher::msg;

std::filesystem::path artifact_dir() {
    const auto build = vlk_platform::env_set("VORLIX_BUILD_DIR");
    return std::filesystem::path(build ? *build : ".") / "artifacts";
}

bool gpu_required() { return vlk_platform::env_set("VORLIX_REQUIRE_GPU").has_value(); }

// The window's app over the recorder's effects, with pictures really uploaded.
auto app_factory(launcher_test::Window& w) {
    return [&w](ImGuiContext& context) {
        auto effects = launcher_test::effects_for(w.recorder);
        effects.upload_texture = launcher::real_effects().upload_texture;
        return launcher::LauncherApp::make(context, effects, {w.exe_dir(), w.install_dir()});
    };
}

// Mesa loads its driver and GLX vendor library with dlopen and unloads them when
// the display closes; their allocations would then be reported from an unknown
// module, out of reach of the leak suppressions. Kept loaded, they stay named.
[[maybe_unused]] const bool mesa_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
    return true;
}();

// The window on the X display, over an installed game and a configured site.
class OnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vlk_platform::env_set("DISPLAY")) {
            if (gpu_required()) FAIL() << "no X display: run this test under xvfb-run";
            GTEST_SKIP() << "no X display";
        }
        w.configure("site=https://site.test\ndiscord=https://discord.gg/abc\n");
        w.install_game("1.2.0");
    }
    launcher_test::Window w;
};

TEST_F(OnScreen, OpensWithTitleAndSizeAndDrawsTheFrame) {

    std::string title;
    int width = 0, height = 0, resizable = -1;
    std::vector<std::uint8_t> shot;
    int shot_w = 0, shot_h = 0;
    int frames = 0;
    auto factory = app_factory(w);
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

// An update cut short is finished or undone as the window's work: the window
// opens at once, says so, and its bar sweeps until the recovery has ended.
TEST_F(OnScreen, ShowsTheStartUpRecoveryAsWork) {
    vorlix_testing::write_file(w.install_dir() / ".vorlix-swap", "vorlix-swap 1\ntag 1.3.0\nversion changes\n");

    std::vector<std::uint8_t> first, later;
    int shot_w = 0, shot_h = 0;
    int frames = 0;
    launcher::Phase after = launcher::Phase::Working;
    auto factory = app_factory(w);
    auto hook = [&](launcher::LauncherApp& app, const launcher::shell::Frame& frame) {
        ++frames;
        // The recovery's frames come by themselves, every 50 ms.
        if (!launcher::busy(app.phase)) ADD_FAILURE() << "the window went idle; no frame would follow";
        if (frames == 2) {
            first = launcher::shell::read_pixels(frame);
            shot_w = frame.framebuffer_width;
            shot_h = frame.framebuffer_height;
        }
        if (frames < 8) return true;
        later = launcher::shell::read_pixels(frame);
        launcher::recovery_worker(w.install_dir(), *w.recorder.tx);
        app.drain();
        after = app.phase;
        return false;
    };
    auto result = launcher::shell::run(launcher::shell::launcher_options(), factory, hook);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(first.size(), static_cast<std::size_t>(shot_w) * shot_h * 4);
    ASSERT_EQ(later.size(), first.size());
    std::filesystem::create_directories(artifact_dir());
    ASSERT_TRUE(launcher::tools::write_png(artifact_dir() / "launcher_recovery.png", later, shot_w, shot_h, 4));

    // The bar's row changed between the two frames: the sweep moves.
    auto bar_row = [&](const std::vector<std::uint8_t>& shot) {
        const std::size_t row = static_cast<std::size_t>(353) * shot_w * 4;
        return std::vector<std::uint8_t>(shot.begin() + row + 310 * 4, shot.begin() + row + 650 * 4);
    };
    EXPECT_NE(bar_row(first), bar_row(later));
    EXPECT_EQ(after, launcher::Phase::Checking);
    EXPECT_FALSE(std::filesystem::exists(w.install_dir() / ".vorlix-swap"));
}

// Release notes written by people, in several scripts, and a status line too
// long for its place, as the player sees them; pictures kept for a look.
TEST_F(OnScreen, NotesInEveryScriptAndALongStatus) {
    const std::string notes =
        "Preço do passe: 4,99 € (antes £5, ¥800) — ação!\n"
        "Save → Load ✓ fixed; sound ✔; crash on exit ✗ still open\n"
        "Ελληνικά: Καλή διασκέδαση στη νέα έκδοση!\n"
        "Русский: Привет, мир! Новые карты и задания.\n"
        "Українська: Ґанок, їжак, єнот.\n"
        "Quotes „…“ ‘ok’ • ½ × ± ≤ ≥ ∞ ♥ ★ ⇒ ↑ ↓ ←\n\n"
        "Longer notes wrap inside the window and scroll: the lines below run past its bottom edge, and a "
        "line as long as this one wraps just short of the scroll bar on its right.\n"
        "• Χάρτες • Карты • Maps\n• Ήχος • Звук • Sound\n• Γραφικά • Графика • Graphics\n• Τέλος • Конец • The end";
    const std::string status =
        "Update failed (download failed: Could not resolve host: mirror-eu-west-3.downloads.vorlix.example → "
        "retried \"https://mirror-eu-west-3.downloads.vorlix.example/downloads/vorlix-1.2.0-windows-x64.zip\")";

    std::vector<std::uint8_t> notes_shot, tip_shot;
    int shot_w = 0, shot_h = 0;
    int frames = 0;
    launcher::theme::Rect check{};
    auto factory = app_factory(w);
    auto hook = [&](launcher::LauncherApp& app, const launcher::shell::Frame& frame) {
        ++frames;
        if (frames == 3) {
            w.recorder.tx->send(msg::Checked{std::string("1.2.0")});
            w.recorder.tx->send(msg::Notes{notes, std::string("2024-05-01 18:00")});
            app.drain();
            // Busy, so that frames keep coming without input.
            app.phase = launcher::Phase::Working;
            app.say(status, launcher::Tone::Bad);
            app.show_notes = true;
            check = launcher::theme::checkbox_rect(960 - 16, 448, "Close the launcher when the game starts");
        }
        if (frames == 6) {
            notes_shot = launcher::shell::read_pixels(frame);
            shot_w = frame.framebuffer_width;
            shot_h = frame.framebuffer_height;
            glfwSetCursorPos(frame.window, 40, 454);  // onto the status line
        }
        if (frames < 10) return true;
        tip_shot = launcher::shell::read_pixels(frame);
        return false;
    };
    auto result = launcher::shell::run(launcher::shell::launcher_options(), factory, hook);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(notes_shot.size(), static_cast<std::size_t>(shot_w) * shot_h * 4);
    ASSERT_EQ(tip_shot.size(), notes_shot.size());
    std::filesystem::create_directories(artifact_dir());
    ASSERT_TRUE(launcher::tools::write_png(artifact_dir() / "launcher_whats_new.png", notes_shot, shot_w, shot_h, 4));
    ASSERT_TRUE(launcher::tools::write_png(artifact_dir() / "launcher_status_tooltip.png", tip_shot, shot_w, shot_h, 4));

    // Nothing of the status line's colour between its end and the checkbox, or under the checkbox.
    ASSERT_EQ(shot_w, 960);
    int red = 0;
    for (int y = 446; y < 462; ++y) {
        for (int x = static_cast<int>(check.min.x) - 8; x < 944; ++x) {
            const std::uint8_t* px = &notes_shot[(static_cast<std::size_t>(y) * shot_w + x) * 4];
            red += std::abs(px[0] - 228) < 40 && std::abs(px[1] - 100) < 40 && std::abs(px[2] - 100) < 40;
        }
    }
    EXPECT_EQ(red, 0);
    // The tooltip shows over the window only when hovered.
    EXPECT_NE(notes_shot, tip_shot);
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
