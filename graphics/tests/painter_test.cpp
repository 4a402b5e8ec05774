// The quad painter: its batches and draw calls read from the GPU layer's command record,
// its vertex pages, and what each shader mode and blend state leaves in real pixels.

#include "vlk_graphics/painter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/gpu_fixture.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;
using Rgba = std::array<std::uint8_t, 4>;
using Lines = std::vector<std::string>;

const Color kBackdrop = Color::from_srgb8(22, 22, 28, 1);

class PainterTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto p = Painter::create(device, queue, gpu::TextureFormat::Rgba8UnormSrgb);
        ASSERT_TRUE(p.ok()) << p.error();
        painter.emplace(std::move(*p));
    }

    Texture texture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
        auto t = Texture::from_rgba(device, queue, painter->bind_group_layout, w, h, rgba);
        EXPECT_TRUE(t.ok()) << (t ? "" : t.error());
        return std::move(*t);
    }

    // One pass of the painter into the target: begin, the draw operations, flush. Gives the
    // finished record without submitting it.
    gpu::CommandBuffer record(const gpu::Texture& into, const std::function<void(Painter&)>& draw,
                              Color clear = kBackdrop) {
        auto view = into.create_view({"frame-view", std::nullopt});
        EXPECT_TRUE(view.ok());
        painter->begin(into.width(), into.height());
        draw(*painter);
        auto enc = device.create_command_encoder({"frame"});
        {
            auto pass = enc.begin_render_pass({"frame", {*view, gpu::LoadOp::Clear, {clear.r, clear.g, clear.b, clear.a}}});
            auto flushed = painter->flush(pass);
            EXPECT_TRUE(flushed.ok()) << (flushed ? "" : flushed.error());
        }
        auto cb = enc.finish();
        EXPECT_TRUE(cb.ok()) << (cb ? "" : cb.error());
        return cb ? std::move(*cb) : gpu::CommandBuffer{};
    }

    // The commands between the pass's start and end.
    Lines draws(const gpu::Texture& into, const std::function<void(Painter&)>& draw) {
        Lines all = record(into, draw).describe();
        EXPECT_GE(all.size(), 2u);
        return Lines(all.begin() + 1, all.end() - 1);
    }

    Picture paint(const gpu::Texture& into, const std::function<void(Painter&)>& draw, Color clear = kBackdrop) {
        std::vector<gpu::CommandBuffer> list;
        list.push_back(record(into, draw, clear));
        EXPECT_TRUE(queue.submit(std::move(list)).ok());
        return read(into);
    }

    std::optional<Painter> painter;
};

TEST_F(PainterTest, CreationMakesOnePageTheWhiteTextureAndBothPipelines) {
    const Painter& p = *painter;
    EXPECT_EQ(p.page_size, 1024u);
    EXPECT_EQ(p.capacity, 1024u);
    ASSERT_EQ(p.vertex_pages.size(), 1u);
    EXPECT_EQ(p.vertex_pages[0].size(), 36864u);
    EXPECT_EQ(p.vertex_pages[0].label(), "sprite-vertices");
    EXPECT_EQ(p.pipeline.label(), "sprite-pipeline");
    EXPECT_EQ(p.multiply_pipeline.label(), "sprite-multiply-pipeline");
    EXPECT_EQ(p.bind_group_layout.label(), "sprite-texture-bgl");
    EXPECT_EQ(p.white.width, 1u);
    EXPECT_EQ(p.white.texture.format(), gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(p.largest_buffer, device.limits().max_buffer_size);
    EXPECT_EQ(p.target_size, (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_FALSE(p.scissor.has_value());
}

TEST_F(PainterTest, OnlyTheSameTextureScissorAndPipelineShareABatch) {
    Painter& p = *painter;
    const Texture t = texture(1, 1, {255, 0, 0, 255});
    const Color c{1, 1, 1, 1};
    struct Want {
        std::uint64_t id;
        std::optional<Scissor> scissor;
        std::uint32_t first, count;
        bool multiply;
    };
    auto check = [&](const std::vector<Want>& want, const char* what) {
        ASSERT_EQ(p.batches.size(), want.size()) << what;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const Batch& b = p.batches[i];
            EXPECT_EQ(b.texture_id, want[i].id) << what << " batch " << i;
            EXPECT_EQ(b.scissor, want[i].scissor) << what << " batch " << i;
            EXPECT_EQ(b.first, want[i].first) << what << " batch " << i;
            EXPECT_EQ(b.count, want[i].count) << what << " batch " << i;
            EXPECT_EQ(b.multiply, want[i].multiply) << what << " batch " << i;
        }
        EXPECT_EQ(p.vertices.size(), want.empty() ? 0 : want.back().first + want.back().count) << what;
    };
    const std::uint64_t w = p.white.id;

    p.begin(100, 50);
    p.fill_rect({0, 0, 10, 10}, c);
    p.fill_rect({10, 0, 10, 10}, c);
    check({{w, std::nullopt, 0, 12, false}}, "two fills");

    p.begin(100, 50);
    p.fill_rect({0, 0, 10, 10}, c);
    p.draw_texture(t, {0, 0, 10, 10}, {0, 0, 1, 1}, c);
    p.fill_rect({0, 0, 10, 10}, c);
    check({{w, std::nullopt, 0, 6, false}, {t.id, std::nullopt, 6, 6, false}, {w, std::nullopt, 12, 6, false}},
          "a texture between two fills");

    p.begin(100, 50);
    p.draw_texture(t, {0, 0, 10, 10}, {0, 0, 1, 1}, c);
    p.set_scissor(Scissor{0, 0, 5, 5});
    p.draw_texture(t, {0, 0, 10, 10}, {0, 0, 1, 1}, c);
    p.draw_texture_silhouette(t, {0, 0, 10, 10}, {0, 0, 1, 1}, c);  // another mode, same batch
    p.set_scissor(Scissor{0, 0, 5, 6});
    p.draw_texture_aura(t, {0, 0, 10, 10}, c);
    p.draw_texture_multiply(t, {0, 0, 10, 10}, {0, 0, 1, 1});
    p.draw_texture_multiply(t, {0, 0, 10, 10}, {0, 0, 1, 1});
    check({{t.id, std::nullopt, 0, 6, false},
           {t.id, Scissor{0, 0, 5, 5}, 6, 12, false},
           {t.id, Scissor{0, 0, 5, 6}, 18, 6, false},
           {t.id, Scissor{0, 0, 5, 6}, 24, 12, true}},
          "scissors and the multiply pipeline");

    // begin forgets the pass and its scissor.
    p.begin(0, 7);
    EXPECT_EQ(p.target_size, (std::array<std::uint32_t, 2>{1, 7}));
    EXPECT_FALSE(p.scissor.has_value());
    check({}, "a new pass");
}

TEST_F(PainterTest, APassWithoutQuadsSetsAndDrawsNothing) {
    auto t = target(8, 8);
    EXPECT_EQ(draws(t, [](Painter&) {}), Lines{});
}

// One draw call per batch; the pipeline, the scissor and the vertex buffer are set where
// the batches change them.
TEST_F(PainterTest, FlushSetsPipelinesScissorsAndPagesWhereBatchesChangeThem) {
    auto t = target(100, 50);
    const Texture tex = texture(1, 1, {255, 0, 0, 255});
    const Color c{1, 1, 1, 1};
    EXPECT_EQ(draws(t,
                    [&](Painter& p) {
                        p.fill_rect({0, 0, 10, 10}, c);
                        p.set_scissor(Scissor{1, 2, 3, 4});
                        p.fill_rect({0, 0, 10, 10}, c);
                        p.set_scissor(std::nullopt);
                        p.fill_rect({0, 0, 10, 10}, c);
                        p.fill_rect({0, 0, 10, 10}, c);
                        p.draw_texture_multiply(tex, {0, 0, 10, 10}, {0, 0, 1, 1});
                        p.draw_texture(tex, {0, 0, 10, 10}, {0, 0, 1, 1}, c);
                        p.set_scissor(Scissor{90, 40, 50, 50});  // reaches past the target
                        p.draw_texture(tex, {0, 0, 10, 10}, {0, 0, 1, 1}, c);
                        p.set_scissor(Scissor{150, 10, 5, 5});  // starts beyond it
                        p.draw_texture(tex, {0, 0, 10, 10}, {0, 0, 1, 1}, c);
                    }),
              (Lines{
                  "set_pipeline sprite-pipeline",
                  "set_bind_group 0 sprite-bind-group",
                  "set_vertex_buffer 0 sprite-vertices 0 36864",
                  "draw 0 6 0 1",
                  "set_scissor_rect 1 2 3 4",
                  "set_bind_group 0 sprite-bind-group",
                  "draw 6 6 0 1",
                  "set_scissor_rect 0 0 100 50",
                  "set_bind_group 0 sprite-bind-group",
                  "draw 12 12 0 1",
                  "set_pipeline sprite-multiply-pipeline",
                  "set_bind_group 0 sprite-bind-group",
                  "draw 24 6 0 1",
                  "set_pipeline sprite-pipeline",
                  "set_bind_group 0 sprite-bind-group",
                  "draw 30 6 0 1",
                  "set_scissor_rect 90 40 10 10",
                  "set_bind_group 0 sprite-bind-group",
                  "draw 36 6 0 1",
                  "set_scissor_rect 100 10 0 5",
                  "set_bind_group 0 sprite-bind-group",
                  "draw 42 6 0 1",
              }));
}

TEST_F(PainterTest, PagesGrowToAPowerOfTwoAndNeverShrink) {
    auto t = target(16, 16);
    auto quads = [](std::uint32_t n) {
        return [n](Painter& p) {
            for (std::uint32_t i = 0; i < n; ++i) p.fill_rect({0, 0, 1, 1}, {1, 1, 1, 1});
        };
    };
    EXPECT_EQ(draws(t, quads(172)), (Lines{"set_pipeline sprite-pipeline", "set_bind_group 0 sprite-bind-group",
                                           "set_vertex_buffer 0 sprite-vertices 0 73728", "draw 0 1032 0 1"}));
    EXPECT_EQ(painter->page_size, 2048u);
    EXPECT_EQ(painter->capacity, 2048u);
    ASSERT_EQ(painter->vertex_pages.size(), 1u);
    EXPECT_EQ(painter->vertex_pages[0].size(), 73728u);

    const gpu::Buffer kept = painter->vertex_pages[0];
    draws(t, quads(1));
    EXPECT_EQ(painter->page_size, 2048u);
    EXPECT_EQ(painter->vertex_pages[0], kept);
}

// A device whose largest buffer is 36,000 bytes: pages of 996 vertices; 1,998 vertices take
// three pages, and a batch across a page boundary is drawn in two calls. Every quad still
// lands where it should.
TEST_F(PainterTest, ASmallLargestBufferSplitsTheFrameIntoPagesWithoutSplittingQuads) {
    gpu::Limits limits = gpu::Limits::downlevel_defaults();
    limits.max_buffer_size = 36000;
    device = headless_device({"small-buffers", limits});
    ASSERT_TRUE(device);
    queue = device.queue();
    auto p = Painter::create(device, queue, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(p.ok()) << p.error();
    painter.emplace(std::move(*p));
    EXPECT_EQ(painter->max_page_vertices(), 996u);
    // The first page fits the device too.
    EXPECT_EQ(painter->page_size, 996u);
    EXPECT_EQ(painter->vertex_pages[0].size(), 35856u);

    auto t = target(40, 10);
    const Texture red = texture(1, 1, {255, 0, 0, 255});
    auto frame = [&](Painter& p) {
        for (std::uint32_t i = 0; i < 200; ++i) p.fill_rect({float(i % 40), float(i / 40), 1, 1}, {1, 1, 1, 1});
        for (std::uint32_t i = 200; i < 333; ++i) p.draw_texture(red, {float(i % 40), float(i / 40), 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 1});
    };
    EXPECT_EQ(draws(t, frame), (Lines{
                                   "set_pipeline sprite-pipeline",
                                   "set_bind_group 0 sprite-bind-group",
                                   "set_vertex_buffer 0 sprite-vertices 0 35856",
                                   "draw 0 996 0 1",
                                   "set_vertex_buffer 0 sprite-vertices 0 35856",
                                   "draw 0 204 0 1",
                                   "set_bind_group 0 sprite-bind-group",
                                   "draw 204 792 0 1",
                                   "set_vertex_buffer 0 sprite-vertices 0 35856",
                                   "draw 0 6 0 1",
                               }));
    EXPECT_EQ(painter->vertex_pages.size(), 3u);
    EXPECT_EQ(painter->capacity, 2988u);

    const Picture pic = paint(t, frame);
    save_artifact("painter_pages", pic, 8);
    for (std::uint32_t i = 0; i < 400; ++i) {
        const Rgba want = i < 200 ? Rgba{255, 255, 255, 255} : i < 333 ? Rgba{255, 0, 0, 255} : Rgba{22, 22, 28, 255};
        ASSERT_EQ(pic.at(i % 40, i / 40), want) << "quad " << i;
    }
}

TEST_F(PainterTest, PagesForFramesBeyondTheLargestBuffer) {
    struct Case {
        std::uint64_t largest, n;
        std::uint32_t page_size;
        std::size_t pages;
    };
    const Case cases[] = {
        {1ull << 30, 1032, 2048, 1},
        {1ull << 30, 1024, 1024, 1},      // within the capacity: kept
        {36000, 1998, 996, 3},
        {36000, 996 * 2, 996, 2},
        {100, 2000, 6, 334},              // the largest buffer holds less than 6 vertices: pages of 6
        {36 * 3000, 2500, 3000, 1},       // 2,500 rounds up to 4,096, capped at the largest page
    };
    for (const auto& k : cases) {
        painter->largest_buffer = k.largest;
        painter->page_size = 1024;
        painter->capacity = 1024;
        ASSERT_TRUE(painter->reserve_vertices(k.n).ok());
        EXPECT_EQ(painter->page_size, k.page_size) << k.largest << " " << k.n;
        EXPECT_EQ(painter->vertex_pages.size(), k.pages) << k.largest << " " << k.n;
        EXPECT_EQ(painter->capacity, std::uint64_t{k.page_size} * k.pages) << k.largest << " " << k.n;
    }
}

// Each shader mode on the real driver, over the backdrop.
TEST_F(PainterTest, ShaderModesOnTheDriver) {
    auto t = target(64, 16);
    // Four opaque texels, and one row of alpha 255 above one of alpha 0.
    const Texture quads = texture(2, 2, {200, 10, 10, 255, 10, 200, 10, 255, 10, 10, 200, 255, 250, 250, 250, 255});
    const Texture shape = texture(1, 2, {255, 255, 255, 255, 255, 255, 255, 0});
    const Color white{1, 1, 1, 1};
    const Color green = Color::from_srgb8(0, 255, 0, 1);
    const Picture p = paint(t, [&](Painter& pt) {
        pt.draw_texture(quads, {0, 0, 16, 16}, {0, 0, 2, 2}, white);
        pt.draw_texture_silhouette(shape, {16, 0, 16, 16}, {0, 0, 1, 2}, green);
        pt.draw_texture_aura(shape, {32, 0, 16, 16}, Color::from_srgb8(255, 200, 0, 1));
        pt.draw_texture_aura_part(shape, {48, 0, 16, 16}, {0.5f, 0.5f, 0.5f, 0.5f}, Color::from_srgb8(255, 200, 0, 1));
    });
    save_artifact("painter_modes", p, 8);

    // Normal: the texture times white, texel for texel, its first row on top.
    EXPECT_EQ(p.at(4, 4), (Rgba{200, 10, 10, 255}));
    EXPECT_EQ(p.at(12, 4), (Rgba{10, 200, 10, 255}));
    EXPECT_EQ(p.at(4, 12), (Rgba{10, 10, 200, 255}));
    EXPECT_EQ(p.at(12, 12), (Rgba{250, 250, 250, 255}));
    // Silhouette: one colour where the sprite is opaque, the backdrop where it is not.
    EXPECT_EQ(p.at(24, 4), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(p.at(24, 12), (Rgba{22, 22, 28, 255}));
    // Aura: full at the centre, nothing beyond the edge midpoints, fading between.
    EXPECT_NEAR(p.at(40, 8)[0], 255, 2);
    EXPECT_NEAR(p.at(40, 8)[1], 200, 2);
    EXPECT_EQ(p.at(32, 0), (Rgba{22, 22, 28, 255}));
    EXPECT_GT(p.at(36, 8)[0], 22);
    EXPECT_LT(p.at(36, 8)[0], p.at(39, 8)[0]);
    // Aura part: the lower right quarter of the glow, so its full corner is the top left.
    EXPECT_NEAR(p.at(48, 0)[0], 255, 2);
    EXPECT_EQ(p.at(63, 15), (Rgba{22, 22, 28, 255}));
}

// Text mode: dark ink lifts partial coverage to what an sRGB-space blend would give, light
// ink keeps its coverage. The glyph here is one white texel of coverage 128.
TEST_F(PainterTest, TextModeLiftsPartialCoverageForDarkInkOnly) {
    auto t = target(2, 1);
    const Texture glyph = texture(1, 1, {255, 255, 255, 128});
    const Picture p = paint(t, [&](Painter& pt) {
        pt.fill_rect({0, 0, 1, 1}, {1, 1, 1, 1});
        pt.fill_rect({1, 0, 1, 1}, {0, 0, 0, 1});
        pt.push_quad(glyph.id, glyph.bind_group,
                     vertex::quad_vertices_text({0, 0, 1, 1}, {0, 0, 1, 1}, {1, 1}, pt.target_size, {0, 0, 0, 1}), false);
        pt.push_quad(glyph.id, glyph.bind_group,
                     vertex::quad_vertices_text({1, 0, 1, 1}, {0, 0, 1, 1}, {1, 1}, pt.target_size, {1, 1, 1, 1}), false);
    });
    // Black ink at half coverage on white: 128, as an sRGB-space blend (without the lift the
    // linear blend would give 188).
    EXPECT_NEAR(p.at(0, 0)[0], 128, 1);
    // White ink at half coverage on black: the linear blend, about 188.
    EXPECT_NEAR(p.at(1, 0)[0], 188, 1);
}

TEST_F(PainterTest, BlendStatesMixInLinearLightAndMultiplyKeepsTheTargetsAlpha) {
    auto t = target(2, 1);
    const Texture red = texture(1, 1, {255, 0, 0, 255});
    // Half-transparent white over black stores about 188, not 128: the blend is in linear light.
    const Picture over = paint(t, [&](Painter& p) {
        p.fill_rect({0, 0, 2, 1}, {0, 0, 0, 1});
        p.fill_rect({0, 0, 1, 1}, {1, 1, 1, 0.5f});
    });
    EXPECT_NEAR(over.at(0, 0)[0], 188, 1);
    EXPECT_EQ(over.at(0, 0)[3], 255);
    EXPECT_EQ(over.at(1, 0), (Rgba{0, 0, 0, 255}));

    // Multiply: a grey target of alpha 0.25 times red keeps its red, loses green and blue,
    // and keeps alpha 0.25.
    const Picture mult = paint(
        t, [&](Painter& p) { p.draw_texture_multiply(red, {0, 0, 1, 1}, {0, 0, 1, 1}); }, Color{0.5f, 0.5f, 0.5f, 0.25f});
    EXPECT_NEAR(mult.at(0, 0)[0], 188, 1);
    EXPECT_EQ(mult.at(0, 0)[1], 0);
    EXPECT_EQ(mult.at(0, 0)[2], 0);
    EXPECT_EQ(mult.at(0, 0)[3], 64);
    EXPECT_EQ(mult.at(1, 0)[3], 64);
}

TEST_F(PainterTest, ScissorsCutQuadsAtTheTargetsEdgesAndMayBeEmpty) {
    auto t = target(8, 6);
    const Picture p = paint(t, [&](Painter& pt) {
        pt.set_scissor(Scissor{6, 4, 100, 100});  // reaches past the right and bottom edges
        pt.fill_rect({0, 0, 8, 6}, {1, 1, 1, 1});
        pt.set_scissor(Scissor{0, 0, 0, 6});  // empty
        pt.fill_rect({0, 0, 8, 6}, {1, 0, 0, 1});
        pt.set_scissor(Scissor{9, 0, 3, 3});  // starts beyond the target: empty
        pt.fill_rect({0, 0, 8, 6}, {1, 0, 0, 1});
        pt.set_scissor(Scissor{0, 0, 1, 1});  // the top left pixel
        pt.fill_rect({0, 0, 8, 6}, {0, 0, 1, 1});
    });
    save_artifact("painter_scissors", p, 16);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const Rgba want = (x == 0 && y == 0) ? Rgba{0, 0, 255, 255}
                              : (x >= 6 && y >= 4) ? Rgba{255, 255, 255, 255}
                                                   : Rgba{22, 22, 28, 255};
            EXPECT_EQ(p.at(x, y), want) << x << "," << y;
        }
    }
}

std::vector<std::uint8_t> font_bytes(const char* file) {
    std::ifstream in(std::string(VLK_BUILD_ASSETS_DIR) + "/fonts/" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(PainterTest, TextDrawsCachedGlyphsAndSkipsMissingOnes) {
    auto loaded = Font::from_bytes(device, queue, font_bytes("DejaVuSans.ttf"));
    ASSERT_TRUE(std::holds_alternative<Font>(loaded));
    Font& font = std::get<Font>(loaded);
    const float px = 24;
    font.prepare(queue, px, "Vorlix a b");

    auto t = target(160, 40);
    float advance = 0;
    const Picture p = paint(t, [&](Painter& pt) {
        pt.fill_rect({0, 0, 160, 40}, {1, 1, 1, 1});
        advance = pt.draw_text(font, px, "Vorlix", 4, 4, {0, 0, 0, 1});
    });
    save_artifact("painter_text", p, 4);
    EXPECT_FLOAT_EQ(advance, font.measure(px, "Vorlix"));
    // Ink inside the line, paper around it.
    std::uint32_t ink = 0;
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 160; ++x) ink += p.at(x, y)[0] < 100;
    }
    EXPECT_GT(ink, 100u);
    EXPECT_EQ(p.at(2, 2), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(p.at(150, 35), (Rgba{255, 255, 255, 255}));

    // A space advances without a quad; "c" is not cached, so it neither draws nor advances.
    painter->begin(160, 40);
    const float spaced = painter->draw_text(font, px, "a b", 0, 0, {0, 0, 0, 1});
    EXPECT_EQ(painter->vertices.size(), 12u);
    EXPECT_FLOAT_EQ(spaced, font.measure(px, "a b"));
    painter->begin(160, 40);
    const float skipped = painter->draw_text(font, px, "acb", 0, 0, {0, 0, 0, 1});
    EXPECT_EQ(painter->vertices.size(), 12u);
    EXPECT_FLOAT_EQ(skipped, font.measure(px, "ab"));
    EXPECT_EQ(painter->draw_text(font, px, "", 0, 0, {0, 0, 0, 1}), 0.0f);
    // Another size is another cache entry: nothing drawn yet.
    EXPECT_EQ(painter->draw_text(font, 25, "ab", 0, 0, {0, 0, 0, 1}), 0.0f);
    // Every glyph quad is in text mode, in the glyph atlas's batch.
    for (const auto& v : painter->vertices) EXPECT_EQ(v.mode, 3.0f);
    EXPECT_EQ(painter->batches.back().texture_id, font.atlas.id);
}

}  // namespace
