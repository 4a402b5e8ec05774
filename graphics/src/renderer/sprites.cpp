// Sprites of the sprite atlas in the bands, the world and the placed list; auras; the
// atlas uploads; keyed images.

#include <fmt/format.h>

#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

namespace {

// Turns sprite ids into atlas rectangles and queues them for the bands, the world or the placed
// list, and stores pixels in the atlas or in keyed textures. A sprite must be uploaded before it
// is shown, because its rectangle is looked up and copied at queueing time. Keyed images work the
// other way round: their queue entries hold a key that is resolved when the frame is painted.
constexpr const char* SPRITES = "vlk_graphics::renderer::sprites";
// The kind travels with each placed entry, and queued_auras uses it to pick the auras out of the
// shared list.
constexpr std::uint8_t KIND_NORMAL = 0;
constexpr std::uint8_t KIND_SILHOUETTE = 1;
constexpr std::uint8_t KIND_AURA = 2;

void not_uploaded(const char* message, std::uint64_t id) {
    log::emit(log::Level::Warn, SPRITES, message, {{"id", fmt::to_string(id)}});
}

}  // namespace

// An id that isn't in the atlas is skipped silently, whereas the placed variants log a warning.
void Renderer::show_hud_sprite(std::uint64_t id, const Rect& dst, float alpha) {
    if (auto src = sprite_atlas.get(id)) current_band().sprites.push_back({*src, dst, alpha, active_clip()});
}

void Renderer::show_world_sprite(std::uint64_t id, const Rect& dst, float alpha) {
    if (auto src = sprite_atlas.get(id)) world_sprites.push_back({*src, dst, alpha, active_clip()});
}

void Renderer::show_sprite(std::uint64_t id, const Rect& dst, float alpha) {
    auto src = sprite_atlas.get(id);
    if (!src) return not_uploaded("show_sprite: sprite not uploaded", id);
    placed.push_back({*src, dst, Color{1, 1, 1, alpha}, KIND_NORMAL});
}

void Renderer::show_sprite_silhouette(std::uint64_t id, const Rect& dst, const Color& color) {
    auto src = sprite_atlas.get(id);
    if (!src) return not_uploaded("show_sprite_silhouette: sprite not uploaded", id);
    placed.push_back({*src, dst, color, KIND_SILHOUETTE});
}

void Renderer::show_aura(const Rect& dst, const Color& color) { show_aura_part(dst, {0, 0, 1, 1}, color); }

// The part is in fractions of the whole aura, for which show_aura passes 0,0,1,1. It takes the
// source slot that holds an atlas rectangle for sprites, so the kind must be checked before
// reading it.
void Renderer::show_aura_part(const Rect& dst, const Rect& part, const Color& color) {
    placed.push_back({part, dst, color, KIND_AURA});
}

std::vector<std::pair<Rect, Rect>> Renderer::queued_auras() const {
    std::vector<std::pair<Rect, Rect>> out;
    for (const PlacedSprite& p : placed) {
        // Each pair holds the destination first and the aura part second, the reverse of their
        // order in the entry.
        if (p.kind == KIND_AURA) out.emplace_back(p.dst, p.src);
    }
    return out;
}

bool Renderer::has_sprite(std::uint64_t id) const { return sprite_atlas.get(id).has_value(); }

std::optional<Rect> Renderer::upload_sprite(std::uint64_t id, std::span<const std::uint8_t> rgba) {
    auto rect = sprite_atlas.insert(queue, id, rgba);
    // The flag stays set through later successful uploads, until clear_sprite_atlas resets it.
    if (!rect) atlas_overflow = true;
    return rect;
}

// Entries already queued keep their copied rectangles and would show whatever the atlas holds
// there when painted, so clear the sprite queues as well.
void Renderer::clear_sprite_atlas() {
    sprite_atlas.clear();
    atlas_overflow = false;
}

// Refusals happen before the map entry is changed, so the stamp of an earlier image under this key
// stays as it was. A 2x2 image must come with exactly 16 bytes.
void Renderer::set_image(std::uint64_t key, std::uint64_t stamp, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba) {
    const std::uint32_t max_side = max_image_side();
    const std::uint64_t want = std::uint64_t(width) * height * 4;
    auto refuse = [&](std::string why) {
        log::emit(log::Level::Warn, SPRITES, "set_image: image refused",
                  {{"key", fmt::to_string(key)}, {"width", fmt::to_string(width)},
                   {"height", fmt::to_string(height)}, {"bytes", fmt::to_string(rgba.size())},
                   log::quoted("error", why)});
    };
    if (width == 0 || height == 0 || width > max_side || height > max_side) {
        return refuse(fmt::format("each side must be 1 to {}", max_side));
    }
    if (rgba.size() != want) return refuse(fmt::format("{} bytes expected", want));

    auto found = images.find(key);
    // An image of unchanged size is overwritten in its existing texture, which avoids a new
    // allocation. The stamp moves on only after the write succeeds.
    if (found != images.end() && found->second.second.width == width && found->second.second.height == height) {
        if (auto written = found->second.second.write_region(queue, 0, 0, width, height, rgba); !written) {
            return refuse(written.error());
        }
        found->second.first = stamp;
        return;
    }
    auto built = Texture::build(device, queue, painter.bind_group_layout, width, height, rgba,
                                gpu::TextureFormat::Rgba8Unorm, true);
    if (!built) return refuse(built.error());
    // Reached only once the new texture exists, so a failed build leaves the old image in place.
    images.insert_or_assign(key, std::pair<std::uint64_t, Texture>(stamp, std::move(*built)));
}

// Returns the stamp given with the last accepted image, so a caller can tell whether its own
// version is already stored.
std::optional<std::uint64_t> Renderer::image_tag(std::uint64_t key) const {
    auto found = images.find(key);
    if (found == images.end()) return std::nullopt;
    return found->second.first;
}

std::uint32_t Renderer::max_image_side() const { return device.limits().max_texture_dimension_2d; }

}  // namespace vlk_graphics
