// Command encoders and render passes record and check; the queue's submit runs the record on
// the driver and fences it.

#include <fmt/format.h>

#include <algorithm>

#include "internal.hpp"

namespace vlk_graphics::gpu {

using namespace detail;

// ---------------------------------------------------------------------------------------
// Recording

void CommandEncoder::record(Command c) {
    if (!error_) buffer_.commands_.push_back(std::move(c));
}

void CommandEncoder::fail(std::string message) {
    if (!error_) error_ = std::move(message);
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
    const auto& view = desc.color.view;
    std::uint32_t w = 0, h = 0;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    if (pass_open_) {
        fail("a render pass began while another is open");
    } else if (!view) {
        fail(fmt::format("render pass {} has no target", desc.label));
    } else {
        const Texture t = view.texture();
        w = t.width();
        h = t.height();
        format = view.format();
        if (!(t.usage() & TextureUsage::RENDER_ATTACHMENT)) {
            fail(fmt::format("render pass {}: {} is not a render attachment", desc.label, t.label()));
        }
    }
    pass_open_ = true;
    record(cmd::BeginRenderPass{desc.label, desc.color});
    return RenderPass(this, w, h, format);
}

void CommandEncoder::copy_texture_to_buffer(const Texture& texture, Origin3d origin, const Buffer& buffer,
                                            const ImageDataLayout& layout, Extent3d size) {
    if (pass_open_) return fail("a copy is recorded while a render pass is open");
    if (!texture || !buffer) return fail("a copy lacks its texture or its buffer");
    if (!(texture.usage() & TextureUsage::COPY_SRC)) {
        return fail(fmt::format("copy: {} is not a copy source", texture.label()));
    }
    if (!(buffer.usage() & BufferUsage::COPY_DST)) {
        return fail(fmt::format("copy: {} is not a copy destination", buffer.label()));
    }
    const std::uint64_t x = origin.x, y = origin.y, w = size.width, h = size.height;
    if (size.depth_or_array_layers != 1 || origin.z != 0) return fail("copy: one layer only");
    if (x + w > texture.width() || y + h > texture.height()) {
        return fail(fmt::format("copy of {} x {} at ({}, {}) lies outside {} ({} x {})", w, h, x, y, texture.label(),
                                texture.width(), texture.height()));
    }
    const std::uint64_t row = 4 * w;
    const std::uint64_t stride = layout.bytes_per_row.value_or(0);
    if (!layout.bytes_per_row || stride % COPY_BYTES_PER_ROW_ALIGNMENT != 0 || stride < row) {
        return fail(fmt::format("copy into {}: bytes per row must be a multiple of {} holding {} bytes",
                                buffer.label(), COPY_BYTES_PER_ROW_ALIGNMENT, row));
    }
    if (layout.offset % 4 != 0) return fail(fmt::format("copy into {}: the offset must be a multiple of 4", buffer.label()));
    const std::uint64_t needed = h == 0 ? layout.offset : layout.offset + stride * (h - 1) + row;
    if (needed > buffer.size()) {
        return fail(fmt::format("copy into {} needs {} bytes; it has {}", buffer.label(), needed, buffer.size()));
    }
    record(cmd::CopyTextureToBuffer{texture, origin, buffer, layout, size});
}

Result<CommandBuffer> CommandEncoder::finish() {
    if (pass_open_) fail("the encoder finished with a render pass open");
    if (error_) return vlk_platform::err(*error_);
    return std::move(buffer_);
}

RenderPass::RenderPass(RenderPass&& other) noexcept
    : enc_(other.enc_),
      width_(other.width_),
      height_(other.height_),
      view_format_(other.view_format_),
      pipeline_(std::move(other.pipeline_)),
      groups_(std::move(other.groups_)),
      vertex_bytes_(other.vertex_bytes_),
      ended_(other.ended_) {
    other.ended_ = true;
}

RenderPass::~RenderPass() { end(); }

void RenderPass::fail(std::string message) { enc_->fail(std::move(message)); }

void RenderPass::end() {
    if (ended_) return;
    ended_ = true;
    enc_->record(cmd::EndRenderPass{});
    enc_->pass_open_ = false;
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (ended_) return fail("a command after the render pass ended");
    if (!pipeline) return fail("set_pipeline without a pipeline");
    if (pipeline.p_->target.format != view_format_) {
        return fail(fmt::format("set_pipeline {}: it draws {}, the target is {}", pipeline.label(),
                                format_name(pipeline.p_->target.format), format_name(view_format_)));
    }
    pipeline_ = pipeline;
    enc_->record(cmd::SetPipeline{pipeline});
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    if (ended_) return fail("a command after the render pass ended");
    if (index >= groups_.size() || !group) return fail(fmt::format("set_bind_group {}: no such group", index));
    groups_[index] = group;
    enc_->record(cmd::SetBindGroup{index, group});
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
    if (ended_) return fail("a command after the render pass ended");
    if (slot >= vertex_bytes_.size() || !buffer) return fail(fmt::format("set_vertex_buffer {}: no such slot", slot));
    if (!(buffer.usage() & BufferUsage::VERTEX)) return fail(fmt::format("{} is not a vertex buffer", buffer.label()));
    if (offset > buffer.size()) return fail(fmt::format("vertex buffer {}: offset {} past its end", buffer.label(), offset));
    const std::uint64_t bytes = size.value_or(buffer.size() - offset);
    if (bytes > buffer.size() - offset) {
        return fail(fmt::format("vertex buffer {}: {} bytes at {} run past its end", buffer.label(), bytes, offset));
    }
    vertex_bytes_[slot] = bytes;
    enc_->record(cmd::SetVertexBuffer{slot, buffer, offset, bytes});
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    if (ended_) return fail("a command after the render pass ended");
    if (std::uint64_t{x} + width > width_ || std::uint64_t{y} + height > height_) {
        return fail(fmt::format("scissor ({}, {}, {}, {}) reaches outside the {} x {} target", x, y, width, height,
                                width_, height_));
    }
    enc_->record(cmd::SetScissorRect{x, y, width, height});
}

void RenderPass::set_viewport(float x, float y, float width, float height) {
    if (ended_) return fail("a command after the render pass ended");
    if (!(width >= 0 && height >= 0 && x >= 0 && y >= 0 && x + width <= static_cast<float>(width_) &&
          y + height <= static_cast<float>(height_))) {
        return fail(fmt::format("viewport ({}, {}, {}, {}) reaches outside the {} x {} target", x, y, width, height,
                                width_, height_));
    }
    enc_->record(cmd::SetViewport{x, y, width, height});
}

void RenderPass::insert_debug_marker(const std::string& label) {
    if (ended_) return fail("a command after the render pass ended");
    enc_->record(cmd::InsertDebugMarker{label});
}

void RenderPass::draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t first_instance,
                      std::uint32_t instance_count) {
    if (ended_) return fail("a command after the render pass ended");
    if (!pipeline_) return fail("draw without a pipeline");
    const auto& pl = *pipeline_.p_;
    const auto& layouts = pl.layout->desc.bind_group_layouts;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (!groups_[i]) return fail(fmt::format("draw with {}: bind group {} is not set", pl.label, i));
        const auto& have = groups_[i].p_->layout;
        if (have != layouts[i].p_ && have->desc.entries.size() != layouts[i].entries().size()) {
            return fail(fmt::format("draw with {}: bind group {} has another layout", pl.label, i));
        }
    }
    for (std::size_t slot = 0; slot < pl.buffers.size(); ++slot) {
        const auto& b = pl.buffers[slot];
        if (!vertex_bytes_[slot]) return fail(fmt::format("draw with {}: vertex buffer {} is not set", pl.label, slot));
        const std::uint64_t count = b.step_mode == VertexStepMode::Vertex
                                        ? std::uint64_t{first_vertex} + vertex_count
                                        : std::uint64_t{first_instance} + instance_count;
        if (count > 0 && b.array_stride * count > *vertex_bytes_[slot]) {
            return fail(fmt::format("draw {} {} with {}: vertex buffer {} holds {} bytes, the draw reads {}",
                                    first_vertex, vertex_count, pl.label, slot, *vertex_bytes_[slot],
                                    b.array_stride * count));
        }
    }
    enc_->record(cmd::Draw{first_vertex, vertex_count, first_instance, instance_count});
}

// ---------------------------------------------------------------------------------------
// Running a record

namespace {

GLenum gl_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::Src: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return GL_DST_COLOR;
        case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum gl_op(BlendOperation o) {
    switch (o) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLint components(VertexFormat f) {
    switch (f) {
        case VertexFormat::Float32: return 1;
        case VertexFormat::Float32x2: return 2;
        case VertexFormat::Float32x3: return 3;
        case VertexFormat::Float32x4: return 4;
    }
    return 4;
}

// The driver state a record leaves behind, so that only changes reach the driver.
struct Replay {
    DeviceImpl& dev;
    std::uint32_t width = 0, height = 0;
    const RenderPipelineImpl* pipeline = nullptr;
    std::array<const BindGroupImpl*, 4> groups{};
    std::array<std::pair<const BufferImpl*, std::uint64_t>, 8> vertex{};
    bool attributes_dirty = true;
    bool groups_dirty = true;
    std::uint32_t enabled_attributes = 0;

    void begin(const cmd::BeginRenderPass& c) {
        const auto& v = *c.color.view.p_;
        width = v.texture->desc.size.width;
        height = v.texture->desc.size.height;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.draw_fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, v.name, 0);
        if (dev.caps.debug_labels && !c.label.empty()) {
            glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(c.label.size()), c.label.data());
        }
        // sRGB targets encode on write and blend in linear light; views in a linear format
        // write the bytes as they are.
        glEnable(GL_FRAMEBUFFER_SRGB);
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glDisable(GL_SCISSOR_TEST);
        if (c.color.load == LoadOp::Clear) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const GLfloat value[4] = {static_cast<GLfloat>(c.color.clear_value.r), static_cast<GLfloat>(c.color.clear_value.g),
                                      static_cast<GLfloat>(c.color.clear_value.b), static_cast<GLfloat>(c.color.clear_value.a)};
            glClearBufferfv(GL_COLOR, 0, value);
        }
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        pipeline = nullptr;
        groups = {};
        vertex = {};
        attributes_dirty = groups_dirty = true;
    }

    void end(const std::string& label) {
        glDisable(GL_SCISSOR_TEST);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (dev.caps.debug_labels && !label.empty()) glPopDebugGroup();
    }

    void set_pipeline(const RenderPipelineImpl* p) {
        if (p == pipeline) return;
        pipeline = p;
        glUseProgram(p->program);
        if (p->target.blend) {
            const auto& b = *p->target.blend;
            glEnable(GL_BLEND);
            glBlendFuncSeparate(gl_factor(b.color.src_factor), gl_factor(b.color.dst_factor),
                                gl_factor(b.alpha.src_factor), gl_factor(b.alpha.dst_factor));
            glBlendEquationSeparate(gl_op(b.color.operation), gl_op(b.alpha.operation));
        } else {
            glDisable(GL_BLEND);
        }
        const auto m = p->target.write_mask;
        glColorMask((m & ColorWrites::RED) != 0, (m & ColorWrites::GREEN) != 0, (m & ColorWrites::BLUE) != 0,
                    (m & ColorWrites::ALPHA) != 0);
        attributes_dirty = groups_dirty = true;
    }

    void bind_attributes() {
        std::uint32_t enabled = 0;
        for (std::size_t slot = 0; slot < pipeline->buffers.size(); ++slot) {
            const auto& layout = pipeline->buffers[slot];
            const auto [buffer, offset] = vertex[slot];
            glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
            for (const auto& a : layout.attributes) {
                glVertexAttribPointer(a.shader_location, components(a.format), GL_FLOAT, GL_FALSE,
                                      static_cast<GLsizei>(layout.array_stride),
                                      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset + a.offset)));
                glVertexAttribDivisor(a.shader_location, layout.step_mode == VertexStepMode::Instance ? 1 : 0);
                enabled |= 1u << a.shader_location;
            }
        }
        for (GLuint i = 0; i < 32; ++i) {
            const std::uint32_t bit = 1u << i;
            if ((enabled & bit) && !(enabled_attributes & bit)) glEnableVertexAttribArray(i);
            if (!(enabled & bit) && (enabled_attributes & bit)) glDisableVertexAttribArray(i);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        enabled_attributes = enabled;
        attributes_dirty = false;
    }

    void bind_groups() {
        for (std::size_t i = 0; i < pipeline->units.size(); ++i) {
            const auto& u = pipeline->units[i];
            const auto* g = groups[u.group];
            const auto* tex = g->find(u.texture_binding);
            const auto* smp = u.sampler_binding ? g->find(*u.sampler_binding) : nullptr;
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glBindTexture(GL_TEXTURE_2D, std::get<TextureView>(tex->resource).p_->name);
            // Texel loads need no sampler: the texture's own state serves.
            glBindSampler(static_cast<GLuint>(i), smp ? std::get<Sampler>(smp->resource).p_->name : 0);
        }
        for (std::size_t i = 0; i < pipeline->blocks.size(); ++i) {
            const auto& u = pipeline->blocks[i];
            const auto* e = groups[u.group] ? groups[u.group]->find(u.binding) : nullptr;
            if (!e) continue;
            const auto& b = std::get<BufferBinding>(e->resource);
            const std::uint64_t size = b.size.value_or(b.buffer.size() - b.offset);
            glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), b.buffer.p_->name,
                              static_cast<GLintptr>(b.offset), static_cast<GLsizeiptr>(size));
        }
        groups_dirty = false;
    }

    void draw(const cmd::Draw& c) {
        if (c.vertex_count == 0 || c.instance_count == 0) return;
        if (attributes_dirty) bind_attributes();
        if (groups_dirty) bind_groups();
        const GLenum mode = pipeline->topology == PrimitiveTopology::TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
        if (c.first_instance != 0 && dev.caps.base_instance) {
            glDrawArraysInstancedBaseInstance(mode, static_cast<GLint>(c.first_vertex), static_cast<GLsizei>(c.vertex_count),
                                              static_cast<GLsizei>(c.instance_count), c.first_instance);
        } else {
            glDrawArraysInstanced(mode, static_cast<GLint>(c.first_vertex), static_cast<GLsizei>(c.vertex_count),
                                  static_cast<GLsizei>(c.instance_count));
        }
    }

    void copy(const cmd::CopyTextureToBuffer& c) {
        const auto& t = *c.texture.p_;
        const GlFormat f = gl_format(t.desc.format);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, dev.read_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // The stored bytes, never decoded.
        glDisable(GL_FRAMEBUFFER_SRGB);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, c.buffer.p_->name);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(*c.layout.bytes_per_row / 4));
        glReadPixels(static_cast<GLint>(c.origin.x), static_cast<GLint>(c.origin.y), static_cast<GLsizei>(c.size.width),
                     static_cast<GLsizei>(c.size.height), f.pixel_format, f.pixel_type,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.layout.offset)));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
};

// Whether a command uses an object of another device than d.
bool foreign(const Command& c, const DeviceImpl* d) {
    return std::visit(
        [d](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, cmd::BeginRenderPass>) return v.color.view.p_->texture->device.get() != d;
            if constexpr (std::is_same_v<T, cmd::SetPipeline>) return v.pipeline.p_->device.get() != d;
            if constexpr (std::is_same_v<T, cmd::SetBindGroup>) return v.group.p_->device.get() != d;
            if constexpr (std::is_same_v<T, cmd::SetVertexBuffer>) return v.buffer.p_->device.get() != d;
            if constexpr (std::is_same_v<T, cmd::CopyTextureToBuffer>) {
                return v.buffer.p_->device.get() != d || v.texture.p_->device.get() != d;
            }
            return false;
        },
        c);
}

const BufferImpl* buffer_of(const Command& c) {
    if (const auto* v = std::get_if<cmd::SetVertexBuffer>(&c)) return v->buffer.p_.get();
    if (const auto* v = std::get_if<cmd::CopyTextureToBuffer>(&c)) return v->buffer.p_.get();
    return nullptr;
}

}  // namespace

void DeviceImpl::execute(const CommandBuffer& buffer) {
    Replay r{*this};
    std::string pass_label;
    for (const auto& c : buffer.commands()) {
        if (const auto* v = std::get_if<cmd::BeginRenderPass>(&c)) {
            pass_label = v->label;
            r.begin(*v);
        } else if (std::holds_alternative<cmd::EndRenderPass>(c)) {
            r.end(pass_label);
        } else if (const auto* v = std::get_if<cmd::SetPipeline>(&c)) {
            r.set_pipeline(v->pipeline.p_.get());
        } else if (const auto* v = std::get_if<cmd::SetBindGroup>(&c)) {
            if (r.groups[v->index] != v->group.p_.get()) {
                r.groups[v->index] = v->group.p_.get();
                r.groups_dirty = true;
            }
        } else if (const auto* v = std::get_if<cmd::SetVertexBuffer>(&c)) {
            const std::pair<const BufferImpl*, std::uint64_t> now{v->buffer.p_.get(), v->offset};
            if (r.vertex[v->slot] != now) {
                r.vertex[v->slot] = now;
                r.attributes_dirty = true;
            }
        } else if (const auto* v = std::get_if<cmd::SetScissorRect>(&c)) {
            glScissor(static_cast<GLint>(v->x), static_cast<GLint>(v->y), static_cast<GLsizei>(v->width),
                      static_cast<GLsizei>(v->height));
        } else if (const auto* v = std::get_if<cmd::SetViewport>(&c)) {
            glViewport(static_cast<GLint>(v->x), static_cast<GLint>(v->y), static_cast<GLsizei>(v->width),
                       static_cast<GLsizei>(v->height));
        } else if (const auto* v = std::get_if<cmd::Draw>(&c)) {
            r.draw(*v);
        } else if (const auto* v = std::get_if<cmd::CopyTextureToBuffer>(&c)) {
            r.copy(*v);
        } else if (const auto* v = std::get_if<cmd::InsertDebugMarker>(&c)) {
            if (caps.debug_labels) {
                glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION,
                                     static_cast<GLsizei>(v->label.size()), v->label.data());
            }
        }
    }
    glUseProgram(0);
}

Result<SubmissionIndex> Queue::submit(std::vector<CommandBuffer> buffers) const {
    for (const auto& b : buffers) {
        for (const auto& c : b.commands()) {
            if (foreign(c, p_.get())) return vlk_platform::err(fmt::format("command buffer {} uses another device's objects", b.label()));
            if (const BufferImpl* buf = buffer_of(c); buf && (buf->mapped || buf->map_pending)) {
                return vlk_platform::err(fmt::format("command buffer {} uses {} while it is mapped", b.label(), buf->desc.label));
            }
        }
    }
    p_->make_current();
    Submission s;
    s.index = ++p_->submitted;
    for (auto& b : buffers) {
        p_->execute(b);
        for (auto& c : b.commands_) s.keep.push_back(std::move(c));
    }
    s.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    p_->in_flight.push_back(std::move(s));
    p_->retire(false);
    return p_->submitted;
}

}  // namespace vlk_graphics::gpu
