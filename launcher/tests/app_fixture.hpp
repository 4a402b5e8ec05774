#pragma once
// A launcher window with everything it starts replaced: workers, process
// starts and the GPU upload are recorded instead of run, and the test plays
// the workers by sending messages on the sender the window handed out.

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace launcher_test {

struct Recorder {
    // "recover", "check <site>", "install <tag>", "verify <tag>", "set_up", "resume_launcher <tag>", "launch",
    // "open <url>"
    std::vector<std::string> calls;
    std::optional<launcher::Sender> tx;  // the sender of the last worker started
    std::optional<std::string> launch_error;
    bool open_ok = true;
    bool discord_app = false;

    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

inline launcher::Effects effects_for(Recorder& r) {
    launcher::Effects e;
    e.spawn = [](std::function<void()> body) { body(); };
    e.check = [&r](std::string site, launcher::Sender tx) {
        r.calls.push_back("check " + site);
        r.tx = tx;
    };
    e.install = [&r](std::filesystem::path, std::string, std::string tag, launcher::Sender tx) {
        r.calls.push_back("install " + tag);
        r.tx = tx;
    };
    e.verify = [&r](std::filesystem::path, std::string, std::string tag, launcher::Sender tx) {
        r.calls.push_back("verify " + tag);
        r.tx = tx;
    };
    e.set_up = [&r](const std::filesystem::path&) { r.calls.push_back("set_up"); };
    e.recover = [&r](std::filesystem::path, launcher::Sender tx) {
        r.calls.push_back("recover");
        r.tx = tx;
    };
    e.resume_launcher = [&r](std::filesystem::path, std::string, std::string tag) {
        r.calls.push_back("resume_launcher " + tag);
    };
    e.launch_game = [&r](const std::filesystem::path&) {
        r.calls.push_back("launch");
        return r.launch_error;
    };
    e.open_in_browser = [&r](std::string_view url) {
        r.calls.push_back("open " + std::string(url));
        return r.open_ok;
    };
    e.discord_app_installed = [&r] { return r.discord_app; };
    e.upload_texture = [](const unsigned char*, int, int) {
        return std::optional<ImTextureID>(reinterpret_cast<ImTextureID>(std::uintptr_t{1}));
    };
    return e;
}

// An ImGui context of its own for each test, and the two folders.
class Window {
public:
    Window() : context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().IniFilename = nullptr;
        std::filesystem::create_directories(install_dir());
    }
    ~Window() { ImGui::DestroyContext(context_); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::filesystem::path exe_dir() const { return dir_.path(); }
    std::filesystem::path install_dir() const { return dir_ / "install"; }
    ImGuiContext& context() { return *context_; }

    // The game as installed: "vorlix.exe" and "version.txt" holding the tag.
    void install_game(std::string_view tag) {
        vorlix_testing::write_file(install_dir() / "vorlix.exe", "#!/bin/sh\n");
        vorlix_testing::write_file(install_dir() / "version.txt", std::string(tag) + "\n");
    }
    // A launcher.cfg beside the executable.
    void configure(std::string_view cfg) { vorlix_testing::write_file(exe_dir() / "launcher.cfg", cfg); }

    launcher::LauncherApp start() {
        return launcher::LauncherApp::make(*context_, effects_for(recorder), {exe_dir(), install_dir()});
    }

    Recorder recorder;

private:
    vorlix_testing::TempDir dir_;
    ImGuiContext* context_;
};

inline constexpr std::string_view site = "https://site.test";

}  // namespace launcher_test
