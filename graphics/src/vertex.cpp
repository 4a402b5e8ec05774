/*
 * Turns pixel rectangles into quads of six vertices in clip space, and works out rows and columns
 * in a grid of cells. The public quad functions differ in the texture coordinates and the mode
 * they hand to corners(), which does the conversion. Sizes of zero are raised to 1 throughout, so
 * nothing here divides by zero.
 */
#include "vlk_graphics/vertex.hpp"

#include <algorithm>

namespace vlk_graphics::vertex {

namespace {

float at_least_1(std::uint32_t v) { return static_cast<float>(std::max<std::uint32_t>(v, 1)); }

// The quad of dst with the texture coordinates (u0, v0) at its top left and (u1, v1) at its
// bottom right.
Quad corners(const Rect& dst, Size2 target, float u0, float v0, float u1, float v1, const Color& c, float mode) {
    // On a target of 800 x 600, x = 200 becomes -0.5 and y = 150 becomes 0.5; y changes sign
    // because clip space points up while pixel rows count down.
    const float tw = at_least_1(target[0]), th = at_least_1(target[1]);
    const float left = dst.x / tw * 2 - 1;
    const float top = 1 - dst.y / th * 2;
    const float right = (dst.x + dst.w) / tw * 2 - 1;
    const float bottom = 1 - (dst.y + dst.h) / th * 2;
    const std::array<float, 4> color{c.r, c.g, c.b, c.a};
    const Vertex2d tl{{left, top}, {u0, v0}, color, mode};
    const Vertex2d tr{{right, top}, {u1, v0}, color, mode};
    const Vertex2d br{{right, bottom}, {u1, v1}, color, mode};
    const Vertex2d bl{{left, bottom}, {u0, v1}, color, mode};
    // Two triangles that share the diagonal from top left to bottom right, both clockwise on
    // screen.
    return {tl, tr, br, tl, br, bl};
}

}  // namespace

Quad quad_vertices_mode(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color, float mode) {
    const float tw = at_least_1(texture[0]), th = at_least_1(texture[1]);
    return corners(dst, target, src.x / tw, src.y / th, (src.x + src.w) / tw, (src.y + src.h) / th, color, mode);
}

Quad quad_vertices(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color) {
    return quad_vertices_mode(dst, src, texture, target, color, MODE_NORMAL);
}

Quad quad_vertices_silhouette(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color) {
    return quad_vertices_mode(dst, src, texture, target, color, MODE_SILHOUETTE);
}

Quad quad_vertices_text(const Rect& dst, const Rect& src, Size2 texture, Size2 target, const Color& color) {
    return quad_vertices_mode(dst, src, texture, target, color, MODE_TEXT);
}

Quad quad_vertices_aura(const Rect& dst, Size2 target, const Color& color) {
    return corners(dst, target, 0, 0, 1, 1, color, MODE_AURA);
}

// The part is given in fractions of the whole aura, not in pixels, so it is used undivided: x =
// 0.5 with w = 0.5 draws the right half.
Quad quad_vertices_aura_part(const Rect& dst, const Rect& part, Size2 target, const Color& color) {
    return corners(dst, target, part.x, part.y, part.x + part.w, part.y + part.h, color, MODE_AURA);
}

// Counts along rows and wraps past the last cell: with 4 columns and 3 rows, index 13 gives column
// 1, row 0.
std::array<std::uint32_t, 2> grid_index_to_col_row(std::uint32_t index, std::uint32_t columns, std::uint32_t rows) {
    const std::uint32_t c = std::max<std::uint32_t>(columns, 1), r = std::max<std::uint32_t>(rows, 1);
    return {index % c, index / c % r};
}

// Cells that do not fit whole are dropped, but at least one remains: 100 x 20 in cells of 32 gives
// 3 columns and 1 row.
std::array<std::uint32_t, 4> grid_dims(std::uint32_t texture_width, std::uint32_t texture_height,
                                       std::uint32_t cell_width, std::uint32_t cell_height) {
    const std::uint32_t cw = std::max<std::uint32_t>(cell_width, 1), ch = std::max<std::uint32_t>(cell_height, 1);
    return {std::max<std::uint32_t>(texture_width / cw, 1), std::max<std::uint32_t>(texture_height / ch, 1), cw, ch};
}

}  // namespace vlk_graphics::vertex
