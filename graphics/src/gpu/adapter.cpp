// Contexts and the driver's facts: the headless EGL display and its contexts, what the
// driver offers, the instance and its adapters, and the devices they open.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "internal.hpp"

namespace vlk_graphics::gpu {
namespace detail {

namespace {

bool has_extension(std::string_view list, std::string_view name) {
    std::size_t at = 0;
    while ((at = list.find(name, at)) != std::string_view::npos) {
        const bool starts = at == 0 || list[at - 1] == ' ';
        const bool ends = at + name.size() == list.size() || list[at + name.size()] == ' ';
        if (starts && ends) return true;
        at += name.size();
    }
    return false;
}

bool gl_has_extension(const char* name) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

std::string gl_string(GLenum which) {
    const auto* s = reinterpret_cast<const char*>(glGetString(which));
    return s ? s : "";
}

// The renderer strings of the drivers that rasterise on the CPU.
DeviceType device_type_of(const std::string& renderer) {
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "SwiftShader", "lavapipe"}) {
        if (renderer.find(cpu) != std::string::npos) return DeviceType::Cpu;
    }
    return DeviceType::Other;
}

}  // namespace

void GlContext::make_current() const {
    if (window) {
        if (glfwGetCurrentContext() != window->handle()) glfwMakeContextCurrent(window->handle());
        return;
    }
    if (eglGetCurrentContext() != context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

void GlContext::destroy() {
    if (context != EGL_NO_CONTEXT) {
        if (eglGetCurrentContext() == context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        context = EGL_NO_CONTEXT;
    }
    window.reset();
}

EGLDisplay headless_display() {
    static const EGLDisplay display = [] {
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!client || !has_extension(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

EGLContext create_headless_context(EGLDisplay display) {
    if (display == EGL_NO_DISPLAY) return EGL_NO_CONTEXT;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
}

void query_gl(AdapterInfo& info, Limits& limits, GlCaps& caps, std::uint32_t& downlevel) {
    info.name = gl_string(GL_RENDERER);
    info.driver = gl_string(GL_VERSION);
    info.backend = Backend::Gl;
    info.device_type = device_type_of(info.name);

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const int version = major * 10 + minor;
    caps.texture_storage = version >= 42 || gl_has_extension("GL_ARB_texture_storage");
    caps.texture_view = caps.texture_storage && (version >= 43 || gl_has_extension("GL_ARB_texture_view"));
    caps.debug_labels = version >= 43 || gl_has_extension("GL_KHR_debug");
    caps.base_instance = version >= 42;
    caps.clear_texture = version >= 44 || gl_has_extension("GL_ARB_clear_texture");

    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    limits.max_texture_dimension_1d = static_cast<std::uint32_t>(v);
    limits.max_texture_dimension_2d = static_cast<std::uint32_t>(v);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &v);
    limits.max_texture_dimension_3d = static_cast<std::uint32_t>(v);
    // OpenGL has no query for the largest buffer; this is the layer's own answer.
    limits.max_buffer_size = 1ull << 30;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &v);
    limits.max_vertex_attributes = std::min<std::uint32_t>(static_cast<std::uint32_t>(v), 16);
    limits.max_vertex_buffers = std::min<std::uint32_t>(limits.max_vertex_attributes, 8);
    limits.max_bind_groups = 4;

    downlevel = caps.texture_view ? DownlevelFlags::VIEW_FORMATS : 0;
}

namespace {

// The handles of a device share this owner; when the last one goes, the device finishes its
// work and lets go of what that work used, so no share of an object outlives its use.
struct DeviceOwner {
    std::shared_ptr<DeviceImpl> impl;
    ~DeviceOwner() {
        impl->retire(true);
        impl->maps.clear();
        impl->done_now.clear();
    }
};

std::shared_ptr<DeviceImpl> make_device(GlContext context, const AdapterImpl& adapter, const DeviceDescriptor& desc) {
    auto d = std::make_shared<DeviceImpl>();
    d->self = d;
    d->context = std::move(context);
    d->label = desc.label;
    d->info = adapter.info;
    d->limits = desc.required_limits;
    d->caps = adapter.caps;
    d->downlevel = adapter.downlevel;
    d->make_current();
    glGenVertexArrays(1, &d->vao);
    glBindVertexArray(d->vao);
    glGenFramebuffers(1, &d->draw_fbo);
    glGenFramebuffers(1, &d->read_fbo);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return d;
}

}  // namespace
}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------
// Instance and adapter

Instance::Instance(const InstanceDescriptor& desc) : p_(std::make_shared<InstanceImpl>()) { p_->backends = desc.backends; }

std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
    if (!(p_->backends & Backends::GL)) return std::nullopt;
    auto a = std::make_shared<AdapterImpl>();
    if (options.compatible_surface && *options.compatible_surface) {
        a->windowed = true;
        a->context.window = options.compatible_surface->p_->window;
        a->context.make_current();
        query_gl(a->info, a->limits, a->caps, a->downlevel);
    } else {
        EGLDisplay display = headless_display();
        EGLContext probe = create_headless_context(display);
        if (probe == EGL_NO_CONTEXT) return std::nullopt;
        EGLContext previous = eglGetCurrentContext();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, probe);
        query_gl(a->info, a->limits, a->caps, a->downlevel);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
        eglDestroyContext(display, probe);
    }
    if (options.force_fallback_adapter && a->info.device_type != DeviceType::Cpu) return std::nullopt;
    Adapter out;
    out.p_ = std::move(a);
    return out;
}

const AdapterInfo& Adapter::info() const { return p_->info; }
const Limits& Adapter::limits() const { return p_->limits; }
std::uint32_t Adapter::downlevel_flags() const { return p_->downlevel; }

Result<Device> Adapter::request_device(const DeviceDescriptor& desc) const {
    const Limits& want = desc.required_limits;
    const Limits& have = p_->limits;
    if (want.max_texture_dimension_1d > have.max_texture_dimension_1d ||
        want.max_texture_dimension_2d > have.max_texture_dimension_2d ||
        want.max_texture_dimension_3d > have.max_texture_dimension_3d || want.max_buffer_size > have.max_buffer_size ||
        want.max_bind_groups > have.max_bind_groups || want.max_vertex_buffers > have.max_vertex_buffers ||
        want.max_vertex_attributes > have.max_vertex_attributes) {
        return vlk_platform::err("a required limit is above what the adapter offers");
    }
    GlContext context;
    if (p_->windowed) {
        context = p_->context;
    } else {
        context.display = headless_display();
        context.context = create_headless_context(context.display);
        if (context.context == EGL_NO_CONTEXT) {
            return vlk_platform::err(fmt::format("cannot create an OpenGL 3.3 core context (EGL error 0x{:x})",
                                                 static_cast<unsigned>(eglGetError())));
        }
    }
    auto owner = std::make_shared<DeviceOwner>();
    owner->impl = make_device(std::move(context), *p_, desc);
    Device d;
    d.p_ = std::shared_ptr<DeviceImpl>(owner, owner->impl.get());
    return d;
}

}  // namespace vlk_graphics::gpu
