/*
 * Checks the CPU-side arithmetic that turns pixel rectangles and sprite-sheet grids into vertex
 * data, so no GPU or window is needed. Each quad is two triangles of three vertices, and a helper
 * flattens it to positions and uv for comparison with corner values worked out by hand. The
 * remaining tests cover the mode number stored in the vertices and the integer grid helpers,
 * including sizes of 0.
 */
#include "vlk_graphics/vertex.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics::vertex;

// Positions and uv of the six vertices: top left, top right, bottom right, top left, bottom
// right, bottom left.
std::array<std::array<float, 4>, 6> corners(const Quad& q) {
    std::array<std::array<float, 4>, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = {q[i].position[0], q[i].position[1], q[i].uv[0], q[i].uv[1]};
    return out;
}

TEST(Vertex, QuadsMapTargetAndTexturePixelsToShaderCoordinates) {
    const Color c{0.1f, 0.2f, 0.3f, 0.4f};
    struct Case {
        const char* what;
        // Rectangles are x, y, width, height in pixels with y going down.
        Rect dst, src;
        Size2 texture, target;
        // Expected edges: x runs from -1 to 1 and y is flipped. In the second case x 50 of 200
        // gives 50 / 200 * 2 - 1 = -0.5, y 25 of 100 gives 1 - 25 / 100 * 2 = 0.5, and u is 2 / 8
        // = 0.25. Nothing is clamped, so x -10 of 100 gives -1.2.
        float left, top, right, bottom, u0, v0, u1, v1;
    };
    const Case cases[] = {
        {"whole target, whole texture", {0, 0, 200, 100}, {0, 0, 8, 4}, {8, 4}, {200, 100}, -1, 1, 1, -1, 0, 0, 1, 1},
        {"a part of each", {50, 25, 100, 50}, {2, 1, 4, 2}, {8, 4}, {200, 100}, -0.5f, 0.5f, 0.5f, -0.5f, 0.25f, 0.25f, 0.75f, 0.75f},
        {"sizes of 0 count as 1", {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0}, {0, 0}, -1, 1, 1, -1, 0, 0, 1, 1},
        {"outside the target", {-10, 110, 10, 10}, {0, 0, 1, 1}, {1, 1}, {100, 100}, -1.2f, -1.2f, -1.0f, -1.4f, 0, 0, 1, 1},
    };
    for (const auto& k : cases) {
        const Quad q = quad_vertices(k.dst, k.src, k.texture, k.target, c);
        const std::array<float, 4> tl{k.left, k.top, k.u0, k.v0}, tr{k.right, k.top, k.u1, k.v0},
            br{k.right, k.bottom, k.u1, k.v1}, bl{k.left, k.bottom, k.u0, k.v1};
        const auto got = corners(q);
        // The order matters: both triangles share the diagonal from top left to bottom right.
        const std::array<std::array<float, 4>, 6> want{tl, tr, br, tl, br, bl};
        for (std::size_t i = 0; i < 6; ++i) {
            for (std::size_t j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(got[i][j], want[i][j]) << k.what << " vertex " << i;
        }
        for (const auto& v : q) {
            // Exact comparison works here because the colour passes through without arithmetic.
            EXPECT_EQ(v.color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
            EXPECT_EQ(v.mode, 0.0f);
        }
    }
}

TEST(Vertex, EachKindCarriesItsModeAndAurasTheirOwnUv) {
    const Rect dst{10, 10, 20, 20}, src{0, 0, 4, 4};
    const Color c{1, 1, 1, 1};
    EXPECT_EQ(quad_vertices_silhouette(dst, src, {4, 4}, {64, 64}, c)[3].mode, 1.0f);
    EXPECT_EQ(quad_vertices_text(dst, src, {4, 4}, {64, 64}, c)[5].mode, 3.0f);
    EXPECT_EQ(quad_vertices_mode(dst, src, {4, 4}, {64, 64}, c, 2.0f)[0].mode, 2.0f);
    // Same positions whatever the mode.
    EXPECT_EQ(corners(quad_vertices_aura(dst, {64, 64}, c))[2][0], corners(quad_vertices(dst, src, {4, 4}, {64, 64}, c))[2][0]);

    const Quad aura = quad_vertices_aura(dst, {64, 64}, c);
    EXPECT_EQ(aura[0].uv, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(aura[2].uv, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(aura[0].mode, 2.0f);
    // The part is x, y, width, height in uv units, so its right edge is 0.5 + 0.5 = 1.
    const Quad part = quad_vertices_aura_part(dst, {0.5f, 0, 0.5f, 1}, {64, 64}, c);
    EXPECT_EQ(part[0].uv, (std::array<float, 2>{0.5f, 0}));
    EXPECT_EQ(part[2].uv, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(part[5].uv, (std::array<float, 2>{0.5f, 1}));
}

TEST(Vertex, GridArithmeticWrapsAndTakesZeroAsOne) {
    struct Case {
        std::uint32_t index, columns, rows, col, row;
    };
    // Index 4 in 3 columns is column 4 % 3 = 1, row 4 / 3 = 1.
    const Case cases[] = {
        {0, 3, 2, 0, 0}, {4, 3, 2, 1, 1}, {6, 3, 2, 0, 0},  // past the last cell: round again
        {5, 0, 0, 0, 0}, {7, 1, 4, 0, 3}, {4294967295u, 3, 1, 0, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(grid_index_to_col_row(k.index, k.columns, k.rows), (std::array<std::uint32_t, 2>{k.col, k.row}))
            << k.index;
    }
    // Only whole cells count: 100 / 32 gives 3 columns and 50 / 32 gives 1 row.
    EXPECT_EQ(grid_dims(100, 50, 32, 32), (std::array<std::uint32_t, 4>{3, 1, 32, 32}));
    EXPECT_EQ(grid_dims(100, 50, 0, 0), (std::array<std::uint32_t, 4>{100, 50, 1, 1}));
    // A sheet smaller than one cell still gives one column and one row, not 10 / 32 = 0.
    EXPECT_EQ(grid_dims(10, 10, 32, 32), (std::array<std::uint32_t, 4>{1, 1, 32, 32}));
}

}  // namespace
