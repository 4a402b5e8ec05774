#pragma once
// Text faces: one TrueType face with its own 512 x 512 glyph atlas, the cache of the
// glyphs already rasterised into it, and the metrics every text operation uses.
//
// A text size px is the height from the face's ascender to its descender: every metric is
// the face's unscaled metric times f = px / (ascender - descender), across and down alike.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vlk_graphics/atlas.hpp"
#include "vlk_graphics/font_face.hpp"
#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics {

inline constexpr std::uint32_t GLYPH_ATLAS_SIDE = 512;

// A glyph at a size; sizes compare by their bits, so 12.0 and 12.000001 differ, and so do
// 0.0 and -0.0.
struct GlyphKey {
    std::uint32_t size_bits = 0;
    std::uint16_t glyph = 0;

    static GlyphKey of(float px, std::uint16_t glyph);
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const noexcept {
        return std::hash<std::uint64_t>{}(std::uint64_t(k.size_bits) << 16 | k.glyph);
    }
};

struct CachedGlyph {
    Rect rect;                        // where its pixels lie in the atlas, whole pixels
    std::array<float, 2> size{};      // the bitmap's width and height
    std::array<float, 2> offset{};    // from the pen on the baseline to the bitmap's top left
    float advance = 0;                // how far the pen moves after it

    friend bool operator==(const CachedGlyph&, const CachedGlyph&) = default;
};

class FontError {
public:
    enum class Kind : std::uint8_t { Parse = 0, NotFound = 1 };

    // The library's parse error text is the fixed word "InvalidFont".
    static FontError parse() { return FontError(Kind::Parse, "InvalidFont"); }
    static FontError not_found(std::string why) { return FontError(Kind::NotFound, std::move(why)); }

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    // "failed to parse font: InvalidFont", "font asset not found: " and the file error.
    std::string display() const;

    friend bool operator==(const FontError&, const FontError&) = default;

private:
    FontError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

// The face a queued text is drawn in.
enum class FontStyle : std::uint8_t { Regular = 0, Oblique = 1, Bold = 2 };

inline constexpr const char* REGULAR_FACE = "fonts/DejaVuSans.ttf";
inline constexpr const char* OBLIQUE_FACE = "fonts/DejaVuSans-Oblique.ttf";
inline constexpr const char* BOLD_FACE = "fonts/DejaVuSans-Bold.ttf";

// Metrics of a face at a size; the Font's own are these over its face. Texts are UTF-8;
// an ill-formed byte counts as U+FFFD.
float face_ascent(const FontFace& face, float px);
float face_line_height(const FontFace& face, float px);
float face_measure(const FontFace& face, float px, std::string_view text);
std::optional<Rect> face_ink_bounds(const FontFace& face, float px, std::string_view text);
std::vector<std::string> wrap_text(const FontFace& face, float px, std::string_view text, float max_width);

class Font {
public:
    FontFace face;
    Texture atlas;
    std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> glyphs;
    ShelfPacker packer;

    // Reads the asset file (through resolve_asset) and parses it.
    static std::variant<Font, FontError> from_asset(const gpu::Device& device, const gpu::Queue& queue,
                                                    const std::filesystem::path& rel);
    // Parses the bytes (face index 0) and makes the empty glyph atlas.
    static std::variant<Font, FontError> from_bytes(const gpu::Device& device, const gpu::Queue& queue,
                                                    std::vector<std::uint8_t> bytes);

    std::uint16_t glyph_id(char32_t c) const { return face.glyph_id(c); }
    // f x ascender.
    float ascent(float px) const { return face_ascent(face, px); }
    // px + f x line gap.
    float line_height(float px) const { return face_line_height(face, px); }
    // The sum of every character's advance: no kerning, and control characters measure as
    // any other character.
    float measure(float px, std::string_view text) const { return face_measure(face, px, text); }
    // The union of the glyphs' pixel boxes with the text set on one line from the top left
    // of its line box; none when no character has an outline.
    std::optional<Rect> ink_bounds(float px, std::string_view text) const { return face_ink_bounds(face, px, text); }
    // A cache lookup; never rasterises.
    std::optional<CachedGlyph> glyph(float px, std::uint16_t glyph) const;
    // Rasterises and uploads every glyph of the text at this size that the cache lacks.
    void prepare(const gpu::Queue& queue, float px, std::string_view text);

private:
    Font(FontFace f, Texture t) : face(std::move(f)), atlas(std::move(t)) {}
};

// Greedy word wrap by Font::measure: words split at white space, never broken; lines hold
// single spaces between words.
inline std::vector<std::string> wrap_text(const Font& font, float px, std::string_view text, float max_width) {
    return wrap_text(font.face, px, text, max_width);
}

// The face a style draws in: oblique and bold when they loaded, else the regular face.
inline const Font& style_face(FontStyle style, const Font& regular, const std::optional<Font>& oblique,
                              const std::optional<Font>& bold) {
    if (style == FontStyle::Oblique && oblique) return *oblique;
    if (style == FontStyle::Bold && bold) return *bold;
    return regular;
}

// The oblique and the bold face; each that fails to load is absent, with a warning.
std::pair<std::optional<Font>, std::optional<Font>> load_style_faces(const gpu::Device& device,
                                                                      const gpu::Queue& queue);

}  // namespace vlk_graphics
