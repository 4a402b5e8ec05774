/*
 * Collects textured quads for a frame and draws them in few calls. After create, a frame runs
 * begin, then set_scissor and push_quad as needed, then flush. push_quad appends vertices and
 * joins neighbouring quads of equal state into batches; flush grows the vertex pages if needed,
 * uploads the vertices and replays the batches in order. One shader serves all quads, with a mode
 * in each vertex choosing the shading.
 */
#include "vlk_graphics/painter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>


namespace vlk_graphics {

namespace painter {
// The sprite shader's behaviour in GLSL: clip position from the vertex, uv, colour and mode
// passed through; the fragment samples the texture first in every mode, then shades by mode.
const char* const vertex_source = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 3) in float mode;
out vec2 v_uv;
out vec4 v_color;
out float v_mode;
void vs_main() {
    gl_Position = vec4(position, 0.0, 1.0);
    v_uv = uv;
    v_color = color;
    v_mode = mode;
}
)";

// The mode is a float, so it is compared with halves: about 0 is texture times colour, 1 takes
// only the texture's alpha, 2 draws the aura and 3 the ink. Black ink has dark 1 and exponent 2.2,
// which lifts a coverage of 0.5 to about 0.78; white ink has exponent 1. The aura reaches 0 at the
// middle of each side, so the corners are clear.
const char* const fragment_source = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_mode;
layout(location = 0) out vec4 out_color;
uniform sampler2D t_tex;
// Where the aura's radial falloff begins.
const float AURA_INNER = 0.0;
void fs_main() {
    vec4 tex = texture(t_tex, v_uv);
    if (v_mode > 2.5) {
        // Dark ink lifts partial coverage so that, blended in linear light, it looks as heavy
        // as an sRGB-space blend; light ink keeps its coverage.
        float y = 0.2126 * v_color.r + 0.7152 * v_color.g + 0.0722 * v_color.b;
        float dark = clamp(1.0 - 2.0 * pow(y, 1.0 / 2.2), 0.0, 1.0);
        float a = 1.0 - pow(1.0 - tex.a, mix(1.0, 2.2, dark));
        out_color = vec4(tex.rgb * v_color.rgb, a * v_color.a);
    } else if (v_mode > 1.5) {
        float d = 2.0 * distance(v_uv, vec2(0.5, 0.5));
        out_color = vec4(v_color.rgb, (1.0 - smoothstep(AURA_INNER, 1.0, d)) * v_color.a);
    } else if (v_mode > 0.5) {
        out_color = vec4(v_color.rgb, tex.a * v_color.a);
    } else {
        out_color = tex * v_color;
    }
}
)";
}  // namespace painter

const char* const SPRITE_SHADER_VERTEX = painter::vertex_source;
const char* const SPRITE_SHADER_FRAGMENT = painter::fragment_source;

namespace {

using vlk_platform::err;

// The offsets 0, 8, 16 and 32 must agree with the vertex layout in memory, and the last numbers
// with the locations in vertex_source. The alpha and multiply pipelines differ only in label and
// blend state.
gpu::Result<gpu::RenderPipeline> make_pipeline(const gpu::Device& device, const std::string& label,
                                               const gpu::PipelineLayout& layout, const gpu::ShaderModule& shader,
                                               gpu::TextureFormat format, const gpu::BlendState& blend) {
    return device.create_render_pipeline({label,
                                          layout,
                                          shader,
                                          "vs_main",
                                          {{Painter::VERTEX_BYTES,
                                            gpu::VertexStepMode::Vertex,
                                            {{gpu::VertexFormat::Float32x2, 0, 0},
                                             {gpu::VertexFormat::Float32x2, 8, 1},
                                             {gpu::VertexFormat::Float32x4, 16, 2},
                                             {gpu::VertexFormat::Float32, 32, 3}}}},
                                          shader,
                                          "fs_main",
                                          {{format, blend, gpu::ColorWrites::ALL}},
                                          gpu::PrimitiveTopology::TriangleList});
}

// COPY_DST is needed because flush fills the page through the queue.
gpu::Result<gpu::Buffer> make_page(const gpu::Device& device, std::uint64_t vertices) {
    return device.create_buffer(
        {"sprite-vertices", vertices * Painter::VERTEX_BYTES, gpu::BufferUsage::VERTEX | gpu::BufferUsage::COPY_DST});
}

// The most vertices one page can hold, within 32 bits because draw takes 32-bit numbers. Rounding
// down to a multiple of 6 keeps a quad from being split between two pages: room for 27 vertices
// gives 24. The result is at least 6, never 0, as flush divides by the page size.
std::uint32_t max_page_vertices_for(std::uint64_t largest_buffer) {
    std::uint64_t n = std::min<std::uint64_t>(largest_buffer / Painter::VERTEX_BYTES, 4294967295u);
    n -= n % 6;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 6));
}

}  // namespace

// Each step that can fail returns its error at once, and the Painter is put together only after
// all of them have succeeded.
vlk_platform::Result<Painter> Painter::create(const gpu::Device& device, const gpu::Queue& queue,
                                              gpu::TextureFormat format) {
    const gpu::BindGroupLayout layout = texture_bind_group_layout(device);
    auto shader = device.create_shader_module(
        {"sprite-shader", painter::vertex_source, painter::fragment_source, {{"t_tex", 0, 0, 1}}, {}});
    if (!shader) return std::move(shader).take_error();
    const auto pipeline_layout = device.create_pipeline_layout({"sprite-pl", {layout}});
    auto alpha = make_pipeline(device, "sprite-pipeline", pipeline_layout, *shader, format,
                               gpu::BlendState::alpha_blending());
    if (!alpha) return std::move(alpha).take_error();
    // The target's colour times the quad's; the target's alpha kept.
    const gpu::BlendState multiply{{gpu::BlendFactor::Dst, gpu::BlendFactor::Zero, gpu::BlendOperation::Add},
                                   {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
    auto mult = make_pipeline(device, "sprite-multiply-pipeline", pipeline_layout, *shader, format, multiply);
    if (!mult) return std::move(mult).take_error();
    // The first page is 1,024 vertices, or the largest page of a device whose largest buffer
    // is smaller than that: a page the device refuses would leave the painter without any.
    const std::uint64_t largest_buffer = device.limits().max_buffer_size;
    const std::uint32_t first_page = std::min(FIRST_PAGE_VERTICES, max_page_vertices_for(largest_buffer));
    auto page = make_page(device, first_page);
    if (!page) return std::move(page).take_error();
    // One opaque white texel: multiplied by it, a quad's colour stays as it is.
    const std::uint8_t white_bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    auto white = Texture::build(device, queue, layout, 1, 1, white_bytes, gpu::TextureFormat::Rgba8UnormSrgb, false);
    if (!white) return std::move(white).take_error();

    Painter p(std::move(*white));
    p.vertex_pages.push_back(*page);
    p.page_size = first_page;
    // capacity is the page size times the number of pages, here one; reserve_vertices keeps to the
    // same rule.
    p.capacity = first_page;
    p.largest_buffer = largest_buffer;
    p.device = device;
    p.queue = queue;
    p.bind_group_layout = layout;
    p.pipeline = *alpha;
    p.multiply_pipeline = *mult;
    return p;
}

// Starts a frame and drops the previous one's quads, which flush leaves in place. The scissor is
// reset too, so it doesn't carry over. A size of 0 becomes 1.
void Painter::begin(std::uint32_t width, std::uint32_t height) {
    target_size = {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)};
    vertices.clear();
    batches.clear();
    scissor.reset();
}

// Applies to quads pushed from now on; each batch keeps the scissor it was made with.
void Painter::set_scissor(std::optional<Scissor> s) { scissor = s; }

// Only the last batch can grow, which keeps the paint order: textures A, A, B, A give batches of
// 12, 6 and 6 vertices. A joined quad's bind group is not stored, so equal texture ids must stand
// for the same bind group.
void Painter::push_quad(std::uint64_t texture_id, const gpu::BindGroup& bind_group, const Quad& quad, bool multiply) {
    const auto first = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), quad.begin(), quad.end());
    if (!batches.empty()) {
        Batch& last = batches.back();
        if (last.texture_id == texture_id && last.scissor == scissor && last.multiply == multiply) {
            last.count += 6;
            return;
        }
    }
    batches.push_back(Batch{bind_group, texture_id, scissor, first, 6, multiply});
}

std::uint32_t Painter::max_page_vertices() const { return max_page_vertices_for(largest_buffer); }

// Makes room for n vertices and never shrinks. One page is rounded up to a power of two, 1,500 to
// 2,048, so that slow growth doesn't allocate each time. When n exceeds the largest page, several
// of that size are made: 2,500 vertices with pages of 1,200 need 3.
vlk_platform::Result<void> Painter::reserve_vertices(std::uint64_t n) {
    if (n <= capacity) return {};
    const std::uint64_t largest = max_page_vertices();
    std::uint64_t size = 0, pages = 1;
    if (largest < n) {
        size = largest;
        pages = (n + largest - 1) / largest;
    } else if (n == 1) {
        size = 1;
    } else {
        size = std::min<std::uint64_t>(largest, std::bit_ceil(n));
    }
    std::vector<gpu::Buffer> fresh;
    fresh.reserve(static_cast<std::size_t>(pages));
    for (std::uint64_t i = 0; i < pages; ++i) {
        auto page = make_page(device, size);
        if (!page) return std::move(page).take_error();
        fresh.push_back(std::move(*page));
    }
    // Swapped in only after every page has been made, so a failure leaves the old pages and their
    // sizes valid. The new pages start without the old contents, so this must come before the
    // upload.
    vertex_pages = std::move(fresh);
    page_size = static_cast<std::uint32_t>(size);
    capacity = size * pages;
    return {};
}

// Does nothing for an empty frame. Otherwise it uploads all vertices first, then records the
// draws. A failed allocation or upload returns before anything is recorded in the pass.
vlk_platform::Result<void> Painter::flush(gpu::RenderPass& pass) {
    const std::uint64_t n = vertices.size();
    if (n == 0) return {};
    if (auto r = reserve_vertices(n); !r) return r;

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(vertices.data());
    for (std::uint64_t start = 0, page = 0; start < n; start += page_size, ++page) {
        // The last page may be partly filled: 2,500 vertices over pages of 1,200 are written as
        // 1,200, 1,200 and 100.
        const std::uint64_t count = std::min<std::uint64_t>(page_size, n - start);
        auto written = queue.write_buffer(vertex_pages[page], 0,
                                          {bytes + start * VERTEX_BYTES, static_cast<std::size_t>(count * VERTEX_BYTES)});
        if (!written) return written;
    }

    const std::uint32_t W = target_size[0], H = target_size[1];
    pass.set_pipeline(pipeline);
    // These three mirror what is set on the pass, so that state is changed only when a batch
    // differs. The first value matches the alpha pipeline set just above, and the empty page makes
    // the first draw bind one.
    bool multiply = false;
    bool scissored = false;
    std::optional<std::uint64_t> bound_page;
    for (const Batch& b : batches) {
        if (b.multiply != multiply) {
            multiply = b.multiply;
            pass.set_pipeline(multiply ? multiply_pipeline : pipeline);
        }
        if (b.scissor) {
            const auto [x, y, w, h] = *b.scissor;
            // The origin is clamped first, so W - x0 and H - y0 can't wrap. On a target 800 wide,
            // x 700 with width 200 is cut to 100, and a scissor wholly outside gets a size of 0.
            const std::uint32_t x0 = std::min(x, W), y0 = std::min(y, H);
            pass.set_scissor_rect(x0, y0, std::min(W - x0, w), std::min(H - y0, h));
        } else if (scissored) {
            // A scissor stays set on the pass, so the first batch without one must open it to the
            // full target again.
            pass.set_scissor_rect(0, 0, W, H);
        }
        scissored = b.scissor.has_value();
        pass.set_bind_group(0, b.bind_group);
        const std::uint64_t end = std::uint64_t{b.first} + b.count;
        // A batch can run over a page boundary and is then drawn in pieces. With pages of 1,200, a
        // batch of 12 starting at 1,194 draws 6 vertices from 1,194 on page 0 and 6 from 0 on page
        // 1.
        for (std::uint64_t v = b.first; v < end;) {
            const std::uint64_t page = v / page_size;
            if (bound_page != page) {
                pass.set_vertex_buffer(0, vertex_pages[page]);
                bound_page = page;
            }
            const std::uint64_t local = v - page * page_size;
            const std::uint64_t count = std::min(end - v, page_size - local);
            pass.draw(static_cast<std::uint32_t>(local), static_cast<std::uint32_t>(count));
            v += count;
        }
    }
    return {};
}

}  // namespace vlk_graphics
