// World composition: sizes the map and its targets, draws the placed sprites into the map
// (the compose pass), filters it when the HD factor is above 1, and submits.

#include "vlk_graphics/renderer/compose.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "compose_steps.hpp"
#include "vlk_graphics/hd.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

namespace compose {

void warn_drawn_directly(std::string_view message, std::string error) {
    log::emit(log::Level::Warn, log_target, message, {{"error", std::move(error)}});
}

}  // namespace compose

using namespace compose;

namespace {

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
        warn_drawn_directly("world map target not made; sprites drawn directly", made.error());
        return false;
    }
    target.emplace(std::move(*made));
    return true;
}

constexpr const char* not_composed = "world map not composed; sprites drawn directly";

// Hands the encoder to the queue; false, with a warning, when it cannot run.
bool submit(Renderer& r, gpu::CommandEncoder& encoder) {
    auto cb = encoder.finish();
    if (cb) {
        std::vector<gpu::CommandBuffer> list;
        list.push_back(std::move(*cb));
        auto sent = r.queue.submit(std::move(list));
        if (sent) return true;
        warn_drawn_directly(not_composed, sent.error());
        return false;
    }
    warn_drawn_directly(not_composed, cb.error());
    return false;
}

// The compose pass: the placed sprites of the view, k screen pixels a map pixel, drawn into
// the map target of w x h pixels with its top left at `origin`, shifted by `offset`.
bool record_compose(Renderer& r, gpu::CommandEncoder& encoder, const Rect& view, float k, float origin,
                    std::array<float, 2> offset, std::uint32_t w, std::uint32_t h) {
    r.painter.begin(w, h);
    for (const PlacedSprite& sprite : r.placed) {
        const Rect& d = sprite.dst;
        draw_placed(r.painter, r.sprite_atlas.texture, sprite,
                    Rect{(d.x - view.x - offset[0]) / k + origin, (d.y - view.y - offset[1]) / k + origin, d.w / k,
                         d.h / k});
    }

    const Color bg = frame_backdrop();
    auto pass = encoder.begin_render_pass({"map-compose-pass", {r.map_target->view, gpu::LoadOp::Clear, {bg.r, bg.g, bg.b, bg.a}}});
    auto flushed = r.painter.flush(pass);
    pass.end();
    if (!flushed) {
        warn_drawn_directly(not_composed, flushed.error());
        return false;
    }
    return true;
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

    const std::uint32_t n = choose_scale(r, tile, mw, mh, max_side);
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
    auto encoder = r.device.create_command_encoder({"map-compose"});
    if (!record_compose(r, encoder, view, k, origin, offset, w, h)) return std::nullopt;

    if (n == 1) {
        if (!submit(r, encoder)) return std::nullopt;
        return ComposedMap{view, Rect{0, 0, static_cast<float>(mw), static_cast<float>(mh)}, false};
    }

    if (!record_filter(r, encoder, n) || !submit(r, encoder)) return std::nullopt;
    const auto s = static_cast<float>(n);
    return ComposedMap{view,
                       Rect{s * (static_cast<float>(MARGIN) - r.scroll_offset[0] / k),
                            s * (static_cast<float>(MARGIN) - r.scroll_offset[1] / k), s * static_cast<float>(mw),
                            s * static_cast<float>(mh)},
                       true};
}

}  // namespace vlk_graphics
