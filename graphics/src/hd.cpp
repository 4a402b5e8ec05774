/*
 * Enlarges a pixel-art frame by a small whole factor with one of two fragment filters. hd_scale
 * picks the factor from the tile size and the largest allowed side, and a factor of 1 means no
 * enlargement. HdFilter::create builds the shader, both pipelines and a small uniform buffer once;
 * record then writes the factor into that buffer and adds a single full-target pass to the
 * caller's encoder. Submitting the encoder is left to the caller.
 */
#include "vlk_graphics/hd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vlk_graphics {

namespace {

// Four floats, the size of the shader's Params block; the array in record must match it, as the
// memcpy takes its length from here.
constexpr std::uint32_t PARAMS_BYTES = 16;

// The entry name doubles as the pipeline's label. No vertex buffers are declared, since "vs"
// derives its corners from the vertex index, and without blending the result replaces what the
// target held.
gpu::Result<gpu::RenderPipeline> filter_pipeline(const gpu::Device& device, const gpu::PipelineLayout& layout,
                                                 const gpu::ShaderModule& shader, const char* entry,
                                                 gpu::TextureFormat target) {
    return device.create_render_pipeline({entry,
                                          layout,
                                          shader,
                                          "vs",
                                          {},
                                          shader,
                                          entry,
                                          {{target, std::nullopt, gpu::ColorWrites::ALL}},
                                          gpu::PrimitiveTopology::TriangleList});
}

}  // namespace

std::uint32_t saturating_u32(float v) {
    // Written as a negation so that NaN also gives 0. The upper test compares with 2^32 because a
    // float cannot hold 4294967295; converting an out-of-range float would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// One step per 32 units of tile size, rounded up, capped at 4, or 2 for software rendering, then
// lowered until the longer side fits. A tile of 70 asks for 3; at 1920 x 1080 with max_side 4096,
// 5760 is too long and 3840 fits, giving 2.
std::uint32_t hd_scale(float tile, bool software, std::uint32_t width, std::uint32_t height,
                       std::uint32_t max_side) {
    const float c = std::ceil(tile * 0.03125f);
    if (!std::isfinite(c)) return 1;
    const std::uint32_t n = saturating_u32(c);
    if (n <= 1) return 1;
    std::uint32_t k = std::min<std::uint32_t>(n, software ? 2 : 4);
    const std::uint64_t side = std::max(width, height);
    for (; k >= 2; --k) {
        const std::uint64_t wanted = std::min<std::uint64_t>(side * k, 4294967295u);
        if (wanted <= max_side) return k;
    }
    return 1;
}

vlk_platform::Result<HdFilter> HdFilter::create(const gpu::Device& device, gpu::TextureFormat frame_format) {
    // The binding names must match the GLSL text, and their numbers must match the layout below.
    auto shader = device.create_shader_module(
        {"hd-filter", HD_FILTER_VERTEX, HD_FILTER_FRAGMENT, {{"src_tex", 0, 0, std::nullopt}}, {{"Params", 0, 1}}});
    if (!shader) return std::move(shader).take_error();
    HdFilter f;
    f.layout = device.create_bind_group_layout(
        {"hd-filter-bgl",
         {{0, gpu::ShaderStage::FRAGMENT, gpu::BindGroupLayoutEntry::Kind::Texture, true},
          {1, gpu::ShaderStage::FRAGMENT, gpu::BindGroupLayoutEntry::Kind::UniformBuffer, false}}});
    const auto pipeline_layout = device.create_pipeline_layout({"hd-filter-pl", {f.layout}});
    // Without the sRGB suffix the filter's output is stored as written. The target view given to
    // record must have this stripped format too.
    const gpu::TextureFormat target = gpu::remove_srgb_suffix(frame_format);
    auto xbr = filter_pipeline(device, pipeline_layout, *shader, "fs_xbr", target);
    if (!xbr) return std::move(xbr).take_error();
    auto omni = filter_pipeline(device, pipeline_layout, *shader, "fs_omni", target);
    if (!omni) return std::move(omni).take_error();
    auto params = device.create_buffer(
        {"hd-filter-params", PARAMS_BYTES, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
    if (!params) return std::move(params).take_error();
    f.xbr = std::move(*xbr);
    f.omni = std::move(*omni);
    f.params = std::move(*params);
    return f;
}

vlk_platform::Result<void> HdFilter::record(const gpu::Device& device, const gpu::Queue& queue,
                                            gpu::CommandEncoder& encoder, const gpu::TextureView& source,
                                            const gpu::TextureView& target, HdMode mode, std::uint32_t scale) const {
    const std::array<float, 4> values{static_cast<float>(scale), 0.0f, 0.0f, 0.0f};
    std::array<std::uint8_t, PARAMS_BYTES> bytes{};
    std::memcpy(bytes.data(), values.data(), bytes.size());
    // The buffer is written at once while the pass is only recorded, so passes recorded before one
    // submission share the scale written last. Errors here and below return before the pass
    // begins, leaving the encoder untouched.
    if (auto w = queue.write_buffer(params, 0, bytes); !w) return w;
    auto group = device.create_bind_group({"hd-filter-bind", layout, {{0, source}, {1, gpu::BufferBinding{params, 0, std::nullopt}}}});
    if (!group) return std::move(group).take_error();
    auto pass = encoder.begin_render_pass({"hd-filter-pass", {target, gpu::LoadOp::Clear, {0, 0, 0, 1}}});
    pass.set_pipeline(mode == HdMode::Xbr ? xbr : omni);
    pass.set_bind_group(0, *group);
    pass.draw(0, 3, 0, 1);
    pass.end();
    return {};
}

}  // namespace vlk_graphics
