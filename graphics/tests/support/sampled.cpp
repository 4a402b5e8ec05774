/*
 * Draws a texture through a shader into a fresh target and returns the pixels, so a test sees
 * sampled values rather than stored bytes. SetUp keeps the bind group layout, sampled builds its
 * pipeline on it, and the group passed in must fit that layout. The target, submission and
 * read-back come from GpuTest.
 */
#include "support/sampled.hpp"

#include "vlk_graphics/texture.hpp"

namespace vlk_graphics_test {
namespace {

// Two triangles made from gl_VertexID, so no vertex buffer is needed. uv (0, 0) lands at clip
// position (-1, 1).
constexpr const char* kBlitVertex = R"(
out vec2 v_uv;
void vs_main() {
    vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
    vec2 c = corners[gl_VertexID];
    v_uv = c;
    gl_Position = vec4(c.x * 2.0 - 1.0, 1.0 - c.y * 2.0, 0.0, 1.0);
}
)";
constexpr const char* kBlitFragment = R"(
in vec2 v_uv;
layout(location = 0) out vec4 out_color;
uniform sampler2D t_tex;
void fs_main() { out_color = texture(t_tex, v_uv); }
)";

}  // namespace

void SampledTest::SetUp() {
    GpuTest::SetUp();
    // A skip or failure in the base SetUp returns only from that function, and the device may be
    // empty.
    if (IsSkipped() || HasFatalFailure()) return;
    layout = vlk_graphics::texture_bind_group_layout(device);
}

Picture SampledTest::sampled(const gpu::BindGroup& group, std::uint32_t w, std::uint32_t h,
                             gpu::TextureFormat format) {
    auto module = device.create_shader_module({"blit", kBlitVertex, kBlitFragment, {{"t_tex", 0, 0, 1}}, {}});
    EXPECT_TRUE(module.ok()) << (module ? "" : module.error());
    auto pipeline = device.create_render_pipeline({"blit", device.create_pipeline_layout({"blit", {layout}}), *module,
                                                   "vs_main", {}, *module, "fs_main",
                                                   {{format, std::nullopt, gpu::ColorWrites::ALL}}});
    EXPECT_TRUE(pipeline.ok()) << (pipeline ? "" : pipeline.error());
    auto into = target(w, h, format);
    auto enc = device.create_command_encoder({"blit"});
    {
        // The inner scope destroys the pass before submit finishes the encoder.
        auto pass = enc.begin_render_pass({"blit", {*into.create_view(), gpu::LoadOp::Clear, {0, 0, 0, 0}}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        pass.draw(0, 6);
    }
    submit(enc);
    return read(into);
}

}  // namespace vlk_graphics_test
