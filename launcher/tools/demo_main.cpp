// The demo build of the launcher for scripts/run: the launcher itself (same
// window, same workers, its site from launcher.cfg beside this executable), built
// to trust the demo site's CA besides the public roots, and saving a screenshot
// of every phase the window reaches. Never installed.
//
//   launcher_demo <screenshot folder> [--auto]
//
// With --auto (no one at the screen) it also plays the part of the player: once
// the game is installed and ready it damages one game file, verifies (which
// repairs it), then presses PLAY; PLAY starts the demo game and, with "close the
// launcher when the game starts" on, closes the window. A window that ends up
// offline or outdated closes too, and so does one still running after two minutes.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app.hpp"
#include "png.hpp"
#include "shell.hpp"

namespace {

using launcher::LauncherApp;
using launcher::Phase;

const char* phase_name(Phase p) {
    switch (p) {
        case Phase::Checking: return "checking";
        case Phase::Ready: return "ready";
        case Phase::Outdated: return "outdated";
        case Phase::Offline: return "offline";
        case Phase::Working: break;
    }
    return "working";
}

struct Driver {
    std::filesystem::path shots;
    bool automatic = false;
    int shot_count = 0;
    std::optional<Phase> shown;
    std::string shown_status;
    int readies = 0;
    bool played = false;
    bool finish = false;
    bool halfway_shown = false;  // one picture of the download half done
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void shoot(const launcher::shell::Frame& frame, const LauncherApp& app) {
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++shot_count, phase_name(app.phase));
        const auto pixels = launcher::shell::read_pixels(frame);
        if (auto r = launcher::tools::write_png(shots / name, pixels, frame.framebuffer_width,
                                                frame.framebuffer_height, 4);
            !r) {
            std::fprintf(stderr, "demo: %s\n", r.error().c_str());
        } else {
            std::printf("demo: %s  %s\n", name, launcher::status_line(app).c_str());
            std::fflush(stdout);
        }
    }

    bool after_frame(LauncherApp& app, const launcher::shell::Frame& frame) {
        // A picture whenever the phase changes, and one when a phase ends on a new status.
        const bool changed = !shown || *shown != app.phase;
        const bool settled = !launcher::busy(app.phase) && app.status != shown_status;
        const bool halfway = app.phase == Phase::Working && app.progress && *app.progress >= 0.5f && !halfway_shown;
        if (changed || settled || halfway) {
            halfway_shown = halfway_shown || halfway;
            shoot(frame, app);
            shown = app.phase;
            shown_status = app.status;
        } else {
            return keep_going(app);
        }
        if (finish) return false;
        if (!automatic) return true;
        if (app.phase == Phase::Ready && app.game_present && !played) {
            if (++readies == 1) {
                damage_one_file(app);
                app.start_verify();
            } else {
                played = true;
                app.close_on_play = true;
                app.press_main();
                // A failed launch says why on the status line: one more picture, then stop.
                finish = !app.close_requested;
            }
            glfwPostEmptyEvent();  // the window turned busy after its frame asked for none
            return true;
        }
        if (app.phase == Phase::Offline || app.phase == Phase::Outdated) return false;
        return keep_going(app);
    }

    bool keep_going(const LauncherApp&) const {
        return !automatic || std::chrono::steady_clock::now() - start < std::chrono::minutes(2);
    }

    static void damage_one_file(const LauncherApp& app) {
        std::ofstream(app.install_dir / "data" / "items.txt", std::ios::binary | std::ios::app) << "cursed amulet\n";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--auto") != 0)) {
        std::fprintf(stderr, "usage: %s <screenshot folder> [--auto]\n", argv[0]);
        return 2;
    }
    Driver driver;
    driver.shots = argv[1];
    driver.automatic = argc == 3;
    std::error_code ec;
    std::filesystem::create_directories(driver.shots, ec);
    auto result = launcher::shell::run(
        launcher::shell::launcher_options(), [](ImGuiContext& context) { return LauncherApp::make(context); },
        [&driver](LauncherApp& app, const launcher::shell::Frame& frame) { return driver.after_frame(app, frame); });
    const int status = result ? EXIT_SUCCESS : EXIT_FAILURE;
    if (!result) std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    std::fflush(nullptr);
    std::_Exit(status);
}
