#include "shell.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstring>

#include <vlk_platform/env.hpp>

namespace launcher::shell {

namespace {

std::string glfw_error(std::string_view what) {
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    std::string message(what);
    message += " (GLFW error " + std::to_string(code);
    if (description != nullptr) message += std::string(": ") + description;
    return message + ")";
}

// One frame: new ImGui frame, the app's ui, drawing, the hook. Gives the app's
// wish for a timed next frame and whether the hook lets the window stay.
struct FrameResult {
    std::optional<double> next;
    bool keep = true;
};

FrameResult draw_frame(GLFWwindow* window, LauncherApp& app, const FrameHook& hook) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    FrameResult result;
    result.next = app.ui();
    ImGui::Render();
    Frame frame{window, 0, 0};
    glfwGetFramebufferSize(window, &frame.framebuffer_width, &frame.framebuffer_height);
    glViewport(0, 0, frame.framebuffer_width, frame.framebuffer_height);
    // The shell's clear colour; the window's ground covers it from the first frame on.
    glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (hook) result.keep = hook(app, frame);
    glfwSwapBuffers(window);
    if (app.close_requested || !result.keep) glfwSetWindowShouldClose(window, GLFW_TRUE);
    return result;
}

}  // namespace

Options launcher_options() {
    Options o;
    o.focus = !vlk_platform::env_var("VORLIX_LAUNCHER_PASSIVE").has_value();
    return o;
}

vlk_platform::Result<void> run(const Options& options, const Factory& factory, const FrameHook& after_frame) {
    if (!glfwInit()) return vlk_platform::err(glfw_error("could not start the window system"));
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, options.focus ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        auto e = vlk_platform::err(glfw_error("could not open the window"));
        glfwTerminate();
        return e;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window's only saved preference is the settings file
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    {
        LauncherApp app = factory(*context);
        ImGui_ImplGlfw_InitForOpenGL(window, true);
        ImGui_ImplOpenGL3_Init("#version 330 core");

        // Frames come on input and, while the app asks for it, on its timer. Each
        // wake draws two frames, so that a press and a release that arrived
        // together still give a click and a click's effect on controls painted
        // before it shows at once.
        std::optional<double> next = draw_frame(window, app, after_frame).next;
        for (;;) {
            if (glfwWindowShouldClose(window)) {
                // A swap that runs is let finish first; the window says so meanwhile.
                if (app.request_close()) break;
                glfwSetWindowShouldClose(window, GLFW_FALSE);
                next = draw_frame(window, app, after_frame).next;
            }
            if (next) {
                glfwWaitEventsTimeout(*next);
            } else {
                glfwWaitEvents();
            }
            for (int i = 0; i < 2 && !glfwWindowShouldClose(window); ++i) next = draw_frame(window, app, after_frame).next;
        }
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    glfwDestroyWindow(window);
    glfwTerminate();
    return {};
}

std::vector<std::uint8_t> read_pixels(const Frame& frame) {
    const int w = frame.framebuffer_width, h = frame.framebuffer_height;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL's rows run bottom to top.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h / 2; ++y) {
        std::swap_ranges(pixels.begin() + y * row, pixels.begin() + (y + 1) * row, pixels.begin() + (h - 1 - y) * row);
    }
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return pixels;
}

}  // namespace launcher::shell
