// Texts queued into the bands and the world, their faces, and the text metrics of the faces.

#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

// Queues texts with their styles and answers measuring and wrapping questions using the same
// faces. Queueing prepares the glyphs in a font and appends the text and its style to two parallel
// lists, which the frame later reads by index. The lookup here serves measuring and drawing, while
// style_font gives the modifiable font that preparing needs. Both must resolve a style to the same
// face, or the frame would draw with a font whose glyphs were never prepared.
const Font& Renderer::face(FontStyle style) const { return style_face(style, font, font_oblique, font_bold); }

// An oblique or bold style whose face wasn't loaded falls through to the regular font.
Font& Renderer::style_font(FontStyle style) {
    if (style == FontStyle::Oblique && font_oblique) return *font_oblique;
    if (style == FontStyle::Bold && font_bold) return *font_bold;
    return font;
}

// The two lists must belong together, since one push to each keeps their indexes aligned. The text
// is copied, so the caller's view need not outlive the call.
void Renderer::push_text(std::vector<TextEntry>& texts, std::vector<FontStyle>& styles, std::string_view text,
                         float x, float y, float size, FontStyle style, Font& prepared_in, const Color& color) {
    // The glyphs are rasterised now, so the frame only looks them up.
    prepared_in.prepare(queue, size, text);
    texts.push_back({std::string(text), x, y, color, size, active_clip()});
    // Records the requested style even if the regular face stood in for it. The frame resolves the
    // style again when it draws.
    styles.push_back(style);
}

void Renderer::queue_text(std::string_view text, float x, float y, float size, const Color& color) {
    queue_text_styled(text, x, y, size, FontStyle::Regular, color);
}

void Renderer::queue_text_styled(std::string_view text, float x, float y, float size, FontStyle style,
                                 const Color& color) {
    Band& band = current_band();
    push_text(band.texts, band.text_styles, text, x, y, size, style, style_font(style), color);
}

// Goes to the overlay band whatever the current layer is, in the regular face, and still takes the
// active clip.
void Renderer::queue_overlay_text(std::string_view text, float x, float y, float size, const Color& color) {
    Band& band = bands[layers::band_index(Layer::overlay())];
    push_text(band.texts, band.text_styles, text, x, y, size, FontStyle::Regular, font, color);
}

void Renderer::queue_world_text(std::string_view text, float x, float y, float size, const Color& color) {
    queue_world_text_styled(text, x, y, size, color, FontStyle::Regular);
}

void Renderer::queue_world_text_styled(std::string_view text, float x, float y, float size, const Color& color,
                                       FontStyle style) {
    push_text(world_texts, world_text_styles, text, x, y, size, style, style_font(style), color);
}

float Renderer::measure_text(float size, std::string_view text) const { return font.measure(size, text); }

// Measures with the face that would draw the text, so a missing bold face gives the regular widths
// and layouts still match the picture.
float Renderer::measure_text_styled(float size, FontStyle style, std::string_view text) const {
    return face(style).measure(size, text);
}

float Renderer::text_line_height(float size) const { return font.line_height(size); }

std::optional<Rect> Renderer::text_ink_bounds(float size, std::string_view text) const {
    return font.ink_bounds(size, text);
}

std::vector<std::string> Renderer::wrap(float size, std::string_view text, float max_width) const {
    return wrap_text(font, size, text, max_width);
}

// Pass the style the lines will be queued with, because widths differ between faces and lines
// wrapped for one may overrun in another.
std::vector<std::string> Renderer::wrap_styled(float size, FontStyle style, std::string_view text,
                                               float max_width) const {
    return wrap_text(face(style), size, text, max_width);
}

}  // namespace vlk_graphics
