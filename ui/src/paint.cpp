#include "vlk_ui/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vlk_ui {
namespace {

using vlk_graphics::FontStyle;

// Halves away from zero; saturated, and NaN gives 0, so no conversion is undefined.
std::int64_t round_units(float v) {
    double r = std::round(double(v));
    if (!(r == r)) return 0;
    constexpr double limit = double(std::numeric_limits<std::int32_t>::max());
    return std::int64_t(std::clamp(r, -limit, limit));
}

float snap_edge(std::int64_t v, float scale) { return std::floor(scale * float(v) + 0.001f); }

Srgb8 srgb(const Rgba& c) { return Srgb8{c[0], c[1], c[2], c[3]}; }

// Cells begin to end (not included) of a line of count cells from origin.
struct Span {
    std::int64_t begin = 0, end = 0;
};

// The cells whose snapped extent reaches into lo..hi (physical pixels, hi not included).
// Snapping is monotone, so an estimate from the scale only needs a step or two either way.
Span visible_cells(std::int64_t origin, std::int64_t count, float scale, float lo, float hi) {
    auto estimate = [&](double v) { return std::int64_t(std::clamp(v, 0.0, double(count))); };
    auto edge = [&](std::int64_t j) { return snap_edge(origin + j, scale); };
    Span s;
    // The first cell whose right edge lies past lo.
    s.begin = estimate(std::floor(double(lo) / scale) - double(origin) - 1);
    while (s.begin > 0 && edge(s.begin) > lo) --s.begin;
    while (s.begin < count && !(edge(s.begin + 1) > lo)) ++s.begin;
    // The first cell whose left edge lies at or past hi.
    s.end = std::max(s.begin, estimate(std::ceil(double(hi) / scale) - double(origin) + 1));
    while (s.end > s.begin && !(edge(s.end - 1) < hi)) --s.end;
    while (s.end < count && edge(s.end) < hi) ++s.end;
    return s;
}

}  // namespace

void PaintCx::set_fade(float value) { fade = value >= 0.0f ? std::min(value, 1.0f) : 0.0f; }

vlk_graphics::Color PaintCx::faded(Srgb8 colour) const {
    std::uint8_t a = colour.a;
    if (!(fade >= 1.0f)) {
        const float f = fade > 0.0f ? fade : 0.0f;  // NaN fades out
        a = static_cast<std::uint8_t>(std::clamp(std::round(float(colour.a) * f), 0.0f, 255.0f));
    }
    return vlk_graphics::Color::from_srgb8(colour.r, colour.g, colour.b, float(a) / 255.0f);
}

void PaintCx::fill_physical(const Rect& physical, Srgb8 colour) { renderer.queue_fill(physical, faded(colour)); }

void PaintCx::fill(const Rect& r, Srgb8 colour) {
    if (!(r.w > 0) || !(r.h > 0)) return;
    fill_physical(layout::physical(scale, r), colour);
}

void PaintCx::rule(float x, float y, float length, Srgb8 colour) {
    if (!(length > 0)) return;
    fill({x, y, length, 1}, colour);
}

void PaintCx::rule_v(float x, float y, float length, Srgb8 colour) {
    if (!(length > 0)) return;
    fill({x, y, 1, length}, colour);
}

void PaintCx::ring(const Rect& r, Srgb8 colour) {
    if (r.w + 2 > 0) {
        fill({r.x - 1, r.y - 1, r.w + 2, 1}, colour);
        fill({r.x - 1, r.y + r.h, r.w + 2, 1}, colour);
    }
    if (r.h > 0) {
        fill({r.x - 1, r.y, 1, r.h}, colour);
        fill({r.x + r.w, r.y, 1, r.h}, colour);
    }
}

void PaintCx::bevel(const Rect& r, bool sunken, float t, Srgb8 light, Srgb8 dark) {
    const Srgb8 first = sunken ? dark : light;
    const Srgb8 second = sunken ? light : dark;
    const bool across = t > 0 && r.w > 0;
    const bool down = t > 0 && r.h > 0;
    if (across) fill({r.x, r.y, r.w, t}, first);
    if (down) {
        fill({r.x, r.y, t, r.h}, first);
        fill({r.x + r.w - t, r.y, t, r.h}, second);
    }
    if (across) fill({r.x, r.y + r.h - t, r.w, t}, second);
}

void PaintCx::inset(const Rect& r, float t, Srgb8 top_left, Srgb8 bottom_right) {
    const bool across = t > 0 && r.w > 0;
    const bool down = t > 0 && r.h > 0;
    if (down) fill({r.x + r.w - t, r.y, t, r.h}, bottom_right);
    if (across) {
        fill({r.x, r.y + r.h - t, r.w, t}, bottom_right);
        fill({r.x, r.y, r.w, t}, top_left);
    }
    if (down) fill({r.x, r.y, t, r.h}, top_left);
}

void PaintCx::text(float x, float y, const Text& t, TextSize size, bool bold, Srgb8 colour) {
    auto resolved = t.resolve();
    text_str(x, y, resolved.view(), size, bold, colour);
}

void PaintCx::text_str(float x, float y, std::string_view s, TextSize size, bool bold, Srgb8 colour) {
    if (s.empty()) return;
    renderer.queue_text_styled(s, std::floor(x * scale), std::floor(y * scale), scale * size.px(),
                               bold ? FontStyle::Bold : FontStyle::Regular, faded(colour));
}

void PaintCx::outlined_text(float x, float y, std::string_view s, TextSize size, bool bold, Srgb8 colour,
                            Srgb8 outline) {
    if (s.empty()) return;
    const float d = 1.0f / scale;
    const std::array<std::array<float, 2>, 8> offsets{
        {{-d, 0}, {d, 0}, {0, -d}, {0, d}, {-d, -d}, {d, d}, {d, -d}, {-d, d}}};
    for (const auto& o : offsets) text_str(x + o[0], y + o[1], s, size, bold, outline);
    text_str(x, y, s, size, bold, colour);
}

ItemSprite PaintCx::dimmed(ItemSprite sprite) const {
    sprite.dim = sprite.dim || !(fade >= 1.0f);  // a NaN fade dims, as it fades fills out
    return sprite;
}

void PaintCx::item(ItemSprite sprite, const Rect& r) { painter.item(renderer, dimmed(sprite), layout::physical(scale, r)); }

void PaintCx::host(std::uint32_t id, const Rect& r) { painter.host(renderer, id, layout::physical(scale, r)); }

void PaintCx::art(const PixelArt& a, const Rect& r) { art_rows(a, r, 0, 65535); }

namespace {

// One art pixel per unit, shrunk to fit the rectangle's width.
float cell_size(const PixelArt& art, const Rect& r) {
    return std::trunc(r.w) < float(art.width) ? r.w / float(art.width) : 1.0f;
}

}  // namespace

void PaintCx::art_rows(const PixelArt& a, const Rect& r, std::uint8_t first_row, std::uint16_t row_count) {
    const float c = cell_size(a, r);
    const std::uint32_t end_row = std::min<std::uint32_t>(std::uint32_t(first_row) + row_count, 65535);
    for_each_run(a, [&](const ArtRun& run) {
        if (run.y < first_row || run.y >= end_row) return;
        if (!(c > 0) || !(float(run.length) * c > 0)) return;
        fill({r.x + float(run.x) * c, r.y + float(run.y - first_row) * c, float(run.length) * c, c}, srgb(run.colour));
    });
}

void PaintCx::mask(const PixelArt& a, const Rect& r, Srgb8 colour) {
    const float c = cell_size(a, r);
    for_each_run(a, [&](const ArtRun& run) {
        if (!(c > 0) || !(float(run.length) * c > 0)) return;
        const auto alpha = static_cast<std::uint8_t>(unsigned(run.colour[3]) * colour.a / 255);
        fill({r.x + float(run.x) * c, r.y + float(run.y) * c, float(run.length) * c, c},
             Srgb8{colour.r, colour.g, colour.b, alpha});
    });
}

void PaintCx::art_nine_slice(const PixelArt& a, const Rect& r, std::uint32_t border, std::optional<Tint> tint) {
    // 64-bit throughout: a large border must not wrap round and pass the size check.
    const std::int64_t W = a.width, H = a.height, b = border;
    if (!(2 * b < W && 2 * b < H)) return;
    // Art is at most 256 square; a hand-built one that claims more gets no grid of that size.
    if (W > 256 || H > 256) return;
    // At a scale that is no positive number every cell snaps to nothing.
    if (!(scale > 0) || !std::isfinite(scale)) return;

    const std::int64_t rx = round_units(r.x), ry = round_units(r.y);
    const std::int64_t out_w = std::max<std::int64_t>(round_units(r.w), 0);
    const std::int64_t out_h = std::max<std::int64_t>(round_units(r.h), 0);
    // What can be seen: the target, within the clip.
    float seen_x0 = 0, seen_y0 = 0;
    float seen_x1 = float(renderer.config.width), seen_y1 = float(renderer.config.height);
    if (const auto clip = renderer.active_clip()) {
        seen_x0 = std::max(seen_x0, clip->x);
        seen_y0 = std::max(seen_y0, clip->y);
        seen_x1 = std::min(seen_x1, clip->x + clip->w);
        seen_y1 = std::min(seen_y1, clip->y + clip->h);
    }
    const Span cols = visible_cells(rx, out_w, scale, seen_x0, seen_x1);
    const Span rows = visible_cells(ry, out_h, scale, seen_y0, seen_y1);
    if (cols.end <= cols.begin || rows.end <= rows.begin) return;

    std::vector<Rgba> grid(std::size_t(W * H), Rgba{0, 0, 0, 0});
    // A pixel outside the size the art declares has no cell.
    for (const ArtPixel& p : a.pixels)
        if (p.x < W && p.y < H) grid[std::size_t(p.y) * std::size_t(W) + p.x] = p.colour;
    // Corners and edges copied once; the middle rows and columns repeat.
    auto source = [b](std::int64_t j, std::int64_t out, std::int64_t side) {
        if (j < b) return j;
        if (j + b < out) return b + (j - b) % (side - 2 * b);
        return j + side - out;
    };

    std::int64_t t_col0 = 0, t_col1 = 0, t_row0 = 0, t_row1 = 0;
    if (tint) {
        t_col0 = round_units(tint->rect.x) - rx;
        t_col1 = t_col0 + round_units(tint->rect.w);
        t_row0 = round_units(tint->rect.y) - ry;
        t_row1 = t_row0 + round_units(tint->rect.h);
    }
    auto colour_of = [&](const Rgba& art, bool inside) {
        const double alpha = art[3] / 255.0;
        if (inside) {
            auto mix = [&](std::uint8_t under, std::uint8_t over) {
                return static_cast<std::uint8_t>(
                    std::clamp(std::round((1.0 - alpha) * under + alpha * over), 0.0, 255.0));
            };
            const Srgb8 t = tint->colour;
            return Srgb8{mix(t.r, art[0]), mix(t.g, art[1]), mix(t.b, art[2]), 255};
        }
        // Partly transparent pixels grow more opaque outside the tint.
        std::uint8_t out_alpha = art[3];
        if (art[3] != 255)
            out_alpha = static_cast<std::uint8_t>(
                std::clamp(std::round((1.0 - std::pow(1.0 - alpha, 2.2)) * 255.0), 0.0, 255.0));
        return Srgb8{art[0], art[1], art[2], out_alpha};
    };

    // Only the cells that can be seen are walked; runs are cut where the visible area ends.
    for (std::int64_t j = rows.begin; j < rows.end; ++j) {
        const Rgba* row = grid.data() + source(j, out_h, H) * W;
        const bool row_in = tint && j >= t_row0 && j < t_row1;
        const float top = snap_edge(ry + j, scale), bottom = snap_edge(ry + j + 1, scale);
        if (!(bottom > top)) continue;
        for (std::int64_t start = cols.begin; start < cols.end;) {
            const Rgba colour = row[source(start, out_w, W)];
            const bool inside = row_in && start >= t_col0 && start < t_col1;
            std::int64_t end = start + 1;
            while (end < cols.end && row[source(end, out_w, W)] == colour &&
                   (row_in && end >= t_col0 && end < t_col1) == inside)
                ++end;
            const float left = snap_edge(start + rx, scale), right = snap_edge(end + rx, scale);
            if (colour[3] != 0 && right > left)
                fill_physical({left, top, right - left, bottom - top}, colour_of(colour, inside));
            start = end;
        }
    }
}

}  // namespace vlk_ui
