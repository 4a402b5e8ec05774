#pragma once
// One TrueType face parsed from bytes that it owns, with its metrics, glyph boxes and
// rasterisation. The font library reads font bytes without bounds checks, so the face
// checks the table directory, every table the library reads and every glyph's data
// before the library sees any of it: a damaged file is refused or its damaged glyphs
// have no outline, and nothing reads outside the bytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vlk_graphics {

class FontFace {
public:
    // A box in whole pixels at a size, y downwards from the baseline.
    struct PixelBox {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // None when the bytes are not a TrueType face (glyph outlines) that passes the checks;
    // a face refused so logs the warning "font face refused" (target "vlk_graphics::font")
    // with `why`, the reason, which names the table at fault.
    static std::optional<FontFace> parse(std::vector<std::uint8_t> bytes);

    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    // The glyph of a Unicode scalar value; 0, the missing-glyph glyph, when there is none.
    std::uint16_t glyph_id(char32_t c) const;
    std::uint16_t glyph_count() const;

    // Unscaled, in font units: the descender is negative.
    int ascender() const;
    int descender() const;
    int line_gap() const;
    // The factor that makes px the height from the ascender to the descender.
    float scale(float px) const { return px / float(ascender() - descender()); }

    // The unscaled horizontal advance; 0 for a glyph the face does not have.
    int advance(std::uint16_t glyph) const;

    // The outline's bounds at size px, the minimum rounded down and the maximum up; none
    // when the glyph has no outline (a space) or its data is damaged.
    std::optional<PixelBox> pixel_box(std::uint16_t glyph, float px) const;

    // Rasterises the glyph at size px into width x height coverage bytes (the size of its
    // pixel box), `stride` bytes a row. Only for a glyph with a pixel box, and sizes of at
    // most 4096 pixels a side.
    void rasterize(std::uint16_t glyph, float px, std::uint8_t* coverage, std::uint32_t width, std::uint32_t height,
                   std::uint32_t stride) const;

private:
    struct State;
    explicit FontFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vlk_graphics
