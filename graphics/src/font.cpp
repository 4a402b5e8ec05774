#include "vlk_graphics/font.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "saturate.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"

namespace vlk_graphics {
namespace {

constexpr const char* log_target = "vlk_graphics::font";

// Calls fn with every Unicode scalar value of the text, in order.
template <class Fn>
void each_char(std::string_view text, Fn&& fn) {
    for (std::size_t i = 0; i < text.size();) fn(vlk_platform::next_scalar(text, i));
}

// The character as a debug form would show it: between single quotes, with the escapes
// of a quoted value for the characters that need one.
std::string debug_char(char32_t c) {
    std::string utf8;
    if (c < 0x80) {
        utf8 += char(c);
    } else if (c < 0x800) {
        utf8 += char(0xC0 | c >> 6);
        utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += char(0xE0 | c >> 12);
        utf8 += char(0x80 | (c >> 6 & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    } else {
        utf8 += char(0xF0 | c >> 18);
        utf8 += char(0x80 | (c >> 12 & 0x3F));
        utf8 += char(0x80 | (c >> 6 & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    }
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    std::string quoted = log::quoted("", utf8).value;  // "..." with the escapes
    return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

}  // namespace

GlyphKey GlyphKey::of(float px, std::uint16_t glyph) { return GlyphKey{std::bit_cast<std::uint32_t>(px), glyph}; }

std::string FontError::display() const {
    switch (kind_) {
        case Kind::Parse: return "failed to parse font: " + detail_;
        case Kind::NotFound: return "font asset not found: " + detail_;
    }
    return {};
}

float face_ascent(const FontFace& face, float px) { return face.scale(px) * float(face.ascender()); }

float face_line_height(const FontFace& face, float px) {
    float f = face.scale(px);
    return f * float(face.ascender()) - f * float(face.descender()) + f * float(face.line_gap());
}

namespace {

// A width carried on over the text: what measuring it adds to `width`, advance by advance
// in order, so that a line measured piece by piece comes to the very figure measuring it
// whole gives.
float measure_on(const FontFace& face, float f, float width, std::string_view text) {
    each_char(text, [&](char32_t c) { width += f * float(face.advance(face.glyph_id(c))); });
    return width;
}

}  // namespace

float face_measure(const FontFace& face, float px, std::string_view text) {
    return measure_on(face, face.scale(px), 0, text);
}

std::optional<Rect> face_ink_bounds(const FontFace& face, float px, std::string_view text) {
    float f = face.scale(px);
    float baseline = face_ascent(face, px);
    float pen = 0;
    std::optional<FontFace::PixelBox> all;
    each_char(text, [&](char32_t c) {
        std::uint16_t id = face.glyph_id(c);
        if (auto box = face.pixel_box(id, px)) {
            FontFace::PixelBox moved{box->x0 + pen, box->y0 + baseline, box->x1 + pen, box->y1 + baseline};
            if (!all) {
                all = moved;
            } else {
                all->x0 = std::min(all->x0, moved.x0);
                all->y0 = std::min(all->y0, moved.y0);
                all->x1 = std::max(all->x1, moved.x1);
                all->y1 = std::max(all->y1, moved.y1);
            }
        }
        pen += f * float(face.advance(id));
    });
    if (!all) return std::nullopt;
    return Rect{all->x0, all->y0, all->x1 - all->x0, all->y1 - all->y0};
}

std::vector<std::string> wrap_text(const FontFace& face, float px, std::string_view text, float max_width) {
    // The line's width is kept as the line grows, and a candidate's is that width carried
    // on over a space and the word: the width measuring the candidate whole gives, at the
    // cost of the word alone, so that a long text wraps in one pass.
    const float f = face.scale(px);
    std::vector<std::string> lines;
    std::string line;
    float line_width = 0;
    auto take_word = [&](std::string_view word) {
        if (!line.empty()) {
            const float candidate = measure_on(face, f, measure_on(face, f, line_width, " "), word);
            if (candidate <= max_width) {
                line += ' ';
                line += word;
                line_width = candidate;
                return;
            }
            lines.push_back(std::move(line));
        }
        line = word;
        line_width = measure_on(face, f, 0, word);
    };
    std::size_t word_start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        char32_t c = vlk_platform::next_scalar(text, i);
        if (!vlk_platform::is_white_space(c)) continue;
        if (at > word_start) take_word(text.substr(word_start, at - word_start));
        word_start = i;
    }
    if (text.size() > word_start) take_word(text.substr(word_start));
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::variant<Font, FontError> Font::from_asset(const gpu::Device& device, const gpu::Queue& queue,
                                               const std::filesystem::path& rel) {
    auto bytes = vlk_platform::read_file(resolve_asset(rel));
    if (!bytes) return FontError::not_found(bytes.error());
    return from_bytes(device, queue, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

std::variant<Font, FontError> Font::from_bytes(const gpu::Device& device, const gpu::Queue& queue,
                                               std::vector<std::uint8_t> bytes) {
    auto face = FontFace::parse(std::move(bytes));
    if (!face) return FontError::parse();
    auto atlas = Texture::empty(device, queue, texture_bind_group_layout(device), GLYPH_ATLAS_SIDE, GLYPH_ATLAS_SIDE);
    if (!atlas) {
        // Every device offers 512 x 512 textures; one that cannot make it is not usable.
        std::fprintf(stderr, "glyph atlas: %s\n", atlas.error().c_str());
        std::abort();
    }
    Font font(std::move(*face), std::move(*atlas));
    font.packer = ShelfPacker{GLYPH_ATLAS_SIDE, GLYPH_ATLAS_SIDE, 0, 0, 0};
    return font;
}

std::optional<CachedGlyph> Font::glyph(float px, std::uint16_t id) const {
    auto it = glyphs.find(GlyphKey::of(px, id));
    if (it == glyphs.end()) return std::nullopt;
    return it->second;
}

void Font::prepare(const gpu::Queue& queue, float px, std::string_view text) {
    float f = face.scale(px);
    each_char(text, [&](char32_t c) {
        std::uint16_t id = face.glyph_id(c);
        GlyphKey key = GlyphKey::of(px, id);
        if (glyphs.contains(key)) return;
        float advance = f * float(face.advance(id));
        auto box = face.pixel_box(id, px);
        if (!box) {
            glyphs.emplace(key, CachedGlyph{Rect{}, {0, 0}, {0, 0}, advance});
            return;
        }
        // Saturated, then compared in 64 bits with the gutter added: a huge or NaN size can
        // neither wrap the packer's check nor reach the rasteriser.
        std::uint32_t w = saturate_u32(std::ceil(box->x1 - box->x0));
        std::uint32_t h = saturate_u32(std::ceil(box->y1 - box->y0));
        std::optional<std::array<std::uint32_t, 2>> at;
        if (std::uint64_t(w) + 1 <= GLYPH_ATLAS_SIDE && std::uint64_t(h) + 1 <= GLYPH_ATLAS_SIDE) {
            at = packer.alloc(w + 1, h + 1);
        } else if (std::uint64_t(w) + 1 <= GLYPH_ATLAS_SIDE) {
            // Too high for any shelf; the packer still opens a new one, as for any such request.
            at = packer.alloc(w + 1, GLYPH_ATLAS_SIDE + 1);
        }
        if (!at) {
            log::emit(log::Level::Warn, log_target, "glyph atlas full; skipping glyph", {{"ch", debug_char(c)}});
            return;
        }
        auto [x, y] = *at;
        if (w > 0 && h > 0) {
            std::vector<std::uint8_t> coverage(std::size_t(w) * h);
            face.rasterize(id, px, coverage.data(), w, h, w);
            std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
            for (std::size_t i = 0; i < coverage.size(); ++i) {
                rgba[i * 4 + 0] = 255;
                rgba[i * 4 + 1] = 255;
                rgba[i * 4 + 2] = 255;
                rgba[i * 4 + 3] = coverage[i];
            }
            if (!atlas.write_region(queue, x, y, w, h, rgba)) return;
        }
        glyphs.emplace(key, CachedGlyph{Rect{float(x), float(y), float(w), float(h)},
                                        {float(w), float(h)},
                                        {box->x0, box->y0},
                                        advance});
    });
}

std::pair<std::optional<Font>, std::optional<Font>> load_style_faces(const gpu::Device& device,
                                                                      const gpu::Queue& queue) {
    auto load = [&](const char* rel) -> std::optional<Font> {
        auto loaded = Font::from_asset(device, queue, rel);
        if (auto* font = std::get_if<Font>(&loaded)) return std::move(*font);
        log::emit(log::Level::Warn, log_target, "font face missing; its text falls back to the regular face",
                  {log::quoted("e", std::get<FontError>(loaded).display()), log::quoted("rel", rel)});
        return std::nullopt;
    };
    auto oblique = load(OBLIQUE_FACE);
    auto bold = load(BOLD_FACE);
    return {std::move(oblique), std::move(bold)};
}

}  // namespace vlk_graphics
