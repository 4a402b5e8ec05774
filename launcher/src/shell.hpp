#pragma once
// The native shell of the launcher window: a GLFW window with an OpenGL 3.3
// context, Dear ImGui's GLFW and OpenGL 3 back-ends, and the event loop that
// draws a frame on input and, while the window asks for it, on a timer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vlk_platform/result.hpp>

#include "app.hpp"

struct GLFWwindow;

namespace launcher::shell {

struct Options {
    std::string title = "Vorlix Launcher";
    int width = 960;   // inner size in logical points
    int height = 536;
    bool resizable = false;
    bool focus = true;  // take the focus when the window opens
};

// The options of the launcher's own window: focus unless VORLIX_LAUNCHER_PASSIVE exists.
Options launcher_options();

// What a frame hook sees: the window and its framebuffer, with the frame just
// drawn into the back buffer.
struct Frame {
    GLFWwindow* window = nullptr;
    int framebuffer_width = 0;
    int framebuffer_height = 0;
};
// Runs after every frame; false closes the window.
using FrameHook = std::function<bool(LauncherApp&, const Frame&)>;
using Factory = std::function<LauncherApp(ImGuiContext&)>;

// Opens the window, builds the app with the factory and runs the event loop on
// the calling thread until the window closes. An error when no window can be
// opened.
vlk_platform::Result<void> run(const Options& options, const Factory& factory, const FrameHook& after_frame = {});

// The frame in the back buffer as RGBA rows from top to bottom.
std::vector<std::uint8_t> read_pixels(const Frame& frame);

}  // namespace launcher::shell
