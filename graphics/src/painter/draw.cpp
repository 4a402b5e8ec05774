// The painter's draw operations: each turns its rectangles into a quad of the sprite shader's
// coordinates and pushes it with its texture's id and bind group.

#include <cmath>

#include "vlk_graphics/painter.hpp"
#include "vlk_platform/utf8.hpp"

namespace vlk_graphics {

// Solid fills, sprites, textures and text all end in push_quad, so they share one path; a fill is
// simply a quad of the painter's white texture tinted with the colour. Sprites look up their atlas
// cell and go on as ordinary textures, while text lays out one quad per visible glyph from the
// font's atlas. Positions are converted against target() at the time of the call, and
// record_compose shows the order in use: begin with the target size, draw, then flush.
void Painter::fill_rect(const Rect& rect, const Color& color) {
    push_quad(white.id, white.bind_group, vertex::quad_vertices(rect, {0, 0, 1, 1}, {1, 1}, target(), color), false);
}

void Painter::draw_sprite(const Atlas& atlas, std::uint32_t index, const Rect& dst, const Color& color) {
    draw_texture(atlas.texture, dst, atlas.cell(index), color);
}

void Painter::draw_texture(const Texture& t, const Rect& dst, const Rect& src, const Color& color) {
    push_quad(t.id, t.bind_group, vertex::quad_vertices(dst, src, {t.width, t.height}, target(), color), false);
}

void Painter::draw_texture_silhouette(const Texture& t, const Rect& dst, const Rect& src, const Color& color) {
    push_quad(t.id, t.bind_group, vertex::quad_vertices_silhouette(dst, src, {t.width, t.height}, target(), color),
              false);
}

void Painter::draw_texture_aura(const Texture& t, const Rect& dst, const Color& color) {
    push_quad(t.id, t.bind_group, vertex::quad_vertices_aura(dst, target(), color), false);
}

void Painter::draw_texture_aura_part(const Texture& t, const Rect& dst, const Rect& part, const Color& color) {
    push_quad(t.id, t.bind_group, vertex::quad_vertices_aura_part(dst, part, target(), color), false);
}

// Takes no tint: opaque white is passed instead, and this is the one draw here that sets
// push_quad's last argument to true.
void Painter::draw_texture_multiply(const Texture& t, const Rect& dst, const Rect& src) {
    push_quad(t.id, t.bind_group, vertex::quad_vertices(dst, src, {t.width, t.height}, target(), Color{1, 1, 1, 1}),
              true);
}

float Painter::draw_text(const Font& font, float size, std::string_view text, float x, float y, const Color& color) {
    const float ascender = static_cast<float>(font.face.ascender());
    const float descender = static_cast<float>(font.face.descender());
    // Here y is the top of the line, and size covers ascender minus descender. With ascender 800,
    // descender -200, size 20 and y 100, the baseline is 100 + 800 * 20 / 1000 = 116.
    const float baseline = y + ascender * size / (ascender - descender);
    const Texture& atlas = font.atlas;
    float pen = x;
    // The loop has no increment of its own; next_scalar moves i past the bytes it decodes.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = vlk_platform::next_scalar(text, i);
        const auto glyph = font.glyph(size, font.glyph_id(c));
        // A character without a glyph draws nothing and leaves the pen where it was.
        if (!glyph) continue;
        // A glyph with no area, such as a space, needs no quad but still advances the pen below.
        if (glyph->size[0] > 0 && glyph->size[1] > 0) {
            // std::round: halves away from zero.
            const Rect dst{std::round(pen + glyph->offset[0]), std::round(baseline + glyph->offset[1]),
                           glyph->size[0], glyph->size[1]};
            push_quad(atlas.id, atlas.bind_group,
                      vertex::quad_vertices_text(dst, glyph->rect, {atlas.width, atlas.height}, target(), color),
                      false);
        }
        // The pen keeps its fraction; only the quads are rounded, so rounding errors do not add up
        // along the line.
        pen += glyph->advance;
    }
    return pen - x;
}

}  // namespace vlk_graphics
