// The GPU layer on the real driver: row order, sRGB encoding, raw views, queue-write order,
// objects kept alive for submitted work, scissors, and the checks of every length and size.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "vlk_graphics/gpu/gpu.hpp"

namespace {

using namespace vlk_graphics_test;
using gpu::TextureFormat;
using Rgba = std::array<std::uint8_t, 4>;

// Position (clip space), texture coordinate and colour per vertex.
struct TestVertex {
    // Eight floats, 32 bytes, with the position at offset 0, the texture coordinate at 8 and the
    // colour at 16. The vertex layouts in this file spell out these offsets, so a field added or
    // moved here has to be changed there too.
    float x, y, u, v, r, g, b, a;
};

// The position goes through untouched, so the quads in the tests are written directly in clip
// space. The three locations are those of the vertex layout in pipeline().
constexpr const char* kVertex = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
out vec2 v_uv;
out vec4 v_color;
void vs_main() {
    gl_Position = vec4(position, 0.0, 1.0);
    v_uv = uv;
    v_color = color;
}
)";

// One source holds several entry points, and pipeline() picks one by its name. Only fs_texture
// samples t_tex; the other two draw the same whatever texture is bound.
constexpr const char* kFragment = R"(
in vec2 v_uv;
in vec4 v_color;
layout(location = 0) out vec4 out_color;
uniform sampler2D t_tex;
void fs_texture() { out_color = texture(t_tex, v_uv); }
void fs_color() { out_color = v_color; }
// The fragment's own position, as a fraction of 256 pixels, rows from the top.
void fs_position() { out_color = vec4(gl_FragCoord.x / 256.0, gl_FragCoord.y / 256.0, 0.0, 1.0); }
)";

// Clear colours are given in linear light and an sRGB target encodes them when it stores them, so
// a wanted byte has to be decoded first. 22 is 0.0863 as a fraction and takes the power branch to
// about 0.0080; bytes up to 10 take the straight one.
float srgb_to_linear(std::uint8_t c) {
    const float f = static_cast<float>(c) / 255.0f;
    return f <= 0.04045f ? f / 12.92f : std::pow((f + 0.055f) / 1.055f, 2.4f);
}

// A quad in clip space from (x0, y0) at the top left to (x1, y1), uv over the unit square.
std::vector<TestVertex> quad(float x0, float y0, float x1, float y1, std::array<float, 4> c = {1, 1, 1, 1}) {
    const TestVertex tl{x0, y0, 0, 0, c[0], c[1], c[2], c[3]}, tr{x1, y0, 1, 0, c[0], c[1], c[2], c[3]},
        br{x1, y1, 1, 1, c[0], c[1], c[2], c[3]}, bl{x0, y1, 0, 1, c[0], c[1], c[2], c[3]};
    // Two triangles that share the diagonal from top left to bottom right, six vertices without an
    // index buffer. The default count of encode() relies on this six.
    return {tl, tr, br, tl, br, bl};
}

// Holds one layout, shader and sampler for the tests. pipeline() and bind() both use this layout,
// which is why the groups of the one fit the pipelines of the other. A draw runs from vertices()
// through encode() to the submission; tests that want the encoder's verdict call encode()
// themselves and finish it.
class Gpu : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's own SetUp, so it has
        // to be looked for here, before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        layout = device.create_bind_group_layout(
            {"test-bgl",
             {{0, gpu::ShaderStage::FRAGMENT, gpu::BindGroupLayoutEntry::Kind::Texture, true},
              {1, gpu::ShaderStage::FRAGMENT, gpu::BindGroupLayoutEntry::Kind::Sampler, true}}});
        // The shader's one sampler2D is fed by two entries of group 0: the texture at binding 0
        // and the sampler at binding 1, the numbers the layout above gives them.
        auto module = device.create_shader_module({"test-shader", kVertex, kFragment, {{"t_tex", 0, 0, 1}}, {}});
        ASSERT_TRUE(module.ok()) << module.error();
        shader = *module;
        sampler = device.create_sampler({"test-sampler"});
    }

    // The format has to be that of the view drawn into, not of the texture below it, so drawing
    // through a raw view and through an sRGB view takes two pipelines. Without a blend state the
    // colour replaces what was there.
    gpu::RenderPipeline pipeline(const std::string& entry, TextureFormat format,
                                 std::optional<gpu::BlendState> blend = std::nullopt) {
        auto pl = device.create_render_pipeline(
            {"test-" + entry,
             device.create_pipeline_layout({"test-pl", {layout}}),
             shader,
             "vs_main",
             {{sizeof(TestVertex),
               gpu::VertexStepMode::Vertex,
               {{gpu::VertexFormat::Float32x2, 0, 0},
                {gpu::VertexFormat::Float32x2, 8, 1},
                {gpu::VertexFormat::Float32x4, 16, 2}}}},
             shader,
             entry,
             {{format, blend, gpu::ColorWrites::ALL}}});
        // The error is read only when there is one. A failed pipeline is reported here and an
        // empty one returned.
        EXPECT_TRUE(pl.ok()) << (pl ? "" : pl.error());
        return pl ? *pl : gpu::RenderPipeline{};
    }

    // The data goes up as a queue write, which is why the buffer needs COPY_DST, and it is there
    // for work submitted after this call.
    gpu::Buffer vertices(const std::vector<TestVertex>& v) {
        auto b = device.create_buffer(
            {"test-vertices", v.size() * sizeof(TestVertex), gpu::BufferUsage::VERTEX | gpu::BufferUsage::COPY_DST});
        EXPECT_TRUE(b.ok());
        std::vector<std::uint8_t> bytes(v.size() * sizeof(TestVertex));
        std::memcpy(bytes.data(), v.data(), bytes.size());
        EXPECT_TRUE(queue.write_buffer(*b, 0, bytes).ok());
        return *b;
    }

    // Without a view format the texture is read in its own, so an sRGB texture is decoded to
    // linear light; the linear form hands the stored bytes to the shader.
    gpu::BindGroup bind(const gpu::Texture& t, std::optional<TextureFormat> view_format = std::nullopt) {
        auto view = t.create_view({"test-view", view_format});
        EXPECT_TRUE(view.ok()) << (view ? "" : view.error());
        auto g = device.create_bind_group({"test-bind-group", layout, {{0, *view}, {1, sampler}}});
        EXPECT_TRUE(g.ok()) << (g ? "" : g.error());
        return *g;
    }

    gpu::Texture upload(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& bytes,
                        TextureFormat format = TextureFormat::Rgba8Unorm) {
        // The texture is made with its linear form among the view formats, so that a test can
        // later take a raw view of an sRGB upload. The stride of 4 * w fits formats of four bytes
        // a pixel only.
        auto t = target(w, h, format, {gpu::remove_srgb_suffix(format)});
        EXPECT_TRUE(queue.write_texture(t, {}, bytes, {0, 4 * w, h}, {w, h, 1}).ok());
        return t;
    }

    // Records one pass into the view drawing count vertices of the buffer from first.
    gpu::CommandEncoder encode(const gpu::TextureView& into, const gpu::RenderPipeline& pl, const gpu::Buffer& buffer,
                               const gpu::BindGroup& group, gpu::LoadOp load = gpu::LoadOp::Clear,
                               std::optional<std::array<std::uint32_t, 4>> scissor = std::nullopt,
                               std::uint32_t first = 0, std::uint32_t count = 6) {
        // The encoder is returned unfinished: a caller either submits it or calls finish() to see
        // whether the recorded commands were valid.
        auto enc = device.create_command_encoder({"test-encoder"});
        {
            // The pass has a block of its own because it ends when it is destroyed, and it must
            // have ended before the encoder is finished.
            auto pass = enc.begin_render_pass({"test-pass", {into, load, {0, 0, 0, 1}}});
            pass.set_pipeline(pl);
            pass.set_bind_group(0, group);
            pass.set_vertex_buffer(0, buffer);
            if (scissor) pass.set_scissor_rect((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
            pass.draw(first, count);
        }
        return enc;
    }

    // Draws the vertices with the pipeline (and the texture, when given) into the view.
    void draw(const gpu::TextureView& into, const gpu::RenderPipeline& pl, const std::vector<TestVertex>& v,
              const gpu::BindGroup& group, gpu::LoadOp load = gpu::LoadOp::Clear,
              std::optional<std::array<std::uint32_t, 4>> scissor = std::nullopt) {
        auto enc = encode(into, pl, vertices(v), group, load, scissor, 0, static_cast<std::uint32_t>(v.size()));
        submit(enc);
    }

    gpu::TextureView view(const gpu::Texture& t, std::optional<TextureFormat> format = std::nullopt) {
        auto v = t.create_view({"test-target-view", format});
        EXPECT_TRUE(v.ok()) << (v ? "" : v.error());
        return *v;
    }

    gpu::BindGroupLayout layout;
    gpu::ShaderModule shader;
    gpu::Sampler sampler;
};

// Checks the limits on three levels: what the fixture's device reports, what the adapter offers,
// and what a device gets when it asks for less or for more than that.
TEST_F(Gpu, AdapterAndDeviceReportTheirFacts) {
    EXPECT_EQ(device.adapter_info().backend, gpu::Backend::Gl);
    EXPECT_FALSE(device.adapter_info().name.empty());
    EXPECT_GE(device.limits().max_texture_dimension_2d, 2048u);
    gpu::Instance instance;
    auto adapter = instance.request_adapter();
    ASSERT_TRUE(adapter.has_value());
    EXPECT_GE(adapter->limits().max_texture_dimension_2d, 4096u);
    // A device has the limits it asked for, not the adapter's.
    gpu::Limits small = gpu::Limits::downlevel_defaults();
    // An unusual value, so that finding it on the device below cannot be a default; a buffer of
    // 36004 bytes is then just four too large.
    small.max_buffer_size = 36000;
    auto d = adapter->request_device({"small", small});
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->limits().max_buffer_size, 36000u);
    EXPECT_FALSE(d->create_buffer({"too-big", 36004, gpu::BufferUsage::VERTEX}).ok());
    // More than the adapter offers is refused.
    gpu::Limits huge = adapter->limits();
    // One above the adapter's own limit, the smallest request that has to fail.
    huge.max_texture_dimension_2d += 1;
    EXPECT_FALSE(adapter->request_device({"huge", huge}).ok());
    // Only OpenGL is here.
    EXPECT_FALSE(gpu::Instance({gpu::Backends::VULKAN}).request_adapter().has_value());
}

TEST_F(Gpu, AnSrgbTargetClearedWithTheBackdropReadsBackItsBytes) {
    auto t = target(4, 3);
    auto enc = device.create_command_encoder();
    // Nothing is drawn: the clear alone writes the pixels. The linear values are encoded again on
    // the way into the sRGB target, so 22 comes back as 22 after going through about 0.0080.
    enc.begin_render_pass(
           {"backdrop", {view(t), gpu::LoadOp::Clear, {srgb_to_linear(22), srgb_to_linear(22), srgb_to_linear(28), 1}}})
        .end();
    submit(enc);
    const Picture p = read(t);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, y), (Rgba{22, 22, 28, 255})) << x << "," << y;
    }
}

// A picture whose every pixel differs goes up, is drawn texel for texel and comes back in
// the same place: rows count from the top in uploads, texture coordinates, clip space and
// read-backs alike.
TEST_F(Gpu, RowsCountFromTheTopEverywhere) {
    // Width and height differ, so swapped axes would show. A row is 20 bytes, while a copy to a
    // buffer needs strides of 256, so the read-back has to drop the padding to match.
    constexpr std::uint32_t w = 5, h = 3;
    std::vector<std::uint8_t> picture;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Red gives the column and green the row, so a wrong pixel tells where it came from.
            // The largest values are 160, 200 and 200, so no byte wraps.
            picture.insert(picture.end(), {static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(100 * y),
                                           static_cast<std::uint8_t>(200 - 10 * (x + y)), 255});
        }
    }
    auto src = upload(w, h, picture);
    // Upload and read-back are compared before anything is drawn; if this holds and the next
    // comparison fails, the fault lies in the drawing.
    EXPECT_EQ(read(src).bytes, picture);

    auto dst = target(w, h, TextureFormat::Rgba8Unorm);
    // The target has the size of the texture and the quad fills it, so each pixel's centre falls
    // on a texel's centre and sampling gives that texel's exact bytes.
    draw(view(dst), pipeline("fs_texture", TextureFormat::Rgba8Unorm), quad(-1, 1, 1, -1), bind(src));
    const Picture drawn = read(dst);
    EXPECT_EQ(drawn.bytes, picture);
    save_artifact("gpu_rows_from_top", drawn, 32);

    // A quad over the upper left quarter of clip space lands on the first rows.
    auto q = target(8, 4, TextureFormat::Rgba8Unorm);
    // On 8 x 4 pixels this quad covers columns 0 to 3 and rows 0 to 1. Pixel (3, 1) is the last
    // one inside; (4, 0) and (0, 2) are the first ones outside and keep the black of the clear.
    draw(view(q), pipeline("fs_color", TextureFormat::Rgba8Unorm), quad(-1, 1, 0, 0, {1, 0, 0, 1}), bind(src));
    const Picture corner = read(q);
    EXPECT_EQ(corner.at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(corner.at(3, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(corner.at(4, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(corner.at(0, 2), (Rgba{0, 0, 0, 255}));

    // Fragment positions count rows from the top too.
    auto f = target(4, 4, TextureFormat::Rgba8Unorm);
    draw(view(f), pipeline("fs_position", TextureFormat::Rgba8Unorm), quad(-1, 1, 1, -1), bind(src));
    const Picture pos = read(f);
    for (std::uint32_t y = 0; y < 4; ++y) {
        // A fragment's position is its pixel's centre, so column 2 gives 2.5 / 256, about 2.49 as
        // a byte; the tolerance of 0.6 lets it be stored as 2 or 3. Were rows counted from the
        // bottom, row 0 would give about 3.49 where 0.50 is expected.
        EXPECT_NEAR(pos.at(2, y)[0], 2.5 * 255.0 / 256.0, 0.6);
        EXPECT_NEAR(pos.at(2, y)[1], (y + 0.5) * 255.0 / 256.0, 0.6) << y;
    }
}

TEST_F(Gpu, ScissorsCountRowsFromTheTopAndMayBeEmptyOrReachTheEdge) {
    auto t = target(6, 4, TextureFormat::Rgba8Unorm);
    auto pl = pipeline("fs_color", TextureFormat::Rgba8Unorm);
    // fs_color samples nothing, but the pipeline's layout has a group, so some texture is bound
    // for it.
    auto none = bind(target(1, 1));
    const auto green = quad(-1, 1, 1, -1, {0, 1, 0, 1});
    struct Case {
        std::array<std::uint32_t, 4> scissor;
        std::vector<std::array<std::uint32_t, 2>> inside;
    };
    const Case cases[] = {
        {{0, 0, 2, 1}, {{0, 0}, {1, 0}}},  // the top left corner, not the bottom left
        {{5, 3, 1, 1}, {{5, 3}}},          // the last pixel, touching both far edges
        {{6, 0, 0, 4}, {}},                // empty, at the right edge
        {{2, 2, 0, 0}, {}},                // empty inside
        {{0, 4, 6, 0}, {}},                // empty, at the bottom edge
    };
    for (const auto& c : cases) {
        // The clear has to reach the whole target and not only the scissor. Otherwise the two
        // green pixels of the first case would still be there in the second, which would count
        // three instead of one.
        draw(view(t), pl, green, none, gpu::LoadOp::Clear, c.scissor);
        const Picture p = read(t);
        std::uint32_t green_count = 0;
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 6; ++x) green_count += p.at(x, y)[1] == 255;
        }
        // The count and the positions work together: as many green pixels as listed, and each
        // listed one green, leaves no room for a green pixel elsewhere.
        EXPECT_EQ(green_count, c.inside.size()) << c.scissor[0] << "," << c.scissor[1];
        for (const auto& [x, y] : c.inside) EXPECT_EQ(p.at(x, y), (Rgba{0, 255, 0, 255})) << x << "," << y;
    }
}

// A view in the linear form of an sRGB texture reads and writes the stored bytes.
TEST_F(Gpu, RawViewsReadAndWriteTheStoredBytes) {
    // The second texel has an alpha of 128 so that a change to alpha would show as well.
    auto t = upload(2, 1, {128, 64, 200, 255, 10, 11, 12, 128}, TextureFormat::Rgba8UnormSrgb);
    auto out = target(2, 1, TextureFormat::Rgba8Unorm);
    auto copy = pipeline("fs_texture", TextureFormat::Rgba8Unorm);

    draw(view(out), copy, quad(-1, 1, 1, -1), bind(t, TextureFormat::Rgba8Unorm));
    EXPECT_EQ(read(out).bytes, (std::vector<std::uint8_t>{128, 64, 200, 255, 10, 11, 12, 128}));

    // Through the sRGB view the same texel decodes: 128 is 0.2158 in linear light, 55 as a byte.
    draw(view(out), copy, quad(-1, 1, 1, -1), bind(t));
    // Green 64 decodes to 0.0513, which is 13, and blue 200 to 0.578, which is 147. Alpha has no
    // sRGB curve and stays 255.
    EXPECT_EQ(read(out).at(0, 0), (Rgba{55, 13, 147, 255}));

    // Drawing 0.5 through the raw view stores 128; through the sRGB view it encodes to about
    // 188 (the driver's encoder may round down).
    auto colour = pipeline("fs_color", TextureFormat::Rgba8Unorm);
    auto none = bind(target(1, 1));
    draw(view(t, TextureFormat::Rgba8Unorm), colour, quad(-1, 1, 1, -1, {0.5f, 0.5f, 0.5f, 1}), none);
    EXPECT_EQ(read(t).at(0, 0), (Rgba{128, 128, 128, 255}));
    // The same colour needs another pipeline here, as this view has the sRGB format and the one
    // above the linear one.
    draw(view(t), pipeline("fs_color", TextureFormat::Rgba8UnormSrgb), quad(-1, 1, 1, -1, {0.5f, 0.5f, 0.5f, 1}), none);
    EXPECT_NEAR(read(t).at(0, 0)[0], 188, 1);

    // Only the sRGB and linear forms of one layout view each other.
    EXPECT_FALSE(t.create_view({"bgra", TextureFormat::Bgra8Unorm}).ok());
}

// A queue write is seen by work submitted after it, whenever that work was recorded, and
// never by work submitted before it.
TEST_F(Gpu, QueueWritesAreOrderedWithSubmissions) {
    auto tex = upload(1, 1, {255, 0, 0, 255});
    auto pl = pipeline("fs_texture", TextureFormat::Rgba8Unorm);
    auto group = bind(tex);
    auto buffer = vertices(quad(-1, 1, 1, -1));
    // Only records: the order of the submissions is left to the test, which is what it is about.
    auto record = [&](const gpu::Texture& into) { return encode(view(into), pl, buffer, group); };
    auto before = target(1, 1, TextureFormat::Rgba8Unorm);
    auto recorded_early = target(1, 1, TextureFormat::Rgba8Unorm);
    auto after = target(1, 1, TextureFormat::Rgba8Unorm);

    auto first = record(before);
    auto early = record(recorded_early);  // recorded now, submitted after the write
    submit(first);
    const std::vector<std::uint8_t> blue{0, 0, 255, 255};
    // The write stands between the two submissions. Target before must stay red even if the GPU
    // has not drawn it yet, and recorded_early must turn blue although its commands were recorded
    // while the texture was red.
    ASSERT_TRUE(queue.write_texture(tex, {}, blue, {0, 4, 1}, {1, 1, 1}).ok());
    submit(early);
    auto late = record(after);
    submit(late);

    EXPECT_EQ(read(before).at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(read(recorded_early).at(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(read(after).at(0, 0), (Rgba{0, 0, 255, 255}));

    // The same for vertex data written over between two submissions.
    auto moved = target(2, 1, TextureFormat::Rgba8Unorm);
    auto vb = vertices(quad(-1, 1, 0, -1, {1, 0, 0, 1}));
    auto colour = pipeline("fs_color", TextureFormat::Rgba8Unorm);
    auto draw_vb = [&](gpu::LoadOp load) {
        auto enc = encode(view(moved), colour, vb, group, load);
        submit(enc);
    };
    draw_vb(gpu::LoadOp::Clear);
    const auto right = quad(0, 1, 1, -1, {0, 1, 0, 1});
    std::vector<std::uint8_t> bytes(right.size() * sizeof(TestVertex));
    std::memcpy(bytes.data(), right.data(), bytes.size());
    // The red quad on the left is overwritten in place by a green one on the right. Had the write
    // reached the first draw, pixel 0 would have stayed black; the second draw loads the target
    // instead of clearing it, so the red pixel survives to be checked.
    ASSERT_TRUE(queue.write_buffer(vb, 0, bytes).ok());
    draw_vb(gpu::LoadOp::Load);
    const Picture p = read(moved);
    EXPECT_EQ(p.at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(p.at(1, 0), (Rgba{0, 255, 0, 255}));
}

// Every handle of the drawn objects is dropped before the submission: the work still runs
// with them, and they go once it has finished.
TEST_F(Gpu, DroppedObjectsLiveUntilTheGpuIsDone) {
    auto out = target(2, 2, TextureFormat::Rgba8Unorm);
    // A weak pointer sees whether the texture still exists without keeping it alive itself.
    std::weak_ptr<gpu::detail::TextureImpl> watched;
    std::optional<gpu::CommandBuffer> work;
    {
        auto tex = upload(1, 1, {10, 200, 30, 255});
        watched = tex.p_;
        auto group = bind(tex);
        auto buffer = vertices(quad(-1, 1, 1, -1));
        auto enc = encode(view(out), pipeline("fs_texture", TextureFormat::Rgba8Unorm), buffer, group);
        auto finished = enc.finish();
        ASSERT_TRUE(finished.ok());
        // Only the finished command buffer leaves the block; the texture, its group, the vertices
        // and the pipeline lose their last handles in the test here.
        work = std::move(*finished);
    }
    EXPECT_FALSE(watched.expired());  // the record holds it
    std::vector<gpu::CommandBuffer> list;
    list.push_back(std::move(*work));
    work.reset();
    ASSERT_TRUE(queue.submit(std::move(list)).ok());
    EXPECT_EQ(read(out).at(1, 1), (Rgba{10, 200, 30, 255}));
    // The submitted work holds the texture until it is known to have finished, so the wait has to
    // come before the check that it is gone.
    device.poll(gpu::Maintain::Wait);
    EXPECT_TRUE(watched.expired());
}

TEST_F(Gpu, ReadBackWaitsForTheFenceAndMapsOnce) {
    auto t = upload(1, 1, {1, 2, 3, 4});
    // One pixel takes four bytes, but the row stride in the copy below is 256, and the buffer is
    // made to hold one such row.
    auto buffer = device.create_buffer({"rb", 256, gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
    ASSERT_TRUE(buffer.ok());
    auto enc = device.create_command_encoder();
    enc.copy_texture_to_buffer(t, {}, *buffer, {0, 256, 1}, {1, 1, 1});
    submit(enc);
    int calls = 0;
    bool ok = false;
    // The callbacks write to locals by reference, so they have to run before the test returns; the
    // waiting poll below sees to that.
    buffer->map_async(gpu::MapMode::Read, 0, 256, [&](bool r) {
        ++calls;
        ok = r;
    });
    // Asking for the mapping gives no access yet: the range stays empty until a poll has seen the
    // copy finish.
    EXPECT_TRUE(buffer->mapped_range().empty());
    bool refused = true;
    buffer->map_async(gpu::MapMode::Read, 0, 256, [&](bool r) { refused = !r; });  // already pending
    bool done = false;
    queue.on_submitted_work_done([&] { done = true; });
    EXPECT_TRUE(device.poll(gpu::Maintain::Wait));
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(refused);
    ASSERT_EQ(buffer->mapped_range().size(), 256u);
    EXPECT_EQ(buffer->mapped_range()[2], 3);
    // A mapped buffer cannot be used by submitted work.
    auto again = device.create_command_encoder();
    again.copy_texture_to_buffer(t, {}, *buffer, {0, 256, 1}, {1, 1, 1});
    // Finishing succeeds, since the mapping is not looked at while commands are recorded; the
    // submission is what refuses.
    auto cb = again.finish();
    ASSERT_TRUE(cb.ok());
    std::vector<gpu::CommandBuffer> list;
    list.push_back(std::move(*cb));
    EXPECT_FALSE(queue.submit(std::move(list)).ok());
    // The buffer is unmapped before it is used again, so that the refusal further down comes from
    // the foreign device and not from the mapping.
    buffer->unmap();
    EXPECT_FALSE(buffer->is_mapped());

    // Work on this device's objects is refused by another device's queue.
    auto other = headless_device({"other"});
    ASSERT_TRUE(other);
    auto elsewhere = device.create_command_encoder();
    elsewhere.copy_texture_to_buffer(t, {}, *buffer, {0, 256, 1}, {1, 1, 1});
    auto foreign = elsewhere.finish();
    ASSERT_TRUE(foreign.ok());
    std::vector<gpu::CommandBuffer> foreign_list;
    foreign_list.push_back(std::move(*foreign));
    EXPECT_FALSE(other.queue().submit(std::move(foreign_list)).ok());
}

// Every length and size handed in is checked: a violation is an error, never a read past the
// end of the caller's bytes.
TEST_F(Gpu, LengthsAndSizesAreChecked) {
    using U = gpu::TextureUsage;
    // The limit itself has to work and one more has to fail, which pins the comparison to the
    // exact value.
    const auto max = device.limits().max_texture_dimension_2d;
    EXPECT_FALSE(device.create_texture({"zero", {0, 4, 1}, TextureFormat::Rgba8Unorm, U::COPY_DST, {}}).ok());
    EXPECT_FALSE(device.create_texture({"wide", {max + 1, 1, 1}, TextureFormat::Rgba8Unorm, U::COPY_DST, {}}).ok());
    EXPECT_TRUE(device.create_texture({"max", {max, 1, 1}, TextureFormat::Rgba8Unorm, U::COPY_DST, {}}).ok());

    auto t = target(4, 4, TextureFormat::Rgba8Unorm);
    const std::vector<std::uint8_t> bytes(64, 7);
    struct Write {
        const char* what;
        gpu::Origin3d origin;
        // How many of the 64 bytes are handed over; the call sees a shorter span, not a shorter
        // vector.
        std::size_t bytes;
        gpu::ImageDataLayout layout;
        gpu::Extent3d size;
        bool ok;
    };
    // A write needs offset + stride * (rows - 1) + 4 * width bytes, so the last row is counted
    // without its padding. Three rows of stride 20 need 56, which 60 covers, and stride 17 needs
    // 50. An offset of 4 brings the whole texture to 68, more than the 64 there are.
    const Write writes[] = {
        {"whole", {0, 0, 0}, 64, {0, 16, 4}, {4, 4, 1}, true},
        {"one byte short", {0, 0, 0}, 63, {0, 16, 4}, {4, 4, 1}, false},
        {"offset past the bytes", {0, 0, 0}, 64, {4, 16, 4}, {4, 4, 1}, false},
        {"rows narrower than the region", {0, 0, 0}, 64, {0, 12, 4}, {4, 4, 1}, false},
        {"rows per image too few", {0, 0, 0}, 64, {0, 16, 3}, {4, 4, 1}, false},
        {"right of the texture", {1, 0, 0}, 64, {0, 16, 4}, {4, 4, 1}, false},
        {"below the texture", {0, 4294967295u, 0}, 64, {0, 16, 1}, {4, 1, 1}, false},  // y + h wraps in 32 bits
        {"several rows without their stride", {0, 0, 0}, 64, {0, std::nullopt, 4}, {4, 4, 1}, false},
        {"last row needs only its pixels", {0, 0, 0}, 60, {0, 20, 3}, {4, 3, 1}, true},
        {"odd stride", {0, 0, 0}, 64, {0, 17, 3}, {4, 3, 1}, true},
        {"empty region", {4, 4, 0}, 0, {0, 0, 0}, {0, 0, 1}, true},
    };
    for (const auto& w : writes) {
        const auto r = queue.write_texture(t, w.origin, std::span(bytes).first(w.bytes), w.layout, w.size);
        EXPECT_EQ(r.ok(), w.ok) << w.what;
    }
    // The odd stride wrote each row from its own start.
    auto shifted = upload(1, 2, {0, 0, 0, 0, 0, 0, 0, 0});
    // The 9 is padding: with a stride of 5 the first row is bytes 0 to 3 and the second starts at
    // byte 5. If the 9 turns up in the texture, the stride was ignored.
    std::vector<std::uint8_t> odd{1, 2, 3, 4, 9, 5, 6, 7, 8};
    ASSERT_TRUE(queue.write_texture(shifted, {}, odd, {0, 5, 2}, {1, 2, 1}).ok());
    EXPECT_EQ(read(shifted).bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    auto b = device.create_buffer({"b", 16, gpu::BufferUsage::VERTEX | gpu::BufferUsage::COPY_DST});
    ASSERT_TRUE(b.ok());
    // 8 + 8 ends exactly at the buffer's 16 bytes and is allowed. Of the refused writes, 12 + 8
    // ends at 20, offset 2 is no multiple of four, and the huge offset plus 32 wraps round to 16
    // in 64 bits, which a check of the bare sum would let through.
    EXPECT_TRUE(queue.write_buffer(*b, 8, std::span(bytes).first(8)).ok());
    EXPECT_FALSE(queue.write_buffer(*b, 12, std::span(bytes).first(8)).ok());
    EXPECT_FALSE(queue.write_buffer(*b, 2, std::span(bytes).first(4)).ok());
    EXPECT_FALSE(queue.write_buffer(*b, 0xFFFFFFFFFFFFFFF0ull, std::span(bytes).first(32)).ok());

    auto rb = device.create_buffer({"rb", 1024, gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
    ASSERT_TRUE(rb.ok());
    struct Copy {
        const char* what;
        gpu::ImageDataLayout layout;
        gpu::Extent3d size;
        bool ok;
    };
    // Copies into a buffer are stricter than writes from memory: the stride has to be a multiple
    // of 256. Four rows then need 3 * 256 + 16 = 784 of the 1024 bytes, while a stride of 512
    // would need 1552.
    const Copy copies[] = {
        {"aligned", {0, 256, 4}, {4, 4, 1}, true},
        {"rows not aligned", {0, 16, 4}, {4, 4, 1}, false},
        {"past the buffer", {0, 512, 4}, {4, 4, 1}, false},
        {"outside the texture", {0, 256, 5}, {4, 5, 1}, false},
    };
    for (const auto& c : copies) {
        auto enc = device.create_command_encoder();
        enc.copy_texture_to_buffer(t, {}, *rb, c.layout, c.size);
        // The copy call itself reports nothing; an invalid command is remembered and makes
        // finish() fail.
        EXPECT_EQ(enc.finish().ok(), c.ok) << c.what;
    }

    // Draws may not read past the bound vertices; scissors may not leave the target.
    auto pl = pipeline("fs_color", TextureFormat::Rgba8Unorm);
    auto vb = vertices(quad(-1, 1, 1, -1));
    auto group = bind(t);
    struct Pass {
        const char* what;
        std::uint32_t first, count;
        std::array<std::uint32_t, 4> scissor;
        bool ok;
    };
    // The buffer holds six vertices, so six from the second on would read a seventh. In the last
    // case x + width wraps to 1 in 32 bits, which would look like a scissor inside the target.
    const Pass passes[] = {
        {"all six", 0, 6, {0, 0, 4, 4}, true},
        {"one vertex too many", 1, 6, {0, 0, 4, 4}, false},
        {"scissor one past the right", 0, 6, {1, 0, 4, 4}, false},
        {"scissor far outside", 0, 6, {4294967295u, 0, 2, 1}, false},
    };
    for (const auto& p : passes) {
        auto enc = encode(view(t), pl, vb, group, gpu::LoadOp::Load, p.scissor, p.first, p.count);
        EXPECT_EQ(enc.finish().ok(), p.ok) << p.what;
    }
    // A pipeline drawing another format than the target's.
    auto enc = device.create_command_encoder();
    // The pass is a temporary and ends with this statement, so the encoder can be finished right
    // after it.
    enc.begin_render_pass({"p", {view(t), gpu::LoadOp::Load, {}}})
        .set_pipeline(pipeline("fs_color", TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE(enc.finish().ok());
}

// A texture read only with texel loads needs no sampler; a uniform buffer reaches the shader.
TEST_F(Gpu, TexelLoadsWithAUniformBufferAndNoSampler) {
    auto loads_layout = device.create_bind_group_layout(
        {"loads-bgl",
         {{0, gpu::ShaderStage::FRAGMENT, gpu::BindGroupLayoutEntry::Kind::Texture, false},
          {1, gpu::ShaderStage::FRAGMENT, gpu::BindGroupLayoutEntry::Kind::UniformBuffer, false}}});
    // t_src is given no sampler binding, since texelFetch addresses texels directly, and the block
    // Params is tied to binding 1 of group 0.
    auto module = device.create_shader_module({"loads-shader",
                                               kVertex,
                                               R"(
layout(location = 0) out vec4 out_color;
uniform sampler2D t_src;
layout(std140) uniform Params { vec4 scale; };
void fs_main() { out_color = texelFetch(t_src, ivec2(gl_FragCoord.xy), 0) * scale; }
)",
                                               {{"t_src", 0, 0, std::nullopt}},
                                               {{"Params", 0, 1}}});
    ASSERT_TRUE(module.ok()) << module.error();
    // Written out in full because pipeline() is bound to the fixture's layout and shader. The
    // vertex layout is the same, as kVertex is used again.
    auto pl = device.create_render_pipeline(
        {"loads-pipeline",
         device.create_pipeline_layout({"loads-pl", {loads_layout}}),
         *module,
         "vs_main",
         {{sizeof(TestVertex),
           gpu::VertexStepMode::Vertex,
           {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x2, 8, 1}, {gpu::VertexFormat::Float32x4, 16, 2}}}},
         *module,
         "fs_main",
         {{TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}});
    ASSERT_TRUE(pl.ok()) << pl.error();

    auto src = upload(2, 1, {200, 100, 40, 255, 20, 40, 60, 255});
    auto params = device.create_buffer({"params", 16, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
    ASSERT_TRUE(params.ok());
    // One std140 vec4 takes 16 bytes, so the array can be copied as it is. Red is halved and blue
    // doubled: 200, 100, 40 becomes 100, 100, 80 and 20, 40, 60 becomes 10, 40, 120, with no value
    // reaching the limit of 255.
    const float scale[4] = {0.5f, 1, 2, 1};
    std::vector<std::uint8_t> bytes(16);
    std::memcpy(bytes.data(), scale, 16);
    ASSERT_TRUE(queue.write_buffer(*params, 0, bytes).ok());
    auto group = device.create_bind_group({"loads", loads_layout, {{0, view(src)}, {1, gpu::BufferBinding{*params, 0, 16}}}});
    ASSERT_TRUE(group.ok()) << group.error();

    auto out = target(2, 1, TextureFormat::Rgba8Unorm);
    draw(view(out), *pl, quad(-1, 1, 1, -1), *group);
    EXPECT_EQ(read(out).bytes, (std::vector<std::uint8_t>{100, 100, 80, 255, 10, 40, 120, 255}));

    // A pipeline whose shader reads a binding the layout lacks is refused.
    EXPECT_FALSE(device
                     .create_render_pipeline({"no-params",
                                              device.create_pipeline_layout({"test-pl", {layout}}),
                                              *module,
                                              "vs_main",
                                              {},
                                              *module,
                                              "fs_main",
                                              {{TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}})
                     .ok());
}

TEST_F(Gpu, TheCommandRecordReadsAsText) {
    auto t = target(4, 4, TextureFormat::Rgba8Unorm);
    auto pl = pipeline("fs_color", TextureFormat::Rgba8Unorm);
    auto vb = vertices(quad(-1, 1, 1, -1));
    auto group = bind(t);
    auto enc = device.create_command_encoder({"record"});
    {
        auto pass = enc.begin_render_pass({"frame", {view(t), gpu::LoadOp::Clear, {0, 0, 0, 1}}});
        pass.set_pipeline(pl);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, vb);
        // The rectangle touches both far edges of the 4 x 4 target, 1 + 3 and 2 + 2, and is still
        // valid.
        pass.set_scissor_rect(1, 2, 3, 2);
        pass.draw(0, 6);
    }
    auto cb = enc.finish();
    ASSERT_TRUE(cb.ok());
    // The names are the labels given by the fixture's helpers, so renaming one there breaks this
    // list. The 192 is the whole vertex buffer, six vertices of 32 bytes, and end_render_pass is
    // recorded by the end of the block above.
    EXPECT_EQ(cb->describe(), (std::vector<std::string>{
                                  "begin_render_pass frame test-target-view clear 0 0 0 1",
                                  "set_pipeline test-fs_color",
                                  "set_bind_group 0 test-bind-group",
                                  "set_vertex_buffer 0 test-vertices 0 192",
                                  "set_scissor_rect 1 2 3 2",
                                  "draw 0 6 0 1",
                                  "end_render_pass",
                              }));
}

}  // namespace
