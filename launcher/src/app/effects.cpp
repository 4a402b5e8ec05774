// The launcher's own effects: detached threads running the real workers, the
// real process starts and the upload of pictures through OpenGL.

#include <GL/gl.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "app.hpp"
#include "install.hpp"
#include "log.hpp"
#include "selfupdate.hpp"
#include "verify.hpp"

namespace launcher {

// The static is built on the first call, and the language guards that step, so workers failing at
// the same moment share one logger.
std::shared_ptr<spdlog::logger> worker_log() {
    static const std::shared_ptr<spdlog::logger> log = named_log(worker_log_name);
    return log;
}

namespace {

void spawn_detached(std::function<void()> body) {
    try {
        // The closure owns the body because the detached thread can outlive the caller's frame. An
        // exception leaving the thread function would end the whole process, hence the inner
        // catch.
        std::thread([body = std::move(body)] {
            // A worker reports its failures as messages; nothing may escape the thread.
            try {
                body();
            } catch (...) {
                worker_log()->error("worker failed: {}", unexpected_failure());
            }
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        // Only a thread that could not be started gets here, so a caller of spawn never has a
        // failure to handle.
        std::abort();
    }
}

// Needs a current OpenGL context on the calling thread and width * height * 4 bytes, so 24 for a 3
// by 2 picture. OpenGL copies the pixels before returning; the caller may then free them.
std::optional<ImTextureID> upload_gl(const unsigned char* rgba, int width, int height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, id);
    // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

}  // namespace

Effects real_effects() {
    Effects e;
    e.spawn = spawn_detached;
    e.check = [](std::string site, Sender tx) { check_worker(std::move(site), std::move(tx)); };
    e.install = install_worker;
    e.verify = verify_worker;
    e.set_up = shortcuts::run_set_up;
    e.recover = recovery_worker;
    e.resume_launcher = resume_launcher_update_worker;
    e.launch_game = launch_game;
    e.open_in_browser = site::open_in_browser;
    e.discord_app_installed = site::discord_app_installed;
    e.upload_texture = upload_gl;
    return e;
}

}  // namespace launcher
