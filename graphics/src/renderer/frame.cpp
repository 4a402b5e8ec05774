// One frame: acquire the target, compose the world map, paint every queue in the fixed
// screen order through the one painter, one clearing pass, the capture steps, submit and
// present.

#include <algorithm>

#include "frame_steps.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/compose.hpp"

namespace vlk_graphics {

namespace {

// Draws what has been queued on the Renderer into a window surface texture or, without a surface,
// into an offscreen one. A failure to get a target or its view is returned to the caller, while
// later failures are logged and the frame carries on. The Paint helper turns queue entries into
// painter calls, which are collected after the painter's begin and written out by its flush inside
// the render pass. Painting consumes the pending lightmap but leaves the other queues it reads in
// place, so they show again until they are cleared.
constexpr const char* FRAME = "vlk_graphics::renderer::frame";
constexpr Color WHITE{1, 1, 1, 1};

// Paints one frame's worth of queues; holds what every list needs.
struct Paint {
    Renderer& r;
    std::uint32_t width;
    std::uint32_t height;

    // An entry without a clip resets the scissor, so it can't inherit the clip of the entry before
    // it.
    void scissor(const std::optional<Rect>& clip) {
        r.painter.set_scissor(clip ? std::optional<Scissor>(scissor_px(*clip, width, height)) : std::nullopt);
    }

    void fills(const std::vector<FillEntry>& list) {
        for (const FillEntry& e : list) {
            scissor(e.clip);
            r.painter.fill_rect(e.area, e.color);
        }
        // Drops the last entry's clip, because later draws such as the corner label set no scissor
        // of their own and would otherwise be cut by it.
        r.painter.set_scissor(std::nullopt);
    }

    void sprites(const std::vector<SpriteEntry>& list) {
        for (const SpriteEntry& e : list) {
            scissor(e.clip);
            r.painter.draw_texture(r.sprite_atlas.texture, e.dst, e.src, Color{1, 1, 1, e.alpha});
        }
        r.painter.set_scissor(std::nullopt);
    }

    // A text is drawn with the face its style names, the regular one when that face is
    // missing or the style list is short: the face that prepared its glyphs.
    void texts(const std::vector<TextEntry>& list, const std::vector<FontStyle>& styles) {
        // Walks by index because the styles sit in a parallel list, matched to the texts by
        // position.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TextEntry& e = list[i];
            scissor(e.clip);
            const FontStyle style = i < styles.size() ? styles[i] : FontStyle::Regular;
            r.painter.draw_text(r.face(style), e.size, e.text, e.x, e.y, e.color);
        }
        r.painter.set_scissor(std::nullopt);
    }

    void images(const std::vector<WorldImageEntry>& list) {
        if (r.images.empty()) return;
        for (const WorldImageEntry& e : list) {
            auto found = r.images.find(e.key);
            // Images are looked up by key at paint time, so an entry whose key has no stored image
            // is skipped without a message.
            if (found == r.images.end()) continue;
            scissor(e.clip);
            r.painter.draw_texture(found->second.second, e.dst, e.src, e.color);
        }
        r.painter.set_scissor(std::nullopt);
    }

    // Drawn to cover the frame, its aspect kept, the excess cut equally on both sides.
    void background() {
        if (!r.show_background || !r.background) return;
        const float W = float(width), H = float(height);
        const float tw = float(r.background->width), th = float(r.background->height);
        // The larger ratio wins, so neither axis falls short. For a 1600x900 frame and a 1000x1000
        // picture the ratios are 1.6 and 0.9, so it is drawn 1600x1600 at y = (900 - 1600) / 2 =
        // -350.
        const float s = std::max(W / tw, H / th);
        r.painter.draw_texture(*r.background, Rect{(W - s * tw) / 2, (H - s * th) / 2, s * tw, s * th},
                               Rect{0, 0, tw, th}, WHITE);
    }

    void world_map(const std::optional<ComposedMap>& composed) {
        // The composed map replaces the individual sprites. When nothing was composed, or the
        // chosen target holds no texture, the placed sprites are drawn one by one instead.
        if (composed) {
            const std::optional<Texture>& tex = composed->hd ? r.hd_target : r.map_target;
            if (tex) {
                r.painter.draw_texture(*tex, composed->dst, composed->src, WHITE);
                return;
            }
        }
        for (const PlacedSprite& sprite : r.placed) draw_placed(r.painter, r.sprite_atlas.texture, sprite, sprite.dst);
    }

    // The lightmap is taken whatever happens, so it is drawn by one frame only.
    void lightmap() {
        std::optional<Lightmap> light = std::exchange(r.lightmap, std::nullopt);
        if (!light) return;
        // The texture is kept from frame to frame while the size stays the same, and a changed
        // size rebuilds it. If building fails the member stays empty, so the next lightmap tries
        // again.
        if (!r.lightmap_texture || r.lightmap_texture->width != light->width ||
            r.lightmap_texture->height != light->height) {
            r.lightmap_texture.reset();
            auto made = Texture::empty_linear(r.device, r.queue, r.painter.bind_group_layout, light->width,
                                              light->height);
            if (!made) {
                log::emit(log::Level::Warn, FRAME, "lightmap not drawn", {{"error", made.error()}});
                return;
            }
            r.lightmap_texture = std::move(*made);
        }
        auto written = r.lightmap_texture->write_region(r.queue, 0, 0, light->width, light->height, light->pixels);
        if (!written) {
            log::emit(log::Level::Warn, FRAME, "lightmap not drawn", {{"error", written.error()}});
            return;
        }
        scissor(light->clip);
        // Multiplied over what is already painted, the background and the map. World fills,
        // images, sprites and texts come later and are not tinted by it.
        r.painter.draw_texture_multiply(*r.lightmap_texture, light->dst,
                                        Rect{0, 0, float(light->width), float(light->height)});
        r.painter.set_scissor(std::nullopt);
    }
};

}  // namespace

// Chooses the frame's target. With a surface, each status maps to a texture or to an error kind
// that render uses to decide on a retry. Without one, a texture is made on first use from the size
// and format in config, then kept in offscreen_frame for later calls.
std::variant<FrameTarget, RendererError> Renderer::acquire_frame() {
    if (surface) {
        auto got = facts->get_current_texture(*surface);
        // The layer refuses to hand out a texture only when the surface is not usable as
        // configured: a validation failure.
        if (!got) return RendererError::surface_out_of_memory();
        switch (got->status) {
            case gpu::SurfaceStatus::Good:
            // A suboptimal texture can still be drawn to, so it is used as it is.
            case gpu::SurfaceStatus::Suboptimal: return FrameTarget{FrameTarget::Kind::Surface, got->texture};
            case gpu::SurfaceStatus::Timeout: return RendererError::surface_timeout();
            case gpu::SurfaceStatus::Occluded: return RendererError::surface("Occluded");
            case gpu::SurfaceStatus::Outdated: return RendererError::surface_outdated();
            case gpu::SurfaceStatus::Lost: return RendererError::surface_lost();
            case gpu::SurfaceStatus::OutOfMemory:
            case gpu::SurfaceStatus::Validation: return RendererError::surface_out_of_memory();
        }
        return RendererError::surface_out_of_memory();
    }
    if (!offscreen_frame) {
        // COPY_SRC is needed because captures copy out of this texture.
        auto made = device.create_texture({"offscreen-frame",
                                           {config.width, config.height, 1},
                                           config.format,
                                           gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC,
                                           {}});
        if (!made) return RendererError::surface(made.error());
        offscreen_frame = std::move(*made);
    }
    return FrameTarget{FrameTarget::Kind::Offscreen, *offscreen_frame};
}

// Returns an error only when no target or view could be had. An empty result therefore doesn't
// prove that the frame was submitted, since those failures are only logged.
std::optional<RendererError> Renderer::render() {
    auto acquired = acquire_frame();
    if (auto* e = std::get_if<RendererError>(&acquired)) {
        // Only a lost or outdated surface is worth reconfiguring. Timeout, occlusion and out of
        // memory go straight back to the caller.
        if (e->kind() != RendererError::Kind::SurfaceLost && e->kind() != RendererError::Kind::SurfaceOutdated) {
            return *e;
        }
        log::emit(log::Level::Warn, FRAME, "surface lost/outdated, reconfiguring and retrying");
        if (surface) {
            auto configured = surface->configure(device, config);
            if (!configured) {
                log::emit(log::Level::Warn, FRAME, "surface not reconfigured", {{"error", configured.error()}});
            }
        }
        // A failed reconfiguration is only logged, and this second attempt decides the outcome.
        // Any error now is returned, so one call retries at most once.
        acquired = acquire_frame();
        if (auto* again = std::get_if<RendererError>(&acquired)) return *again;
    }
    const FrameTarget target = std::get<FrameTarget>(std::move(acquired));
    auto view = target.texture().create_view();
    if (!view) return RendererError::surface(view.error());
    auto encoder = device.create_command_encoder({});

    // Runs before the frame's painting starts, because world_map needs the result to choose
    // between the composed texture and the placed sprites.
    const std::optional<ComposedMap> composed = compose_smooth_map(*this);

    const auto [width, height] = clamp_surface_size(config.width, config.height);
    painter.begin(width, height);
    Paint paint{*this, width, height};
    // Later paints cover earlier ones. Within a band the fills lie under the sprites and the
    // sprites under the texts, and a band with a higher index covers the ones before it.
    paint.background();
    paint.world_map(composed);
    paint.lightmap();
    paint.fills(world_fills);
    paint.images(world_images);
    paint.sprites(world_sprites);
    paint.texts(world_texts, world_text_styles);
    for (const Band& band : bands) {
        paint.fills(band.fills);
        paint.sprites(band.sprites);
        paint.texts(band.texts, band.text_styles);
    }
    if (god_label) {
        // This label bypasses the text queues, which prepare glyphs when a text is queued, so its
        // glyphs are prepared here before drawing.
        font.prepare(queue, 16, "GOD");
        painter.draw_text(font, 16, "GOD", (*god_label)[0], (*god_label)[1], WHITE);
    }

    {
        const Color bg = frame_backdrop();
        // The clear makes the backdrop colour show wherever nothing is painted, and also when the
        // flush fails.
        auto pass = encoder.begin_render_pass({"frame-pass", {*view, gpu::LoadOp::Clear, {bg.r, bg.g, bg.b, bg.a}}});
        auto flushed = painter.flush(pass);
        pass.end();
        if (!flushed) log::emit(log::Level::Warn, FRAME, "frame drawn without its quads", {{"error", flushed.error()}});
    }
    // Recorded after the pass has ended and before the encoder is finished, so the copy belongs to
    // the same submission and sees the completed picture.
    queue_capture(*this, encoder, target.texture());

    auto commands = encoder.finish();
    if (commands) {
        std::vector<gpu::CommandBuffer> list;
        list.push_back(std::move(*commands));
        auto submitted = queue.submit(std::move(list));
        if (!submitted) log::emit(log::Level::Warn, FRAME, "frame not submitted", {{"error", submitted.error()}});
    } else {
        log::emit(log::Level::Warn, FRAME, "frame not submitted", {{"error", commands.error()}});
    }
    if (target.kind == FrameTarget::Kind::Surface) surface->present();
    // Must follow the submission, because a buffer can't be mapped while a submission that uses it
    // is still to be made.
    begin_capture_mapping(*this);
    poll_capture();
    return std::nullopt;
}

}  // namespace vlk_graphics
