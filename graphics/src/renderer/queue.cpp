// The clip stack, the banded, fixed-band and world queues of fills, the lightmap, the clears
// and the read-back accessors.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

namespace {

// Collects fills and the lightmap for a later frame and clears the queues between frames. Banded
// fills go to the current layer's band, overlay fills to a fixed band, and world fills to lists of
// their own. Each entry takes a copy of the clip in force when it is queued, so later changes to
// the clip stack don't affect it. The read-back accessors expose the same storage without copying
// it.
constexpr const char* QUEUE = "vlk_graphics::renderer::queue";
constexpr std::size_t MODAL_BAND = layers::band_index(Layer::stack(0));
constexpr std::size_t OVERLAY_BAND = layers::band_index(Layer::overlay());
constexpr std::size_t SYSTEM_BAND = layers::band_index(Layer::system());

// A colour component as a byte: clamped to 0 to 1, rounded half away from zero. NaN is 0.
std::uint8_t unit_byte(float v) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends
    // here. A value of 0.5 becomes 127.5 and rounds to 128.
    if (!(v > 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
}

}  // namespace

// Stores the overlap with the enclosing clip, so the top entry alone is the full effective clip. A
// clip of 0,0,100,100 followed by 50,50,100,100 stores 50,50,50,50.
void Renderer::push_clip(const Rect& rect) { clips.push_back(clips.empty() ? rect : rect_intersect(clips.back(), rect)); }

// Empty means unclipped, which is different from a clip with no area.
std::optional<Rect> Renderer::active_clip() const {
    if (clips.empty()) return std::nullopt;
    return clips.back();
}

void Renderer::queue_fill(const Rect& rect, const Color& color) {
    current_band().fills.push_back({rect, color, active_clip()});
}

void Renderer::stroke_rect(const Rect& rect, float thickness, const Color& color) {
    for (const Rect& part : stroke_rect_parts(rect, thickness)) queue_fill(part, color);
}

// The dark edges are queued after the light ones and so cover them where they meet, at the top
// right and bottom left corners. The body sits 2 inside each edge: a 100x60 panel at the origin
// has its body at 2,2 with size 96x56. An empty title leaves out both divider and caption.
void Renderer::draw_panel_frame(const Rect& r, const PanelStyle& style, std::string_view title) {
    queue_fill({r.x, r.y, r.w, 2}, style.light);
    queue_fill({r.x, r.y, 2, r.h}, style.light);
    queue_fill({r.x, r.y + r.h - 2, r.w, 2}, style.dark);
    queue_fill({r.x + r.w - 2, r.y, 2, r.h}, style.dark);
    queue_fill({r.x + 2, r.y + 2, r.w - 4, r.h - 4}, style.body);
    if (title.empty()) return;
    queue_fill({r.x + 2, r.y + 16, r.w - 4, 1}, style.divider);
    queue_text_styled(title, r.x + 6, r.y + 3, 12, FontStyle::Regular, style.caption);
}

// Ignores the current layer but still honours the clip stack.
void Renderer::queue_overlay_fill(const Rect& rect, const Color& color) {
    bands[OVERLAY_BAND].fills.push_back({rect, color, active_clip()});
}

void Renderer::queue_world_fill(const Rect& rect, const Color& color) {
    world_fills.push_back({rect, color, active_clip()});
}

void Renderer::stroke_world_rect(const Rect& rect, float thickness, const Color& color) {
    for (const Rect& part : stroke_rect_parts(rect, thickness)) queue_world_fill(part, color);
}

// Stores the key, not the image, so the image may be set or replaced until the frame is painted.
void Renderer::queue_world_image(std::uint64_t key, const Rect& dst, const Rect& src, const Color& color) {
    world_images.push_back({dst, src, color, key, active_clip()});
}

void Renderer::queue_lightmap(std::uint32_t width, std::uint32_t height, std::span<const Color> colors,
                              const Rect& dst, const Rect& clip) {
    // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32 bits.
    const std::uint64_t samples = std::uint64_t(width) * height;
    // A refused call returns before touching the pending lightmap, so an earlier one stays queued.
    if (samples == 0 || colors.size() != samples) {
        log::emit(log::Level::Warn, QUEUE, "queue_lightmap: lightmap refused",
                  {{"width", fmt::to_string(width)}, {"height", fmt::to_string(height)},
                   {"colors", fmt::to_string(colors.size())}});
        return;
    }
    Lightmap next{std::vector<std::uint8_t>(), dst, clip, width, height};
    // Reuse the pending lightmap's bytes when there is one.
    if (lightmap) next.pixels = std::move(lightmap->pixels);
    // Four bytes per sample: 64x48 gives 3072 samples and 12288 bytes. The size check above
    // guarantees that the loop fills the buffer exactly.
    next.pixels.resize(samples * 4);
    std::uint8_t* out = next.pixels.data();
    for (const Color& c : colors) {
        *out++ = unit_byte(c.r);
        *out++ = unit_byte(c.g);
        *out++ = unit_byte(c.b);
        *out++ = unit_byte(c.a);
    }
    lightmap = std::move(next);
}

void Renderer::clear_lights() { lightmap.reset(); }

void Renderer::clear_sprites() {
    placed.clear();
    lightmap.reset();
}

// Also resets the layer and the clip stack, so queueing starts again at the base layer, unclipped.
// Texts are dropped here just for the overlay and system bands, and those of the other bands stay
// until clear_texts.
void Renderer::clear_fills() {
    for (Band& band : bands) {
        band.fills.clear();
        band.sprites.clear();
    }
    bands[OVERLAY_BAND].clear_texts();
    bands[SYSTEM_BAND].clear_texts();
    world_fills.clear();
    world_sprites.clear();
    world_images.clear();
    layer = Layer::base();
    clips.clear();
}

void Renderer::clear_texts() {
    for (Band& band : bands) band.clear_texts();
    // Texts and styles are matched by index, so both lists must be emptied together.
    world_texts.clear();
    world_text_styles.clear();
}

// The accessors return views into the live queues. Queueing more entries or clearing may
// invalidate a view, so read it before changing the queue.
std::span<const FillEntry> Renderer::queued_fills() const { return bands[0].fills; }
std::span<const TextEntry> Renderer::queued_texts() const { return bands[0].texts; }
std::span<const FillEntry> Renderer::queued_band_fills(Layer l) const { return bands[layers::band_index(l)].fills; }
std::span<const SpriteEntry> Renderer::queued_band_sprites(Layer l) const {
    return bands[layers::band_index(l)].sprites;
}
std::span<const TextEntry> Renderer::queued_band_texts(Layer l) const { return bands[layers::band_index(l)].texts; }
std::span<const FontStyle> Renderer::queued_band_text_styles(Layer l) const {
    return bands[layers::band_index(l)].text_styles;
}
std::span<const FillEntry> Renderer::queued_modal_fills() const { return bands[MODAL_BAND].fills; }
std::span<const TextEntry> Renderer::queued_modal_texts() const { return bands[MODAL_BAND].texts; }
std::span<const FillEntry> Renderer::queued_overlay_fills() const { return bands[OVERLAY_BAND].fills; }
std::span<const TextEntry> Renderer::queued_overlay_texts() const { return bands[OVERLAY_BAND].texts; }
std::span<const FillEntry> Renderer::queued_system_fills() const { return bands[SYSTEM_BAND].fills; }
std::span<const TextEntry> Renderer::queued_system_texts() const { return bands[SYSTEM_BAND].texts; }

}  // namespace vlk_graphics
