#pragma once
// The painter's vertex and the functions that turn target and texture pixels into the
// sprite shader's coordinates.

#include <array>
#include <cstdint>

#include "vlk_graphics/color.hpp"
#include "vlk_graphics/lib.hpp"

namespace vlk_graphics {

// One vertex of the sprite shader: 36 bytes, no padding.
struct Vertex2d {
    std::array<float, 2> position{};  // clip space: x -1 left to 1 right, y 1 top to -1 bottom
    std::array<float, 2> uv{};        // texture coordinates 0 to 1; aura modes: the quad's own
    std::array<float, 4> color{};     // linear RGBA tint
    float mode = 0;                   // 0 normal, 1 silhouette, 2 aura, 3 text

    friend bool operator==(const Vertex2d&, const Vertex2d&) = default;
};
static_assert(sizeof(Vertex2d) == 36);

using Quad = std::array<Vertex2d, 6>;

// Width and height in pixels; each is taken as at least 1.
using Size2 = std::array<std::uint32_t, 2>;

namespace vertex {

inline constexpr float MODE_NORMAL = 0;
inline constexpr float MODE_SILHOUETTE = 1;
inline constexpr float MODE_AURA = 2;
inline constexpr float MODE_TEXT = 3;

// The two triangles of dst on the target, sampling src of the texture: top left, top right,
// bottom right, top left, bottom right, bottom left.
Quad quad_vertices_mode(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color, float mode);
Quad quad_vertices(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color);
Quad quad_vertices_silhouette(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color);
Quad quad_vertices_text(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color);
// uv over the unit square.
Quad quad_vertices_aura(const Rect& dst, Size2 target, const Color& color);
// uv over the part of the unit square.
Quad quad_vertices_aura_part(const Rect& dst, const Rect& part, Size2 target, const Color& color);

// (index mod columns, (index div columns) mod rows), columns and rows taken as at least 1.
std::array<std::uint32_t, 2> grid_index_to_col_row(std::uint32_t index, std::uint32_t columns, std::uint32_t rows);
// (columns, rows, cell width, cell height) of a texture cut into cells; cell sides at least 1,
// columns and rows at least 1.
std::array<std::uint32_t, 4> grid_dims(std::uint32_t texture_width, std::uint32_t texture_height,
                                       std::uint32_t cell_width, std::uint32_t cell_height);

}  // namespace vertex
}  // namespace vlk_graphics
