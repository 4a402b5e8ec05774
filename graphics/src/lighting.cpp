/*
 * Computes light for a tile map at four by four samples per tile, row by row. light_view_grid
 * gives coloured light: it asks ViewGrid for the colour of up to four tiles at each sample and
 * blends them, with light_at_srgb8 doing the sum over lights. tile_light_grid is a simpler path
 * that gives black with a varying alpha, and global_light_srgb8 scales one palette colour.
 */
#include "vlk_graphics/lighting.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vlk_graphics::lighting {
namespace {

// Clamped to 0 to 255, the fraction cut; NaN gives 0.
std::uint8_t to_byte(float v) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

// Rounded half away from zero, then clamped to 0 to 255; NaN gives 0.
std::uint8_t round_byte(float v) { return to_byte(std::round(v)); }

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float distance(float ax, float ay, float bx, float by) {
    float dx = ax - bx;
    float dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

// The share a neighbour gets at distance f from the edge: 0.5 on the edge, 0.25 at 0.125 and 0
// from 0.25 on. Both tiles reach one half at their common edge, so the blend has no step there.
float fade(float f) { return 0.5f * (1.0f - smoothstep(clamp01(4.0f * f))); }

// The weight is the neighbour's share; the sample's own tile keeps the rest.
struct Neighbour {
    std::uint32_t index;
    float weight;
};

// Samples near a tile edge take a share of the tile on that side, when there is one.
Neighbour cut_fade(std::uint32_t tile, float frac, std::uint32_t count) {
    if (tile > 0 && frac < 0.25f) return {tile - 1, fade(frac)};
    if (frac > 0.75f && tile + 1 < count) return {tile + 1, fade(1.0f - frac)};
    return {tile, 0.0f};
}

// subspan with an offset past the end is undefined, so such a start gives an empty list.
std::span<const MapLight> tail(std::span<const MapLight> lights, std::size_t from) {
    return from >= lights.size() ? std::span<const MapLight>{} : lights.subspan(from);
}

// Answers what light one tile's rules give at a point. It only views the caller's arrays, which
// must outlive it. starts holds, per tile, the index of the first light that counts there; roofs
// holds a lower index for tiles under a roof.
class ViewGrid {
public:
    ViewGrid(std::uint32_t width, std::uint32_t height, Srgb3 ambient, std::span<const MapLight> lights,
             std::span<const std::uint32_t> starts, std::span<const std::uint32_t> roofs)
        : width_(width), height_(height), ambient_(ambient), lights_(lights), starts_(starts), roofs_(roofs) {}

    // The point may lie outside the tile, since light_view_grid asks neighbouring tiles about the
    // same sample. c1 uses the lights from the tile's own start; c2 starts earlier in the list, so
    // no channel of it is darker than c1.
    std::array<float, 3> tile_color(std::uint32_t col, std::uint32_t row, float sx, float sy) const {
        std::size_t t = index(col, row);
        std::size_t start = t < starts_.size() ? starts_[t] : 0;
        Srgb3 c1 = light_at_srgb8(sx, sy, ambient_, tail(lights_, start));
        if (!roofed(t)) return {float(c1[0]), float(c1[1]), float(c1[2])};

        Srgb3 c2 = light_at_srgb8(sx, sy, ambient_, tail(lights_, roofs_[t]));
        float s = smoothstep(clamp01(distance_to_open(col, row, sx, sy)));
        std::array<float, 3> out{};
        for (int c = 0; c < 3; ++c) {
            // Beside an open tile s is 0 and c2 shows in full; one tile away s is 1 and the light
            // drops to half of c2, but not below c1. With c2 at 200 and c1 at 60, deep is 100, and
            // s of 0.5 gives 150.
            float under = float(c2[c]);
            float deep = std::max(0.5f * under, float(c1[c]));
            out[c] = float(round_byte(under + (deep - under) * s));
        }
        return out;
    }

private:
    std::size_t index(std::uint32_t col, std::uint32_t row) const {
        // Widened before the multiplication, so that a large grid doesn't overflow 32 bits.
        return std::size_t(col) + std::size_t(row) * width_;
    }

    // Roofed: a roof index below the tile's own start; a tile past either list is open.
    bool roofed(std::size_t t) const { return t < starts_.size() && t < roofs_.size() && roofs_[t] < starts_[t]; }

    // The distance from the point to the nearest open tile among the eight around, at most 1.
    float distance_to_open(std::uint32_t col, std::uint32_t row, float sx, float sy) const {
        float best = 1.0f;
        for (int dr = -1; dr <= 1; ++dr) {
            for (int dc = -1; dc <= 1; ++dc) {
                if (dr == 0 && dc == 0) continue;
                // Signed and wider than the column, so that column 0 minus 1 is -1 and gets
                // skipped. Tiles off the grid don't count as open.
                std::int64_t c = std::int64_t(col) + dc;
                std::int64_t r = std::int64_t(row) + dr;
                if (c < 0 || r < 0 || c >= width_ || r >= height_) continue;
                if (roofed(index(std::uint32_t(c), std::uint32_t(r)))) continue;
                // The gap to the tile's span along each axis, 0 when the point is within it.
                float dx = std::max({float(c) - sx, sx - float(c + 1), 0.0f});
                float dy = std::max({float(r) - sy, sy - float(r + 1), 0.0f});
                best = std::min(best, std::sqrt(dx * dx + dy * dy));
            }
        }
        return best;
    }

    std::uint32_t width_;
    std::uint32_t height_;
    Srgb3 ambient_;
    std::span<const MapLight> lights_;
    std::span<const std::uint32_t> starts_;
    std::span<const std::uint32_t> roofs_;
};

}  // namespace

Srgb3 light_at_srgb8(float x, float y, Srgb3 ambient, std::span<const MapLight> lights) {
    Srgb3 out = ambient;
    for (const MapLight& light : lights) {
        // Light is full up to 5 tiles short of the intensity, then falls evenly to 0. Intensity 8
        // gives 1 at distance 3 and 0.4 at distance 6.
        float level = (float(light.intensity) - distance(x, y, light.x, light.y)) * 0.2f;
        if (level < 0.01f) continue;
        level = std::fmin(level, 1.0f);
        Srgb3 cube = web_cube_srgb8(light.color);
        // The brightest value wins per channel; lights don't add up, so their order has no effect.
        for (int c = 0; c < 3; ++c) out[c] = std::max(out[c], to_byte(float(cube[c]) * level));
    }
    return out;
}

std::vector<Color> light_view_grid(std::uint32_t width, std::uint32_t height, Srgb3 ambient,
                                   std::span<const MapLight> lights, std::span<const std::uint32_t> starts,
                                   std::span<const std::uint32_t> roofs) {
    const auto& lin = LINEAR();
    ViewGrid grid(width, height, ambient, lights, starts, roofs);
    std::size_t cols = std::size_t(width) * 4;
    std::size_t rows = std::size_t(height) * 4;
    std::vector<Color> out;
    out.reserve(cols * rows);
    for (std::size_t j = 0; j < rows; ++j) {
        // Samples sit at 0.125, 0.375, 0.625 and 0.875 of a tile. Only the outer two are close
        // enough to an edge to blend, each giving the neighbour 0.25.
        float sy = (float(j) + 0.5f) * 0.25f;
        auto ty = std::uint32_t(j / 4);
        Neighbour ny = cut_fade(ty, sy - float(ty), height);
        for (std::size_t i = 0; i < cols; ++i) {
            float sx = (float(i) + 0.5f) * 0.25f;
            auto tx = std::uint32_t(i / 4);
            Neighbour nx = cut_fade(tx, sx - float(tx), width);
            struct Corner {
                std::uint32_t col, row;
                float weight;
            };
            // The four weights sum to 1. A sample blended on both axes has 0.5625, 0.1875, 0.1875
            // and 0.0625; where an axis has no neighbour its weight is 0 and the loop skips those
            // corners.
            const Corner corners[4] = {
                {tx, ty, (1 - ny.weight) * (1 - nx.weight)},
                {nx.index, ty, (1 - ny.weight) * nx.weight},
                {tx, ny.index, ny.weight * (1 - nx.weight)},
                {nx.index, ny.index, ny.weight * nx.weight},
            };
            std::array<float, 3> sum{};
            for (const Corner& corner : corners) {
                if (!(corner.weight > 0.0f)) continue;
                auto c = grid.tile_color(corner.col, corner.row, sx, sy);
                for (int k = 0; k < 3; ++k) sum[k] += c[k] * corner.weight;
            }
            // Blending is done on the byte scale; the table lookup comes last.
            out.push_back(Color{lin[round_byte(sum[0])], lin[round_byte(sum[1])], lin[round_byte(sum[2])], 1.0f});
        }
    }
    return out;
}

std::vector<Color> tile_light_grid(std::uint32_t width, std::uint32_t height, std::uint8_t ambient,
                                   std::span<const LightSource> lights) {
    std::size_t cols = std::size_t(width) * 4;
    std::size_t rows = std::size_t(height) * 4;
    // The floor of 0.18 matches the cap of 0.82 on the alpha below, so the darkest spot still
    // shows something.
    float base = std::max(float(ambient) / 255.0f, 0.18f);
    std::vector<Color> out;
    out.reserve(cols * rows);
    for (std::size_t j = 0; j < rows; ++j) {
        float sy = (float(j) + 0.5f) * 0.25f;
        for (std::size_t i = 0; i < cols; ++i) {
            float sx = (float(i) + 0.5f) * 0.25f;
            float level = base;
            for (const LightSource& light : lights) {
                // Rejects zero, negative and NaN radii before the division by the radius. A radius
                // of 4 at distance 1 gives level 0.75, so an alpha of 0.25.
                if (!(light.radius > 0.0f)) continue;
                float d = distance(sx, sy, light.x, light.y);
                // fmax drops a NaN candidate.
                level = std::fmax(level, std::clamp((light.radius - d) / light.radius, 0.0f, 1.0f));
            }
            out.push_back(Color{0, 0, 0, std::min(std::max(1.0f - level, 0.0f), 0.82f)});
        }
    }
    return out;
}

// The fraction is cut, not rounded: a channel of 100 at intensity 128 gives 50.
Srgb3 global_light_srgb8(std::uint8_t color_index, std::uint8_t intensity) {
    float k = float(intensity) / 255.0f;
    Srgb3 cube = web_cube_srgb8(color_index);
    return {to_byte(float(cube[0]) * k), to_byte(float(cube[1]) * k), to_byte(float(cube[2]) * k)};
}

}  // namespace vlk_graphics::lighting
