// The objects a device makes (textures and their views, samplers, buffers, bind groups,
// shader modules, pipelines) and what their handles tell of them. Every GL object is
// labelled when made and deleted with its device's context current.

#include <fmt/format.h>

#include <algorithm>

#include "internal.hpp"

namespace vlk_graphics::gpu {
namespace detail {

// The length is passed explicitly and capped: a 300-byte label is cut to its first 255 bytes.
// OpenGL wants a label shorter than GL_MAX_LABEL_LENGTH, which is at least 256, so 255 fits
// wherever labels exist. Without driver support, or with an empty label, nothing is called.
void label_object(const GlCaps& caps, GLenum kind, GLuint name, const std::string& label) {
    if (caps.debug_labels && !label.empty()) {
        glObjectLabel(kind, name, static_cast<GLsizei>(std::min<std::size_t>(label.size(), 255)), label.data());
    }
}

// Rgba and Bgra formats share one internal format and differ only in the byte order of client
// pixels; the Srgb forms differ only in the internal format. Each format takes 4 bytes a pixel,
// which the zero fill in create_texture counts on.
GlFormat gl_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
    // Reached only by a value that is none of the enumerators; it is then treated as Rgba8Unorm.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The context is made current first because GL deletes names in whichever context is current, and
// destroyed last because the deletions above need it. Textures, buffers and the other objects hold
// shares of the device, so this runs only after the last of those shares is gone.
DeviceImpl::~DeviceImpl() {
    make_current();
    for (auto& s : in_flight) glDeleteSync(s.fence);
    in_flight.clear();
    if (vao) glDeleteVertexArrays(1, &vao);
    if (draw_fbo) glDeleteFramebuffers(1, &draw_fbo);
    if (read_fbo) glDeleteFramebuffers(1, &read_fbo);
    context.destroy();
}

TextureImpl::~TextureImpl() {
    // The device member is released only after this body has run, so the device and its context
    // still exist here even when this texture held the last share. The same holds for the other
    // destructors below.
    device->make_current();
    glDeleteTextures(1, &name);
}

TextureViewImpl::~TextureViewImpl() {
    // A view in the texture's own format borrows the texture's name. Deleting it here would take
    // the texture away from its handle and its other views, so only a name made by glTextureView
    // is deleted.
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
    // GL ignores the name 0, so a module whose vertex or fragment stage failed to compile can be
    // destroyed like any other.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

RenderPipelineImpl::~RenderPipelineImpl() {
    device->make_current();
    // The program is still 0 when create_render_pipeline gives up before glCreateProgram, and
    // deleting 0 does nothing.
    glDeleteProgram(program);
}

// The pointer leads into the group's own vector, so it is good only while the group lives and its
// entries stay unchanged. A binding the group does not hold gives nullptr.
const BindGroupEntry* BindGroupImpl::find(std::uint32_t binding) const {
    for (const auto& e : entries) {
        if (e.binding == binding) return &e;
    }
    return nullptr;
}

namespace {

std::string compile_log(GLuint shader) {
    GLint n = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &n);
    // GL counts the closing null in the log length and reports 0 when there is no log. With n = 0
    // the string starts as one null character, GL writes nothing, and the trimming below leaves an
    // empty string.
    std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
    glGetShaderInfoLog(shader, n, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

// Gives back a shader that the caller must delete, or an error carrying the driver's log, in which
// case the shader is already deleted.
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

// GL folds the two filters into one value: Linear with a Nearest mip filter gives
// GL_LINEAR_MIPMAP_NEAREST. The result is always a mipmapped mode, which a one-level texture
// supports only because create_texture sets its highest level to 0.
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

}  // namespace
}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------
// Device

const std::string& Device::label() const { return p_->label; }
// These getters follow p_ without a check, so they must not be called on an empty handle. The
// references they return last as long as the device does.
const Limits& Device::limits() const { return p_->limits; }
const AdapterInfo& Device::adapter_info() const { return p_->info; }
std::uint32_t Device::downlevel_flags() const { return p_->downlevel; }

// The queue copies the handle's own pointer rather than the share from keep(), so it counts as a
// handle and holds off the finishing of the device's work just as a Device does.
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
    // The limit itself is allowed: with a maximum of 4096, a side of 4096 passes, while 0 and 4097
    // are refused. All these checks come before any GL call, so a refusal leaves nothing to undo.
    if (desc.size.width == 0 || desc.size.height == 0 || desc.size.width > max || desc.size.height > max) {
        return vlk_platform::err(fmt::format("texture {} of {} x {} pixels: each side must be 1 to {}", desc.label,
                                             desc.size.width, desc.size.height, max));
    }
    if (desc.size.depth_or_array_layers != 1) return vlk_platform::err("only 2-D textures of one layer are offered");
    if (desc.usage == 0) return vlk_platform::err(fmt::format("texture {} has no usage", desc.label));
    p_->make_current();
    auto t = std::make_shared<TextureImpl>();
    // Set before anything can return early, because the destructor of TextureImpl goes through
    // device to make the context current.
    t->device = keep(p_);
    t->desc = desc;
    const GlFormat f = gl_format(desc.format);
    const auto w = static_cast<GLsizei>(desc.size.width), h = static_cast<GLsizei>(desc.size.height);
    glGenTextures(1, &t->name);
    glBindTexture(GL_TEXTURE_2D, t->name);
    if (p_->caps.texture_storage) {
        // This gives the texture immutable storage, which glTextureView demands of its source when
        // create_view makes a view in another format.
        glTexStorage2D(GL_TEXTURE_2D, 1, f.internal, w, h);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), w, h, 0, f.pixel_format, f.pixel_type, nullptr);
    }
    // GL's default highest level is 1000. With level 0 alone defined by glTexImage2D, the
    // mipmapped filters that min_filter picks would find the texture incomplete and not sample it
    // properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // A new texture reads as zeros.
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    if (p_->caps.clear_texture) {
        glClearTexImage(t->name, 0, f.pixel_format, f.pixel_type, zero);
    } else {
        // The fallback uploads a whole image of zeros: 256 x 128 pixels take 131072 bytes of host
        // memory for the moment. Rows are multiples of 4 bytes, so GL's default unpack alignment
        // adds no padding.
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(h), 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f.pixel_format, f.pixel_type, zeros.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // One check covers both the allocation and the clearing, since GL keeps an error until it is
    // asked for. On refusal t goes out of scope and its destructor deletes the name.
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
    // Magnification never uses mip levels, so it takes a plain filter, unlike the minification
    // filter below. A sampler bound to a texture unit overrides the filter and wrap settings of
    // the texture there.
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
    // Masking out the two allowed bits leaves whatever else was asked for: MAP_READ with COPY_DST
    // leaves 0 and passes, while MAP_READ with UNIFORM leaves the UNIFORM bit and is refused.
    if ((desc.usage & BufferUsage::MAP_READ) && (desc.usage & ~(BufferUsage::MAP_READ | BufferUsage::COPY_DST))) {
        return vlk_platform::err(fmt::format("buffer {}: a mapped buffer may only be a copy destination", desc.label));
    }
    p_->make_current();
    auto b = std::make_shared<BufferImpl>();
    b->device = keep(p_);
    b->desc = desc;
    glGenBuffers(1, &b->name);
    // The copy target is used only to reach the buffer; binding here does not disturb the vertex
    // array's index buffer or the uniform bindings that draws use.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    // A new buffer reads as zeros.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(desc.size), 0);
    // The zeros take as much host memory as the buffer itself until the function returns. The last
    // argument only hints at how the buffer will be used and does not restrict it.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc.size), zeros.data(),
                 (desc.usage & BufferUsage::MAP_READ) ? GL_STREAM_READ : GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // As with textures, a refusal drops the last share of b, whose destructor deletes the name.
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
    // No GL object is made, so the context need not be current and nothing can be refused. Impl
    // must have the members device and desc, and Handle must let this function set p_.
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

// Checks each entry against the layout without calling GL. What passes here has the right kind,
// usage and device, so the group can be bound by its layout's kinds alone.
Result<BindGroup> Device::create_bind_group(const BindGroupDescriptor& desc) const {
    if (!desc.layout) return vlk_platform::err(fmt::format("bind group {} has no layout", desc.label));
    auto g = std::make_shared<BindGroupImpl>();
    g->device = keep(p_);
    g->label = desc.label;
    g->layout = desc.layout.p_;
    const auto& wanted = desc.layout.entries();
    // Equal counts and the search below work together. For a layout with bindings 0 and 1, entries
    // 0, 1 and 2 fail here, while entries 0 and 0 pass here but fail below because binding 1 is
    // empty.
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
        // Stays false when the entry holds another kind of resource than the layout names, or an
        // empty handle. Devices are compared by raw pointer because handles and objects hold
        // shared pointers with different owners.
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
                    // Without a size the binding runs to the end of the buffer: offset 64 in 256
                    // bytes gives 192. The min keeps the unsigned subtraction from wrapping:
                    // offset 300 gives 0 here and is then refused by the offset test.
                    const std::uint64_t size = b->size.value_or(b->buffer.size() - std::min(b->offset, b->buffer.size()));
                    // The offset is tested first so that the subtraction after it cannot wrap, and
                    // subtracting avoids the overflow that offset + size could have. In a buffer
                    // of 256 bytes, offset 64 with size 200 fails, as only 192 bytes remain.
                    fits = (b->buffer.usage() & BufferUsage::UNIFORM) && b->offset <= b->buffer.size() &&
                           size <= b->buffer.size() - b->offset && b->buffer.p_->device.get() == p_.get();
                }
                break;
        }
        if (!fits) {
            return vlk_platform::err(
                fmt::format("bind group {}: binding {} does not hold what its layout asks for", desc.label, w.binding));
        }
        // The copied entry holds the resource's handle, so the group keeps its textures, samplers
        // and buffers alive after the caller drops them.
        g->entries.push_back(*it);
    }
    // Entries were gathered in the layout's order, which need not be ascending: a layout listing
    // 2, 0, 1 ends as 0, 1, 2.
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
    // Stored at once so that the module owns the shader before the fragment stage can fail.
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

// First holds what the shaders declare against the layout, then links the modules with small
// generated main functions, and last fixes texture units and uniform binding points in the
// program. Position i in units and blocks is the number the program uses, so neither list may be
// reordered afterwards.
Result<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
    if (!desc.layout || !desc.vertex_module || !desc.fragment_module) {
        return vlk_platform::err(fmt::format("pipeline {} lacks its layout or a shader module", desc.label));
    }
    if (desc.targets.size() != 1) return vlk_platform::err(fmt::format("pipeline {}: one colour target is offered", desc.label));
    if (desc.buffers.size() > p_->limits.max_vertex_buffers) {
        return vlk_platform::err(fmt::format("pipeline {} has too many vertex buffers", desc.label));
    }
    const auto& groups = desc.layout.p_->desc.bind_group_layouts;
    // The kind must match as well as the number, so a sampler at a binding where a texture is
    // wanted counts as lacking. A group number past the end of the layout is also lacking, not an
    // error of its own.
    auto has_binding = [&](std::uint32_t group, std::uint32_t binding, BindGroupLayoutEntry::Kind kind) {
        if (group >= groups.size()) return false;
        for (const auto& e : groups[group].entries()) {
            if (e.binding == binding && e.kind == kind) return true;
        }
        return false;
    };
    // Only the fragment module's samplers are looked at, and only they are given texture units
    // below. One without a sampler binding needs just its texture in the layout.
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
    // Blocks are merged by name because a block used by both stages is one block in the linked
    // program and needs one binding point. Vertex blocks A, B and fragment blocks B, C give A, B,
    // C, with B at point 1 and its group and binding taken from the vertex module.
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
    // Doubled braces are fmt's way to write one brace, so an entry named fs_main gives a main that
    // declares and calls fs_main. The name goes into the source unchanged and must be a valid GLSL
    // function name without parameters.
    auto fmain = compile(GL_FRAGMENT_SHADER, fmt::format("void {0}();\nvoid main() {{ {0}(); }}\n", desc.fragment_entry),
                         desc.label);
    if (!fmain) {
        // The vertex wrapper is a bare GL name that nothing owns yet, so it must be deleted by
        // hand on this path.
        glDeleteShader(*vmain);
        return std::move(fmain).take_error();
    }
    pl->program = glCreateProgram();
    // GL lets several shaders of one stage join a program, and linking ties each wrapper's
    // declaration to the module's definition. An entry point the module lacks therefore shows up
    // as a link error, not a compile error.
    glAttachShader(pl->program, desc.vertex_module.p_->vertex);
    glAttachShader(pl->program, *vmain);
    glAttachShader(pl->program, desc.fragment_module.p_->fragment);
    glAttachShader(pl->program, *fmain);
    glLinkProgram(pl->program);
    // The modules' shaders are detached because the modules own them and may serve other
    // pipelines; left attached, they would outlive their module until this program went. The
    // wrappers are only marked for deletion and go with the program. All this precedes the status
    // check so that a failed link cleans up too.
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
    // glUniform1i writes to the program in use, so it must be bound for this loop. The values stay
    // with the program, and later draws need not set them again.
    glUseProgram(pl->program);
    for (std::size_t i = 0; i < pl->units.size(); ++i) {
        const GLint at = glGetUniformLocation(pl->program, pl->units[i].name.c_str());
        // The location is -1 when the linker dropped an unused sampler. Its unit number stays
        // taken, so the sampler at position 2 still reads unit 2 when the one at position 1 is
        // gone.
        if (at >= 0) glUniform1i(at, static_cast<GLint>(i));
    }
    for (std::size_t i = 0; i < pl->blocks.size(); ++i) {
        const GLuint at = glGetUniformBlockIndex(pl->program, pl->blocks[i].name.c_str());
        // Program and block are named in the call, so this does not depend on the program in use.
        // A block the linker dropped is passed over, and the later ones keep their positions as
        // binding points.
        if (at != GL_INVALID_INDEX) glUniformBlockBinding(pl->program, at, static_cast<GLuint>(i));
    }
    glUseProgram(0);
    label_object(p_->caps, GL_PROGRAM, pl->program, desc.label);
    RenderPipeline out;
    out.p_ = std::move(pl);
    return out;
}

// The encoder receives only the label, neither the device nor any GL state, so the context need
// not be current.
CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& desc) const {
    return CommandEncoder(desc.label);
}

// ---------------------------------------------------------------------------------------
// Handles

const std::string& Texture::label() const { return p_->desc.label; }
std::uint32_t Texture::width() const { return p_->desc.size.width; }
std::uint32_t Texture::height() const { return p_->desc.size.height; }
TextureFormat Texture::format() const { return p_->desc.format; }
std::uint32_t Texture::usage() const { return p_->desc.usage; }
Extent3d Texture::size() const { return p_->desc.size; }

// A view in the texture's own format costs no GL call and shares the texture's name. Another
// format gets a GL name of its own over the same storage. Both hold a share of the texture, so its
// storage outlasts the view.
Result<TextureView> Texture::create_view(const TextureViewDescriptor& desc) const {
    auto v = std::make_shared<TextureViewImpl>();
    v->texture = p_;
    v->label = desc.label;
    v->format = desc.format.value_or(p_->desc.format);
    v->name = p_->name;
    if (v->format != p_->desc.format) {
        // The two formats must be equal once remove_srgb_suffix has been applied to both; this is
        // tested before the driver's abilities, so an unfit format gets the same error on every
        // driver.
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
        // glTextureView needs a name that has been generated but never bound. It replaces the
        // borrowed name in v, and the view covers one level and one layer, all that these textures
        // have.
        glGenTextures(1, &v->name);
        glTextureView(v->name, GL_TEXTURE_2D, p_->name, gl_format(v->format).internal, 0, 1, 0, 1);
        // Set before the error check so that, if the driver refuses, the view's destructor deletes
        // the new name.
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
// The new handle shares the same TextureImpl, so it stays usable after the view itself is dropped.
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

const std::string& BindGroupLayout::label() const { return p_->desc.label; }
// The reference points into the layout's stored descriptor and must not outlive the last share of
// that layout.
const std::vector<BindGroupLayoutEntry>& BindGroupLayout::entries() const { return p_->desc.entries; }
const std::string& BindGroup::label() const { return p_->label; }
const std::string& PipelineLayout::label() const { return p_->desc.label; }
const std::string& ShaderModule::label() const { return p_->desc.label; }
const std::string& RenderPipeline::label() const { return p_->label; }

}  // namespace vlk_graphics::gpu
