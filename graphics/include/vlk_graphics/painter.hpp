#pragma once
// The quad painter: everything the renderer shows is a textured quad. The quads of one
// render pass go into one vertex list, runs that can be drawn together become batches, and
// flush uploads the list into paged vertex buffers and draws one call per batch and page.
//
// Per pass: begin, then draw operations and scissor changes in screen order, then flush
// inside the open render pass. Rectangles are in pixels of the pass's target, source
// rectangles in pixels of the texture.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vlk_graphics/atlas.hpp"
#include "vlk_graphics/color.hpp"
#include "vlk_graphics/font.hpp"
#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/texture.hpp"
#include "vlk_graphics/vertex.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_graphics {

// x, y, width, height in target pixels.
using Scissor = std::array<std::uint32_t, 4>;

// A run of consecutive vertices drawn with one texture, one scissor and one pipeline.
struct Batch {
    gpu::BindGroup bind_group;  // the texture's, bound as group 0
    std::uint64_t texture_id = 0;
    std::optional<Scissor> scissor;
    std::uint32_t first = 0;  // index of the first vertex in the pass's list
    std::uint32_t count = 0;  // a multiple of 6
    bool multiply = false;
};

// The GLSL of "sprite-shader", both stages, with the entry points vs_main and fs_main.
extern const char* const SPRITE_SHADER_VERTEX;
extern const char* const SPRITE_SHADER_FRAGMENT;

class Painter {
public:
    static constexpr std::uint32_t VERTEX_BYTES = sizeof(Vertex2d);
    static constexpr std::uint32_t FIRST_PAGE_VERTICES = 1024;

    std::vector<gpu::Buffer> vertex_pages;  // each page_size vertices long
    std::uint32_t page_size = FIRST_PAGE_VERTICES;
    std::uint64_t capacity = FIRST_PAGE_VERTICES;  // page_size x pages
    std::uint64_t largest_buffer = 0;              // the device's largest buffer in bytes
    std::vector<Vertex2d> vertices;
    std::vector<Batch> batches;
    Texture white;  // 1 x 1 opaque white, sRGB, nearest: what fill_rect draws
    gpu::Device device;
    gpu::Queue queue;
    gpu::BindGroupLayout bind_group_layout;
    gpu::RenderPipeline pipeline;           // "sprite-pipeline": straight alpha blending
    gpu::RenderPipeline multiply_pipeline;  // "sprite-multiply-pipeline": colour times the target's
    std::array<std::uint32_t, 2> target_size{1, 1};
    std::optional<Scissor> scissor;

    // Makes the layout, the shader, both pipelines, the first vertex page and the white
    // texture for targets of the given format.
    static vlk_platform::Result<Painter> create(const gpu::Device& device, const gpu::Queue& queue,
                                                gpu::TextureFormat format);

    // Starts a pass on a target of this size (each side at least 1): no vertices, no
    // batches, no scissor.
    void begin(std::uint32_t width, std::uint32_t height);
    // The scissor the following quads take, or none.
    void set_scissor(std::optional<Scissor> scissor);

    // Appends the quad; it joins the last batch when that has the same texture, scissor and
    // pipeline, else starts a batch.
    void push_quad(std::uint64_t texture_id, const gpu::BindGroup& bind_group, const Quad& quad, bool multiply);

    void fill_rect(const Rect& rect, const Color& color);
    void draw_sprite(const Atlas& atlas, std::uint32_t index, const Rect& dst, const Color& color);
    void draw_texture(const Texture& texture, const Rect& dst, const Rect& src, const Color& color);
    // The sprite's shape filled with the colour.
    void draw_texture_silhouette(const Texture& texture, const Rect& dst, const Rect& src, const Color& color);
    // A radial glow over dst; the texture only decides the batch.
    void draw_texture_aura(const Texture& texture, const Rect& dst, const Color& color);
    void draw_texture_aura_part(const Texture& texture, const Rect& dst, const Rect& part, const Color& color);
    // Multiplies the target's colour by the texture's, keeping the target's alpha.
    void draw_texture_multiply(const Texture& texture, const Rect& dst, const Rect& src);
    // Draws the cached glyphs of the text with the line's top left at (x, y); gives how far
    // the pen moved. Glyphs not in the font's cache draw nothing and do not move the pen.
    float draw_text(const Font& font, float size, std::string_view text, float x, float y, const Color& color);

    // Uploads the pass's vertices and draws every batch into the open pass. Nothing at all
    // happens for a pass without quads. Fails only when a vertex page cannot be made or
    // written.
    vlk_platform::Result<void> flush(gpu::RenderPass& pass);

    // The largest page the device's largest buffer holds: a multiple of 6 vertices, at least 6.
    std::uint32_t max_page_vertices() const;
    // Makes sure n vertices fit the pages, replacing every page when they do not.
    vlk_platform::Result<void> reserve_vertices(std::uint64_t n);

private:
    explicit Painter(Texture white_texture) : white(std::move(white_texture)) {}
    Size2 target() const { return {target_size[0], target_size[1]}; }
};

}  // namespace vlk_graphics
