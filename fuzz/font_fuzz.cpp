// Font faces never read outside their bytes: whatever a file holds, parsing refuses it or
// every metric, box and rasterisation of the faces it accepts stays inside it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vlk_graphics/font.hpp"
#include "vlk_graphics/font_face.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto face = vlk_graphics::FontFace::parse(std::vector<std::uint8_t>(data, data + size));
    if (!face) return 0;
    const char* text = "Vorlix \xC3\xA7\xE2\x82\xAC g\xEF\xBF\xBD\n1";
    for (float px : {9.0f, 23.5f}) {
        (void)vlk_graphics::face_measure(*face, px, text);
        (void)vlk_graphics::face_ink_bounds(*face, px, text);
        (void)vlk_graphics::wrap_text(*face, px, text, 40.0f);
    }
    // The glyphs the text maps to and the first ones of the face, rasterised when small
    // enough for the glyph atlas, as Font::prepare would.
    std::vector<std::uint16_t> glyphs;
    for (char32_t c : {U'V', U'o', U'g', U'\u00E7', U'\u20AC', U'\uFFFD'}) glyphs.push_back(face->glyph_id(c));
    for (std::uint16_t g = 0; g < std::min<std::uint16_t>(face->glyph_count(), 48); ++g) glyphs.push_back(g);
    std::vector<std::uint8_t> coverage;
    for (std::uint16_t g : glyphs) {
        (void)face->advance(g);
        auto box = face->pixel_box(g, 23.5f);
        if (!box) continue;
        float w = std::ceil(box->x1 - box->x0), h = std::ceil(box->y1 - box->y0);
        if (!(w > 0 && h > 0 && w < 512 && h < 512)) continue;
        coverage.assign(std::size_t(w) * std::size_t(h), 0);
        face->rasterize(g, 23.5f, coverage.data(), std::uint32_t(w), std::uint32_t(h), std::uint32_t(w));
    }
    return 0;
}
