// The OpenGL back-end: contexts, the instance, adapters, devices and the objects they make,
// the queue's writes and submissions, and the completion of finished work.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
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

void label_object(const GlCaps& caps, GLenum kind, GLuint name, const std::string& label) {
    if (caps.debug_labels && !label.empty()) {
        glObjectLabel(kind, name, static_cast<GLsizei>(std::min<std::size_t>(label.size(), 255)), label.data());
    }
}

GlFormat gl_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

DeviceImpl::~DeviceImpl() {
    make_current();
    for (auto& s : in_flight) glDeleteSync(s.fence);
    in_flight.clear();
    if (vao) glDeleteVertexArrays(1, &vao);
    if (draw_fbo) glDeleteFramebuffers(1, &draw_fbo);
    if (read_fbo) glDeleteFramebuffers(1, &read_fbo);
    context.destroy();
}

void DeviceImpl::retire(bool wait) {
    make_current();
    while (!in_flight.empty()) {
        auto& s = in_flight.front();
        GLenum r = glClientWaitSync(s.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        while (wait && r == GL_TIMEOUT_EXPIRED) r = glClientWaitSync(s.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
        if (r == GL_TIMEOUT_EXPIRED) break;
        glDeleteSync(s.fence);
        finished = s.index;
        auto done = std::move(s.done);
        in_flight.pop_front();  // drops the shares of what that work used
        for (auto& f : done) f();
    }
    if (in_flight.empty()) finished = submitted;

    std::vector<PendingMap> ready;
    std::erase_if(maps, [&](PendingMap& m) {
        if (m.after > finished) return false;
        ready.push_back(std::move(m));
        return true;
    });
    for (auto& m : ready) {
        auto& b = *m.buffer;
        b.map_pending = false;
        glBindBuffer(GL_COPY_READ_BUFFER, b.name);
        void* p = glMapBufferRange(GL_COPY_READ_BUFFER, static_cast<GLintptr>(m.offset),
                                   static_cast<GLsizeiptr>(m.size), GL_MAP_READ_BIT);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        b.mapped = static_cast<const std::uint8_t*>(p);
        b.mapped_size = p ? m.size : 0;
        m.callback(p != nullptr);
    }
    auto now = std::move(done_now);
    done_now.clear();
    for (auto& f : now) f();
}

TextureImpl::~TextureImpl() {
    device->make_current();
    glDeleteTextures(1, &name);
}

TextureViewImpl::~TextureViewImpl() {
    if (own_name) {
        texture->device->make_current();
        glDeleteTextures(1, &name);
    }
}

SamplerImpl::~SamplerImpl() {
    device->make_current();
    glDeleteSamplers(1, &name);
}

BufferImpl::~BufferImpl() {
    device->make_current();
    glDeleteBuffers(1, &name);  // unmaps a mapped buffer
}

ShaderModuleImpl::~ShaderModuleImpl() {
    device->make_current();
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

RenderPipelineImpl::~RenderPipelineImpl() {
    device->make_current();
    glDeleteProgram(program);
}

const BindGroupEntry* BindGroupImpl::find(std::uint32_t binding) const {
    for (const auto& e : entries) {
        if (e.binding == binding) return &e;
    }
    return nullptr;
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

std::string compile_log(GLuint shader) {
    GLint n = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &n);
    std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
    glGetShaderInfoLog(shader, n, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

Result<GLuint> compile(GLenum stage, const std::string& source, const std::string& label) {
    const std::string full = "#version 330 core\n" + source;
    GLuint s = glCreateShader(stage);
    const char* text = full.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = compile_log(s);
        glDeleteShader(s);
        return vlk_platform::err(fmt::format("shader {} does not compile: {}", label, log));
    }
    return s;
}

GLint min_filter(FilterMode min, FilterMode mip) {
    if (min == FilterMode::Nearest) return mip == FilterMode::Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
    return mip == FilterMode::Nearest ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}

GLint wrap(AddressMode m) {
    switch (m) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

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

// ---------------------------------------------------------------------------------------
// Device

const std::string& Device::label() const { return p_->label; }
const Limits& Device::limits() const { return p_->limits; }
const AdapterInfo& Device::adapter_info() const { return p_->info; }
std::uint32_t Device::downlevel_flags() const { return p_->downlevel; }

Queue Device::queue() const {
    Queue q;
    q.p_ = p_;
    return q;
}

namespace {
// The share of the device that objects keep: not the handles' owner, so that dropping every
// handle still finishes the device's work.
std::shared_ptr<DeviceImpl> keep(const std::shared_ptr<DeviceImpl>& handle) { return handle->self.lock(); }
}  // namespace

Result<Texture> Device::create_texture(const TextureDescriptor& desc) const {
    const auto max = p_->limits.max_texture_dimension_2d;
    if (desc.size.width == 0 || desc.size.height == 0 || desc.size.width > max || desc.size.height > max) {
        return vlk_platform::err(fmt::format("texture {} of {} x {} pixels: each side must be 1 to {}", desc.label,
                                             desc.size.width, desc.size.height, max));
    }
    if (desc.size.depth_or_array_layers != 1) return vlk_platform::err("only 2-D textures of one layer are offered");
    if (desc.usage == 0) return vlk_platform::err(fmt::format("texture {} has no usage", desc.label));
    p_->make_current();
    auto t = std::make_shared<TextureImpl>();
    t->device = keep(p_);
    t->desc = desc;
    const GlFormat f = gl_format(desc.format);
    const auto w = static_cast<GLsizei>(desc.size.width), h = static_cast<GLsizei>(desc.size.height);
    glGenTextures(1, &t->name);
    glBindTexture(GL_TEXTURE_2D, t->name);
    if (p_->caps.texture_storage) {
        glTexStorage2D(GL_TEXTURE_2D, 1, f.internal, w, h);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), w, h, 0, f.pixel_format, f.pixel_type, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // A new texture reads as zeros.
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    if (p_->caps.clear_texture) {
        glClearTexImage(t->name, 0, f.pixel_format, f.pixel_type, zero);
    } else {
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(h), 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f.pixel_format, f.pixel_type, zeros.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) return vlk_platform::err(fmt::format("texture {}: the driver refused it", desc.label));
    label_object(p_->caps, GL_TEXTURE, t->name, desc.label);
    Texture out;
    out.p_ = std::move(t);
    return out;
}

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
    p_->make_current();
    auto s = std::make_shared<SamplerImpl>();
    s->device = keep(p_);
    s->desc = desc;
    glGenSamplers(1, &s->name);
    glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER, desc.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER, min_filter(desc.min_filter, desc.mipmap_filter));
    glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, wrap(desc.address_mode_u));
    glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, wrap(desc.address_mode_v));
    glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, desc.lod_min_clamp);
    glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, desc.lod_max_clamp);
    label_object(p_->caps, GL_SAMPLER, s->name, desc.label);
    Sampler out;
    out.p_ = std::move(s);
    return out;
}

Result<Buffer> Device::create_buffer(const BufferDescriptor& desc) const {
    if (desc.size > p_->limits.max_buffer_size) {
        return vlk_platform::err(fmt::format("buffer {} of {} bytes: the device's largest buffer is {} bytes",
                                             desc.label, desc.size, p_->limits.max_buffer_size));
    }
    if ((desc.usage & BufferUsage::MAP_READ) && (desc.usage & ~(BufferUsage::MAP_READ | BufferUsage::COPY_DST))) {
        return vlk_platform::err(fmt::format("buffer {}: a mapped buffer may only be a copy destination", desc.label));
    }
    p_->make_current();
    auto b = std::make_shared<BufferImpl>();
    b->device = keep(p_);
    b->desc = desc;
    glGenBuffers(1, &b->name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    // A new buffer reads as zeros.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(desc.size), 0);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc.size), zeros.data(),
                 (desc.usage & BufferUsage::MAP_READ) ? GL_STREAM_READ : GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return vlk_platform::err(fmt::format("buffer {}: the driver refused it", desc.label));
    label_object(p_->caps, GL_BUFFER, b->name, desc.label);
    Buffer out;
    out.p_ = std::move(b);
    return out;
}

namespace {
// A handle to an object that is only its description.
template <class Handle, class Impl, class Desc>
Handle describe_only(const std::shared_ptr<DeviceImpl>& device, const Desc& desc) {
    auto impl = std::make_shared<Impl>();
    impl->device = keep(device);
    impl->desc = desc;
    Handle out;
    out.p_ = std::move(impl);
    return out;
}
}  // namespace

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
    return describe_only<BindGroupLayout, BindGroupLayoutImpl>(p_, desc);
}

Result<BindGroup> Device::create_bind_group(const BindGroupDescriptor& desc) const {
    if (!desc.layout) return vlk_platform::err(fmt::format("bind group {} has no layout", desc.label));
    auto g = std::make_shared<BindGroupImpl>();
    g->device = keep(p_);
    g->label = desc.label;
    g->layout = desc.layout.p_;
    const auto& wanted = desc.layout.entries();
    if (desc.entries.size() != wanted.size()) {
        return vlk_platform::err(fmt::format("bind group {} binds {} resources; its layout has {}", desc.label,
                                             desc.entries.size(), wanted.size()));
    }
    for (const auto& w : wanted) {
        const auto it = std::find_if(desc.entries.begin(), desc.entries.end(),
                                     [&](const BindGroupEntry& e) { return e.binding == w.binding; });
        if (it == desc.entries.end()) {
            return vlk_platform::err(fmt::format("bind group {} leaves binding {} empty", desc.label, w.binding));
        }
        bool fits = false;
        switch (w.kind) {
            case BindGroupLayoutEntry::Kind::Texture:
                if (const auto* v = std::get_if<TextureView>(&it->resource); v && *v) {
                    fits = (v->texture().usage() & TextureUsage::TEXTURE_BINDING) && v->p_->texture->device.get() == p_.get();
                }
                break;
            case BindGroupLayoutEntry::Kind::Sampler:
                if (const auto* s = std::get_if<Sampler>(&it->resource); s && *s) fits = s->p_->device.get() == p_.get();
                break;
            case BindGroupLayoutEntry::Kind::UniformBuffer:
                if (const auto* b = std::get_if<BufferBinding>(&it->resource); b && b->buffer) {
                    const std::uint64_t size = b->size.value_or(b->buffer.size() - std::min(b->offset, b->buffer.size()));
                    fits = (b->buffer.usage() & BufferUsage::UNIFORM) && b->offset <= b->buffer.size() &&
                           size <= b->buffer.size() - b->offset && b->buffer.p_->device.get() == p_.get();
                }
                break;
        }
        if (!fits) {
            return vlk_platform::err(
                fmt::format("bind group {}: binding {} does not hold what its layout asks for", desc.label, w.binding));
        }
        g->entries.push_back(*it);
    }
    std::sort(g->entries.begin(), g->entries.end(), [](const auto& a, const auto& b) { return a.binding < b.binding; });
    BindGroup out;
    out.p_ = std::move(g);
    return out;
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
    return describe_only<PipelineLayout, PipelineLayoutImpl>(p_, desc);
}

Result<ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
    p_->make_current();
    auto m = std::make_shared<ShaderModuleImpl>();
    m->device = keep(p_);
    m->desc = desc;
    auto vs = compile(GL_VERTEX_SHADER, desc.vertex_glsl, desc.label);
    if (!vs) return std::move(vs).take_error();
    m->vertex = *vs;
    auto fs = compile(GL_FRAGMENT_SHADER, desc.fragment_glsl, desc.label);
    if (!fs) return std::move(fs).take_error();  // the module's destructor deletes the vertex stage
    m->fragment = *fs;
    label_object(p_->caps, GL_SHADER, m->vertex, desc.label);
    label_object(p_->caps, GL_SHADER, m->fragment, desc.label);
    ShaderModule out;
    out.p_ = std::move(m);
    return out;
}

Result<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
    if (!desc.layout || !desc.vertex_module || !desc.fragment_module) {
        return vlk_platform::err(fmt::format("pipeline {} lacks its layout or a shader module", desc.label));
    }
    if (desc.targets.size() != 1) return vlk_platform::err(fmt::format("pipeline {}: one colour target is offered", desc.label));
    if (desc.buffers.size() > p_->limits.max_vertex_buffers) {
        return vlk_platform::err(fmt::format("pipeline {} has too many vertex buffers", desc.label));
    }
    const auto& groups = desc.layout.p_->desc.bind_group_layouts;
    auto has_binding = [&](std::uint32_t group, std::uint32_t binding, BindGroupLayoutEntry::Kind kind) {
        if (group >= groups.size()) return false;
        for (const auto& e : groups[group].entries()) {
            if (e.binding == binding && e.kind == kind) return true;
        }
        return false;
    };
    for (const auto& s : desc.fragment_module.p_->desc.samplers) {
        if (!has_binding(s.group, s.texture_binding, BindGroupLayoutEntry::Kind::Texture) ||
            (s.sampler_binding && !has_binding(s.group, *s.sampler_binding, BindGroupLayoutEntry::Kind::Sampler))) {
            return vlk_platform::err(fmt::format("pipeline {}: {} samples a binding its layout lacks", desc.label, s.name));
        }
    }
    for (const auto* module : {&desc.vertex_module, &desc.fragment_module}) {
        for (const auto& b : module->p_->desc.uniform_blocks) {
            if (!has_binding(b.group, b.binding, BindGroupLayoutEntry::Kind::UniformBuffer)) {
                return vlk_platform::err(
                    fmt::format("pipeline {}: {} reads a binding its layout lacks", desc.label, b.name));
            }
        }
    }
    p_->make_current();
    auto pl = std::make_shared<RenderPipelineImpl>();
    pl->device = keep(p_);
    pl->label = desc.label;
    pl->layout = desc.layout.p_;
    pl->buffers = desc.buffers;
    pl->target = desc.targets[0];
    pl->topology = desc.topology;
    pl->units = desc.fragment_module.p_->desc.samplers;
    pl->blocks = desc.vertex_module.p_->desc.uniform_blocks;
    for (const auto& b : desc.fragment_module.p_->desc.uniform_blocks) {
        if (std::none_of(pl->blocks.begin(), pl->blocks.end(), [&](const auto& x) { return x.name == b.name; })) {
            pl->blocks.push_back(b);
        }
    }

    // The stages' entry points are called from main; the vertex stage's y is turned over so
    // that clip-space y = +1 lands on the first row of the target.
    auto vmain = compile(GL_VERTEX_SHADER,
                         fmt::format("void {0}();\nvoid main() {{ {0}(); gl_Position.y = -gl_Position.y; }}\n",
                                     desc.vertex_entry),
                         desc.label);
    if (!vmain) return std::move(vmain).take_error();
    auto fmain = compile(GL_FRAGMENT_SHADER, fmt::format("void {0}();\nvoid main() {{ {0}(); }}\n", desc.fragment_entry),
                         desc.label);
    if (!fmain) {
        glDeleteShader(*vmain);
        return std::move(fmain).take_error();
    }
    pl->program = glCreateProgram();
    glAttachShader(pl->program, desc.vertex_module.p_->vertex);
    glAttachShader(pl->program, *vmain);
    glAttachShader(pl->program, desc.fragment_module.p_->fragment);
    glAttachShader(pl->program, *fmain);
    glLinkProgram(pl->program);
    glDetachShader(pl->program, desc.vertex_module.p_->vertex);
    glDetachShader(pl->program, desc.fragment_module.p_->fragment);
    glDeleteShader(*vmain);
    glDeleteShader(*fmain);
    GLint ok = 0;
    glGetProgramiv(pl->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetProgramiv(pl->program, GL_INFO_LOG_LENGTH, &n);
        std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
        glGetProgramInfoLog(pl->program, n, nullptr, log.data());
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
        return vlk_platform::err(fmt::format("pipeline {} does not link: {}", desc.label, log));
    }
    glUseProgram(pl->program);
    for (std::size_t i = 0; i < pl->units.size(); ++i) {
        const GLint at = glGetUniformLocation(pl->program, pl->units[i].name.c_str());
        if (at >= 0) glUniform1i(at, static_cast<GLint>(i));
    }
    for (std::size_t i = 0; i < pl->blocks.size(); ++i) {
        const GLuint at = glGetUniformBlockIndex(pl->program, pl->blocks[i].name.c_str());
        if (at != GL_INVALID_INDEX) glUniformBlockBinding(pl->program, at, static_cast<GLuint>(i));
    }
    glUseProgram(0);
    label_object(p_->caps, GL_PROGRAM, pl->program, desc.label);
    RenderPipeline out;
    out.p_ = std::move(pl);
    return out;
}

CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& desc) const {
    return CommandEncoder(desc.label);
}

bool Device::poll(Maintain maintain) const {
    p_->retire(maintain == Maintain::Wait);
    return p_->in_flight.empty();
}

// ---------------------------------------------------------------------------------------
// Queue

Result<void> Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const {
    if (!buffer || buffer.p_->device.get() != p_.get()) return vlk_platform::err("buffer write: the buffer is not of this device");
    const auto& b = *buffer.p_;
    if (!(b.desc.usage & BufferUsage::COPY_DST)) {
        return vlk_platform::err(fmt::format("buffer write: {} is not a copy destination", b.desc.label));
    }
    if (offset % COPY_BUFFER_ALIGNMENT || data.size() % COPY_BUFFER_ALIGNMENT) {
        return vlk_platform::err(fmt::format("buffer write to {}: offset {} and size {} must be multiples of 4",
                                             b.desc.label, offset, data.size()));
    }
    if (offset > b.desc.size || data.size() > b.desc.size - offset) {
        return vlk_platform::err(fmt::format("buffer write of {} bytes at {} runs past the end of {} ({} bytes)",
                                             data.size(), offset, b.desc.label, b.desc.size));
    }
    if (b.mapped || b.map_pending) return vlk_platform::err(fmt::format("buffer write: {} is mapped", b.desc.label));
    if (data.empty()) return {};
    p_->make_current();
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return {};
}

Result<void> Queue::write_texture(const Texture& texture, Origin3d origin, std::span<const std::uint8_t> data,
                                  const ImageDataLayout& layout, Extent3d size) const {
    if (!texture || texture.p_->device.get() != p_.get()) return vlk_platform::err("texture write: the texture is not of this device");
    const auto& t = *texture.p_;
    const std::string& name = t.desc.label;
    if (!(t.desc.usage & TextureUsage::COPY_DST)) {
        return vlk_platform::err(fmt::format("texture write: {} is not a copy destination", name));
    }
    if (size.depth_or_array_layers != 1 || origin.z != 0) return vlk_platform::err("texture write: one layer only");
    const std::uint64_t x = origin.x, y = origin.y, w = size.width, h = size.height;
    if (x + w > t.desc.size.width || y + h > t.desc.size.height) {
        return vlk_platform::err(fmt::format("texture write of {} x {} at ({}, {}) lies outside {} ({} x {})", w, h, x,
                                             y, name, t.desc.size.width, t.desc.size.height));
    }
    if (w == 0 || h == 0) return {};
    const std::uint64_t row = 4 * w;
    if (!layout.bytes_per_row && h > 1) {
        return vlk_platform::err(fmt::format("texture write to {}: several rows need their bytes per row", name));
    }
    const std::uint64_t stride = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(std::min<std::uint64_t>(row, UINT32_MAX)));
    if (stride < row) {
        return vlk_platform::err(fmt::format("texture write to {}: {} bytes per row hold fewer than {} pixels", name,
                                             stride, w));
    }
    if (layout.rows_per_image && *layout.rows_per_image < h) {
        return vlk_platform::err(fmt::format("texture write to {}: {} rows per image are fewer than {}", name,
                                             *layout.rows_per_image, h));
    }
    const std::uint64_t needed = layout.offset + stride * (h - 1) + row;
    if (layout.offset > data.size() || needed > data.size()) {
        return vlk_platform::err(fmt::format("texture write to {} needs {} bytes; {} given", name, needed, data.size()));
    }
    p_->make_current();
    const GlFormat f = gl_format(t.desc.format);
    glBindTexture(GL_TEXTURE_2D, t.name);
    const std::uint8_t* start = data.data() + layout.offset;
    if (stride % 4 == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                        static_cast<GLsizei>(h), f.pixel_format, f.pixel_type, start);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(row * h));
        for (std::uint64_t r = 0; r < h; ++r) std::memcpy(packed.data() + r * row, start + r * stride, row);
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                        static_cast<GLsizei>(h), f.pixel_format, f.pixel_type, packed.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return {};
}

void Queue::on_submitted_work_done(std::function<void()> callback) const {
    if (p_->in_flight.empty()) {
        p_->done_now.push_back(std::move(callback));
    } else {
        p_->in_flight.back().done.push_back(std::move(callback));
    }
}

// ---------------------------------------------------------------------------------------
// Handles

const std::string& Texture::label() const { return p_->desc.label; }
std::uint32_t Texture::width() const { return p_->desc.size.width; }
std::uint32_t Texture::height() const { return p_->desc.size.height; }
TextureFormat Texture::format() const { return p_->desc.format; }
std::uint32_t Texture::usage() const { return p_->desc.usage; }
Extent3d Texture::size() const { return p_->desc.size; }

Result<TextureView> Texture::create_view(const TextureViewDescriptor& desc) const {
    auto v = std::make_shared<TextureViewImpl>();
    v->texture = p_;
    v->label = desc.label;
    v->format = desc.format.value_or(p_->desc.format);
    v->name = p_->name;
    if (v->format != p_->desc.format) {
        if (remove_srgb_suffix(v->format) != remove_srgb_suffix(p_->desc.format)) {
            return vlk_platform::err(fmt::format("texture {} of format {} cannot be viewed as {}", p_->desc.label,
                                                 format_name(p_->desc.format), format_name(v->format)));
        }
        const auto& dev = *p_->device;
        if (!dev.caps.texture_view) {
            return vlk_platform::err(fmt::format("texture {}: views in another format need texture views, which this "
                                                 "driver lacks",
                                                 p_->desc.label));
        }
        dev.make_current();
        glGenTextures(1, &v->name);
        glTextureView(v->name, GL_TEXTURE_2D, p_->name, gl_format(v->format).internal, 0, 1, 0, 1);
        v->own_name = true;
        if (glGetError() != GL_NO_ERROR) return vlk_platform::err(fmt::format("texture {}: the driver refused the view", p_->desc.label));
        label_object(dev.caps, GL_TEXTURE, v->name, desc.label);
    }
    TextureView out;
    out.p_ = std::move(v);
    return out;
}

const std::string& TextureView::label() const { return p_->label; }
TextureFormat TextureView::format() const { return p_->format; }
Texture TextureView::texture() const {
    Texture t;
    t.p_ = p_->texture;
    return t;
}

const std::string& Sampler::label() const { return p_->desc.label; }
FilterMode Sampler::mag_filter() const { return p_->desc.mag_filter; }
FilterMode Sampler::min_filter() const { return p_->desc.min_filter; }

const std::string& Buffer::label() const { return p_->desc.label; }
std::uint64_t Buffer::size() const { return p_->desc.size; }
std::uint32_t Buffer::usage() const { return p_->desc.usage; }

void Buffer::map_async(MapMode, std::uint64_t offset, std::uint64_t size, std::function<void(bool)> callback) const {
    auto& b = *p_;
    auto& dev = *b.device;
    const bool ok = (b.desc.usage & BufferUsage::MAP_READ) && !b.mapped && !b.map_pending && offset <= b.desc.size &&
                    size <= b.desc.size - offset && offset % 8 == 0 && size % 4 == 0;
    if (!ok) {
        dev.done_now.push_back([cb = std::move(callback)] { cb(false); });
        return;
    }
    b.map_pending = true;
    dev.maps.push_back(PendingMap{p_, offset, size, dev.submitted, std::move(callback)});
}

std::span<const std::uint8_t> Buffer::mapped_range() const {
    if (!p_->mapped) return {};
    return {p_->mapped, static_cast<std::size_t>(p_->mapped_size)};
}

void Buffer::unmap() const {
    auto& b = *p_;
    if (!b.mapped) return;
    b.device->make_current();
    glBindBuffer(GL_COPY_READ_BUFFER, b.name);
    glUnmapBuffer(GL_COPY_READ_BUFFER);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    b.mapped = nullptr;
    b.mapped_size = 0;
}

bool Buffer::is_mapped() const { return p_->mapped != nullptr; }

const std::string& BindGroupLayout::label() const { return p_->desc.label; }
const std::vector<BindGroupLayoutEntry>& BindGroupLayout::entries() const { return p_->desc.entries; }
const std::string& BindGroup::label() const { return p_->label; }
const std::string& PipelineLayout::label() const { return p_->desc.label; }
const std::string& ShaderModule::label() const { return p_->desc.label; }
const std::string& RenderPipeline::label() const { return p_->label; }

}  // namespace vlk_graphics::gpu
