#include "vlk_graphics/renderer/compose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vlk_graphics/hd.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

namespace {

constexpr const char* log_target = "vlk_graphics::renderer::compose";

// The margin around the map when it is filtered: the filter sees real pixels beyond the
// view's edges, and the scroll offset has room to move the sprites.
constexpr std::uint32_t MARGIN = 32;

std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4294967295u)); }

const char* bool_name(bool b) { return b ? "true" : "false"; }

// Keeps the target when it has the size, else replaces it; a replacement drops the HD views.
bool ensure_target(Renderer& r, std::optional<Texture>& target, std::uint32_t width, std::uint32_t height) {
    if (target && target->width == width && target->height == height) return true;
    const gpu::TextureFormat format = r.config.format;
    std::vector<gpu::TextureFormat> view_formats;
    // The filter reads and writes the targets through their linear views.
    if (gpu::is_srgb(format) && r.view_formats_ok) view_formats.push_back(gpu::remove_srgb_suffix(format));
    auto made = Texture::render_target(r.device, r.painter.bind_group_layout, width, height, format,
                                       std::move(view_formats));
    r.hd_views.reset();
    if (!made) {
        target.reset();
        log::emit(log::Level::Warn, log_target, "world map target not made; sprites drawn directly",
                  {{"error", made.error()}});
        return false;
    }
    target.emplace(std::move(*made));
    return true;
}

// Hands the encoder to the queue; false, with a warning, when it cannot run.
bool submit(Renderer& r, gpu::CommandEncoder& encoder) {
    auto cb = encoder.finish();
    if (cb) {
        std::vector<gpu::CommandBuffer> list;
        list.push_back(std::move(*cb));
        auto sent = r.queue.submit(std::move(list));
        if (sent) return true;
        log::emit(log::Level::Warn, log_target, "world map not composed; sprites drawn directly",
                  {{"error", sent.error()}});
        return false;
    }
    log::emit(log::Level::Warn, log_target, "world map not composed; sprites drawn directly", {{"error", cb.error()}});
    return false;
}

}  // namespace

Color frame_backdrop() { return Color::from_srgb8(22, 22, 28, 1.0f); }

void draw_placed(Painter& painter, const Texture& texture, const PlacedSprite& sprite, const Rect& dst) {
    switch (sprite.kind) {
        case 0: painter.draw_texture(texture, dst, sprite.src, sprite.color); break;
        case 1: painter.draw_texture_silhouette(texture, dst, sprite.src, sprite.color); break;
        default: painter.draw_texture_aura_part(texture, dst, sprite.src, sprite.color); break;
    }
}

std::optional<ComposedMap> compose_smooth_map(Renderer& r) {
    if (!r.world_view) return std::nullopt;
    const auto [view, tile] = *r.world_view;
    if (!(tile > 0.0f) || !(view.w > 0.0f) || !(view.h > 0.0f)) return std::nullopt;

    // Screen pixels per map pixel, and the map's size at 32 pixels per tile.
    const float k = tile * 0.03125f;
    const std::uint32_t mw = std::max<std::uint32_t>(saturating_u32(std::round(view.w / k)), 1);
    const std::uint32_t mh = std::max<std::uint32_t>(saturating_u32(std::round(view.h / k)), 1);
    const std::uint32_t max_side = r.device.limits().max_texture_dimension_2d;

    std::uint32_t n = 1;
    if (r.hd_mode != HdMode::Off && !(gpu::is_srgb(r.config.format) && !r.view_formats_ok)) {
        n = hd_scale(tile, r.software, clamp_u32(std::uint64_t{mw} + 2 * MARGIN),
                     clamp_u32(std::uint64_t{mh} + 2 * MARGIN), max_side);
    }

    const std::uint32_t logged = n < 2 ? 0 : n;
    if (logged != r.last_hd_scale) {
        r.last_hd_scale = logged;
        log::emit(log::Level::Debug, log_target, "HD filter scale",
                  {{"mode", debug_name(r.hd_mode)},
                   {"scale", std::to_string(n)},
                   {"tile", fmt::format("{}", tile)},
                   {"software", bool_name(r.software)},
                   {"view_formats_ok", bool_name(r.view_formats_ok)},
                   {"format", gpu::format_name(r.config.format)}});
    }
    if (n == 1 && !r.force_compose) return std::nullopt;

    const std::uint32_t pad = n > 1 ? 2 * MARGIN : 0;
    const float origin = n > 1 ? static_cast<float>(MARGIN) : 0.0f;
    const std::uint64_t map_w = std::uint64_t{mw} + pad, map_h = std::uint64_t{mh} + pad;
    // A map the device cannot hold is drawn as plain sprites; say so once when that starts.
    if (map_w * n > max_side || map_h * n > max_side) {
        if (!r.map_oversize) {
            log::emit(log::Level::Warn, log_target, "world map larger than the device allows; sprites drawn directly",
                      {{"width", std::to_string(map_w)}, {"height", std::to_string(map_h)},
                       {"max_side", std::to_string(max_side)}});
        }
        r.map_oversize = true;
        return std::nullopt;
    }
    r.map_oversize = false;
    const auto w = static_cast<std::uint32_t>(map_w), h = static_cast<std::uint32_t>(map_h);

    if (!ensure_target(r, r.map_target, w, h)) return std::nullopt;
    if (n > 1 && !ensure_target(r, r.hd_target, w * n, h * n)) return std::nullopt;

    const std::array<float, 2> offset = n > 1 ? r.scroll_offset : std::array<float, 2>{0.0f, 0.0f};
    r.painter.begin(w, h);
    for (const PlacedSprite& sprite : r.placed) {
        const Rect& d = sprite.dst;
        draw_placed(r.painter, r.sprite_atlas.texture, sprite,
                    Rect{(d.x - view.x - offset[0]) / k + origin, (d.y - view.y - offset[1]) / k + origin, d.w / k,
                         d.h / k});
    }

    auto encoder = r.device.create_command_encoder({"map-compose"});
    {
        const Color bg = frame_backdrop();
        auto pass = encoder.begin_render_pass({"map-compose-pass", {r.map_target->view, gpu::LoadOp::Clear, {bg.r, bg.g, bg.b, bg.a}}});
        auto flushed = r.painter.flush(pass);
        pass.end();
        if (!flushed) {
            log::emit(log::Level::Warn, log_target, "world map not composed; sprites drawn directly",
                      {{"error", flushed.error()}});
            return std::nullopt;
        }
    }

    if (n == 1) {
        if (!submit(r, encoder)) return std::nullopt;
        return ComposedMap{view, Rect{0, 0, static_cast<float>(mw), static_cast<float>(mh)}, false};
    }

    if (!r.hd_views) {
        auto map_view = r.map_target->raw_view();
        auto hd_view = r.hd_target->raw_view();
        if (!map_view || !hd_view) {
            log::emit(log::Level::Warn, log_target, "world map not filtered; sprites drawn directly",
                      {{"error", map_view ? hd_view.error() : map_view.error()}});
            return std::nullopt;
        }
        r.hd_views.emplace(std::move(*map_view), std::move(*hd_view));
    }
    if (!r.hd_filter) {
        auto made = HdFilter::create(r.device, r.config.format);
        if (!made) {
            log::emit(log::Level::Warn, log_target, "world map not filtered; sprites drawn directly",
                      {{"error", made.error()}});
            return std::nullopt;
        }
        r.hd_filter.emplace(std::move(*made));
    }
    if (auto recorded = r.hd_filter->record(r.device, r.queue, encoder, r.hd_views->first, r.hd_views->second,
                                            r.hd_mode, n);
        !recorded) {
        log::emit(log::Level::Warn, log_target, "world map not filtered; sprites drawn directly",
                  {{"error", recorded.error()}});
        return std::nullopt;
    }
    if (!submit(r, encoder)) return std::nullopt;
    const auto s = static_cast<float>(n);
    return ComposedMap{view,
                       Rect{s * (static_cast<float>(MARGIN) - r.scroll_offset[0] / k),
                            s * (static_cast<float>(MARGIN) - r.scroll_offset[1] / k), s * static_cast<float>(mw),
                            s * static_cast<float>(mh)},
                       true};
}

}  // namespace vlk_graphics
