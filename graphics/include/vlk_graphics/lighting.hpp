#pragma once
// The light of the tile world: the colour of a point under the map's lights, the smooth
// per-tile light grid (4 x 4 samples a tile, with roofs), the darkness grid and the colour
// of global light. Pure functions: slices in, new values out.
//
// Positions are in tile units: tile (c, r) covers [c, c + 1) x [r, r + 1), and sample i of
// a row lies at (i + 0.5) x 0.25. Grids are row by row from the top, 4 x width samples a
// row and 4 x height rows.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vlk_graphics/color.hpp"

namespace vlk_graphics::lighting {

struct MapLight {
    float x = 0;
    float y = 0;
    std::uint8_t intensity = 0;  // reach in tiles
    std::uint8_t color = 0;      // colour cube index
};

struct LightSource {
    std::array<std::uint8_t, 16> tag{};  // the client's own; never read here
    float x = 0;
    float y = 0;
    float radius = 0;
};

// The per-channel maximum of the ambient and of every light at the point. A light shines
// fully within intensity - 5 tiles, fades linearly beyond, and stops below level 0.01.
Srgb3 light_at_srgb8(float x, float y, Srgb3 ambient, std::span<const MapLight> lights);

// The smooth light grid: 16 x width x height linear colours, alpha 1. A tile's lights are
// the tail of `lights` from starts[tile]; a tile whose roofs[tile] is below its start is
// roofed and mixes in the lights from its roof index, more so the nearer an open tile is.
// `starts` and `roofs` are indexed by column + row x width and may be short.
std::vector<Color> light_view_grid(std::uint32_t width, std::uint32_t height, Srgb3 ambient,
                                   std::span<const MapLight> lights, std::span<const std::uint32_t> starts,
                                   std::span<const std::uint32_t> roofs);

// The darkness grid: 16 x width x height samples of black with the darkness as alpha,
// never darker than 0.82; the ambient lifts every sample to at least 0.18 light.
std::vector<Color> tile_light_grid(std::uint32_t width, std::uint32_t height, std::uint8_t ambient,
                                   std::span<const LightSource> lights);

// The cube colour of the index scaled by intensity / 255; an invalid index gives black.
Srgb3 global_light_srgb8(std::uint8_t color_index, std::uint8_t intensity);

}  // namespace vlk_graphics::lighting
