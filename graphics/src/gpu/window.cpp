// Windows and their surfaces: a GLFW window with an OpenGL 3.3 core context. A frame is drawn
// into a texture of the configured format and copied into the window when presented, turned
// over so that the texture's first row is the window's top row.

#include <fmt/format.h>

#include "internal.hpp"

namespace vlk_graphics::gpu {

using namespace detail;

namespace {

// GLFW keeps the last error per thread and clears it when read, so this is called right after the
// failing call, and a second call would not repeat the message. The text is copied into the
// string, as GLFW's pointer lasts only until the next error.
std::string glfw_error() {
    const char* what = nullptr;
    glfwGetError(&what);
    return what ? what : "unknown GLFW error";
}

}  // namespace

// Makes the window together with its OpenGL context but does not make that context current. GLFW
// calls such as these belong on the main thread.
Result<std::shared_ptr<Window>> Window::create(const std::string& title, std::uint32_t width, std::uint32_t height,
                                               bool visible) {
    // Returns success at once when GLFW is already initialised, so each window may call it.
    if (!glfwInit()) return vlk_platform::err(glfw_error());
    // Hints persist between windows; the reset keeps settings made for an earlier one from leaking
    // into this one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    // GLFW rejects a width or height of 0, hence the minimum of 1.
    GLFWwindow* w = glfwCreateWindow(static_cast<int>(std::max<std::uint32_t>(width, 1)),
                                     static_cast<int>(std::max<std::uint32_t>(height, 1)), title.c_str(), nullptr, nullptr);
    if (!w) return vlk_platform::err(glfw_error());
    auto out = std::make_shared<Window>();
    out->p_ = std::make_unique<WindowImpl>();
    out->p_->window = w;
    return out;
}

// The context is released before its window goes, so the thread is not left with a destroyed
// context current. GLFW itself stays initialised, since other windows may be using it.
Window::~Window() {
    if (p_ && p_->window) {
        if (glfwGetCurrentContext() == p_->window) glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(p_->window);
    }
}

GLFWwindow* Window::handle() const { return p_->window; }

// Gives framebuffer pixels, not screen coordinates: at a display scale of 2, a window 800 units
// wide can report 1600. A minimised window may report 0.
std::array<std::uint32_t, 2> Window::inner_size() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(p_->window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// The surface shares ownership of the window, so the window lives at least as long as the surface.
// It cannot give out frames until configure has succeeded.
Result<Surface> Instance::create_surface(std::shared_ptr<Window> window) const {
    if (!(p_->backends & Backends::GL)) return vlk_platform::err("no back-end of this instance draws into windows");
    if (!window || !window->p_ || !window->p_->window) return vlk_platform::err("the window is gone");
    Surface s;
    s.p_ = std::make_shared<SurfaceImpl>();
    s.p_->window = std::move(window);
    return s;
}

// OpenGL reports none of these; they are what this back-end offers for a window.
SurfaceCapabilities Surface::capabilities(const Adapter&) const {
    SurfaceCapabilities c;
    c.formats = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb,
                 TextureFormat::Rgba8Unorm};
    c.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
    c.alpha_modes = {CompositeAlphaMode::Opaque};
    c.usages = TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_SRC | TextureUsage::COPY_DST |
               TextureUsage::TEXTURE_BINDING;
    return c;
}

Result<void> Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
    auto& s = *p_;
    // The frame texture lives in the device's context and is copied to that context's default
    // framebuffer, so both must belong to the same window.
    if (!device || device.p_->context.window != s.window) {
        return vlk_platform::err("the surface can only be configured for a device made for its window");
    }
    SurfaceConfiguration c = config;
    c.width = std::max<std::uint32_t>(c.width, 1);
    c.height = std::max<std::uint32_t>(c.height, 1);
    auto frame = device.create_texture(TextureDescriptor{"surface-frame",
                                                         {c.width, c.height, 1},
                                                         c.format,
                                                         c.usage | TextureUsage::RENDER_ATTACHMENT,
                                                         c.view_formats});
    if (!frame) return std::move(frame).take_error();
    // The copy into the window moves the stored bytes; without texture views the frame's own
    // view serves, the copy being made with sRGB conversion off.
    auto raw = frame->create_view(TextureViewDescriptor{"surface-raw", remove_srgb_suffix(c.format)});
    if (!raw) raw = frame->create_view();
    if (!raw) return std::move(raw).take_error();
    // State is replaced only from here on, after both the texture and its view exist; a failure
    // above leaves the previous configuration usable. Clearing acquired keeps a frame taken before
    // the change from being presented.
    s.device = device.p_->self.lock();
    s.frame = *frame;
    s.raw = *raw;
    s.config = c;
    s.configured = true;
    s.acquired = false;
    // The swap interval applies to the current context, so this must come first.
    s.device->make_current();
    glfwSwapInterval(c.present_mode == PresentMode::Immediate || c.present_mode == PresentMode::AutoNoVsync ? 0 : 1);
    return {};
}

// There is one frame texture and no chain: each call gives the same one until the next configure.
// A size mismatch yields Outdated with an empty texture, and the caller has to configure again. As
// configure raises 0 to 1, a window reporting 0 stays Outdated.
Result<SurfaceTexture> Surface::get_current_texture() const {
    auto& s = *p_;
    if (!s.configured) return vlk_platform::err("the surface is not configured");
    const auto [w, h] = s.window->inner_size();
    if (w != s.config.width || h != s.config.height) return SurfaceTexture{Texture{}, SurfaceStatus::Outdated};
    s.acquired = true;
    return SurfaceTexture{s.frame, SurfaceStatus::Good};
}

void Surface::present() const {
    auto& s = *p_;
    // Each acquired frame is shown at most once; a present without a matching get_current_texture
    // does nothing.
    if (!s.acquired) return;
    s.acquired = false;
    auto& dev = *s.device;
    dev.make_current();
    const auto w = static_cast<GLint>(s.config.width), h = static_cast<GLint>(s.config.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, dev.read_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.raw.p_->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // With conversion off the stored bytes arrive unchanged. The scissor test goes off too because
    // it would clip the blit. Neither is switched back on here, so later passes must set what they
    // need.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    // The target's top and bottom are swapped: OpenGL counts window rows from the bottom, so at a
    // height of 600 texture row 0 lands in window row 599, the topmost.
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached so that read_fbo does not go on referring to a frame that configure may replace.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glfwSwapBuffers(s.window->handle());
}

}  // namespace vlk_graphics::gpu
