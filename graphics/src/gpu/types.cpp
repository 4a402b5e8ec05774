// Plain values of the GPU layer: formats, limits, blend states and the command record's text.

#include <fmt/format.h>

#include "internal.hpp"

namespace vlk_graphics::gpu {

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

// Formats without the suffix come back unchanged, so applying it twice is harmless. Channel order
// is kept: Bgra8UnormSrgb becomes Bgra8Unorm.
TextureFormat remove_srgb_suffix(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8UnormSrgb: return TextureFormat::Rgba8Unorm;
        case TextureFormat::Bgra8UnormSrgb: return TextureFormat::Bgra8Unorm;
        default: return format;
    }
}

TextureFormat add_srgb_suffix(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return TextureFormat::Rgba8UnormSrgb;
        case TextureFormat::Bgra8Unorm: return TextureFormat::Bgra8UnormSrgb;
        default: return format;
    }
}

// The four formats named in format_name each store four 8-bit channels, hence one answer for all.
// Queue::write_texture has the same 4 bytes per pixel written into its arithmetic, so a format of
// another size needs changes in both places.
std::uint32_t block_size(TextureFormat) { return 4; }

const char* format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
        case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
        case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
        case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    }
    // Reached only by a value outside the named formats; the switch has no default.
    return "?";
}

Limits Limits::downlevel_defaults() { return Limits{}; }

// For colours not multiplied by their alpha. Colour 0.8 at alpha 0.5 over 0.2 gives 0.8 * 0.5 +
// 0.2 * 0.5 = 0.5. Alpha uses the factor One so that it is not multiplied by itself: 0.5 over an
// opaque target gives 0.5 + 1 * 0.5 = 1.
BlendState BlendState::alpha_blending() {
    return BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
                      {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

namespace {

// The clear colour appears only when the pass clears, and a pass without a view prints "?" instead
// of asking an empty handle for its label.
std::string text(const cmd::BeginRenderPass& c) {
    std::string load = c.color.load == LoadOp::Load
                           ? std::string("load")
                           : fmt::format("clear {} {} {} {}", c.color.clear_value.r, c.color.clear_value.g,
                                         c.color.clear_value.b, c.color.clear_value.a);
    return fmt::format("begin_render_pass {} {} {}", c.label, c.color.view ? c.color.view.label() : "?", load);
}
std::string text(const cmd::EndRenderPass&) { return "end_render_pass"; }
std::string text(const cmd::SetPipeline& c) { return "set_pipeline " + c.pipeline.label(); }
std::string text(const cmd::SetBindGroup& c) { return fmt::format("set_bind_group {} {}", c.index, c.group.label()); }
std::string text(const cmd::SetVertexBuffer& c) {
    return fmt::format("set_vertex_buffer {} {} {} {}", c.slot, c.buffer.label(), c.offset, c.size);
}
std::string text(const cmd::SetScissorRect& c) {
    return fmt::format("set_scissor_rect {} {} {} {}", c.x, c.y, c.width, c.height);
}
std::string text(const cmd::SetViewport& c) {
    return fmt::format("set_viewport {} {} {} {}", c.x, c.y, c.width, c.height);
}
// Each first index precedes its count: one triangle drawn once from the start reads "draw 0 3 0
// 1".
std::string text(const cmd::Draw& c) {
    return fmt::format("draw {} {} {} {}", c.first_vertex, c.vertex_count, c.first_instance, c.instance_count);
}
// A missing bytes per row prints as 0, which keeps the number of fields constant.
std::string text(const cmd::CopyTextureToBuffer& c) {
    return fmt::format("copy_texture_to_buffer {} {} {} {}x{} -> {} {} {}", c.texture.label(), c.origin.x,
                       c.origin.y, c.size.width, c.size.height, c.buffer.label(), c.layout.offset,
                       c.layout.bytes_per_row.value_or(0));
}
std::string text(const cmd::InsertDebugMarker& c) { return "insert_debug_marker " + c.label; }

}  // namespace

// Overload resolution picks the text function for the alternative held, so a command type added to
// the variant needs its own overload above or this does not compile.
std::string describe(const Command& c) {
    return std::visit([](const auto& v) { return text(v); }, c);
}

std::vector<std::string> CommandBuffer::describe() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    // Qualified because the member describe hides the free function of the same name.
    for (const auto& c : commands_) out.push_back(gpu::describe(c));
    return out;
}

}  // namespace vlk_graphics::gpu
