#pragma once
// The paint context: every widget describes its picture as fills and texts in logical
// units, and the context fades the colours, snaps the rectangles to whole physical pixels
// and queues them into the renderer's band of its current layer, at once and in order.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/renderer/renderer.hpp"
#include "vlk_ui/art.hpp"
#include "vlk_ui/layout.hpp"
#include "vlk_ui/scale.hpp"
#include "vlk_ui/strings.hpp"
#include "vlk_ui/text.hpp"
#include "vlk_ui/tokens.hpp"

namespace vlk_ui {

using vlk_graphics::Rect;
using vlk_graphics::Renderer;

// An item sprite as the host knows it. The toolkit reads id, variant, greyscale and dim,
// changes only dim, and passes the other bytes through.
struct ItemSprite {
    std::uint16_t id = 0;
    std::uint16_t variant = 0;
    std::uint8_t pass_a = 0;
    bool greyscale = false;
    bool dim = false;
    std::uint8_t pass_b = 0;

    friend bool operator==(const ItemSprite&, const ItemSprite&) = default;
};
static_assert(sizeof(ItemSprite) == 8);

// Drawn by the host: item sprites and its own pictures, into rectangles already snapped to
// physical pixels.
class SpritePainter {
public:
    virtual ~SpritePainter() = default;
    virtual void item(Renderer& renderer, ItemSprite sprite, const Rect& physical) = 0;
    virtual void host(Renderer& renderer, std::uint32_t id, const Rect& physical) = 0;
};

// A rectangle and colour that nine-slice art is laid over.
struct Tint {
    Rect rect;
    Srgb8 colour;
};

struct PaintCx {
    SpritePainter& painter;
    Renderer& renderer;
    const Theme& theme;
    const TextMetrics& metrics;
    float scale = 1;  // physical pixels per logical unit
    float fade = 1;   // alpha multiplier 0 to 1; 1 changes nothing

    // Clamped to 0..1; NaN stores 0.
    void set_fade(float value);

    void fill(const Rect& r, Srgb8 colour);
    void rule(float x, float y, float length, Srgb8 colour);
    void rule_v(float x, float y, float length, Srgb8 colour);
    // One unit just outside the rectangle: top, bottom, left, right.
    void ring(const Rect& r, Srgb8 colour);
    // Top and left in the first colour, right and bottom in the second; sunken swaps them.
    void bevel(const Rect& r, bool sunken, float thickness, Srgb8 light, Srgb8 dark);
    // Inside edges: right, bottom, top, left.
    void inset(const Rect& r, float thickness, Srgb8 top_left, Srgb8 bottom_right);
    void text(float x, float y, const Text& text, TextSize size, bool bold, Srgb8 colour);
    void text_str(float x, float y, std::string_view text, TextSize size, bool bold, Srgb8 colour);
    // Eight copies one physical pixel away in the outline colour, then the text.
    void outlined_text(float x, float y, std::string_view text, TextSize size, bool bold, Srgb8 colour,
                       Srgb8 outline);
    void item(ItemSprite sprite, const Rect& r);
    void host(std::uint32_t id, const Rect& r);
    void art(const PixelArt& art, const Rect& r);
    // Rows first_row onward, row_count of them, the first at the rectangle's top. The art
    // shrinks to fit the width and is never enlarged.
    void art_rows(const PixelArt& art, const Rect& r, std::uint8_t first_row, std::uint16_t row_count);
    // The art's shape in one colour, the art's alpha times the colour's.
    void mask(const PixelArt& art, const Rect& r, Srgb8 colour);
    // One art pixel per unit: corners copied once, edges and middle tiled, never stretched.
    void art_nine_slice(const PixelArt& art, const Rect& r, std::uint32_t border, std::optional<Tint> tint = {});

    // The colour as the renderer gets it: alpha times the fade, quantised to a byte.
    vlk_graphics::Color faded(Srgb8 colour) const;
    // The sprite as item() hands it on: dim also while the context fades.
    ItemSprite dimmed(ItemSprite sprite) const;
    // Queues one fill of a rectangle in physical pixels.
    void fill_physical(const Rect& physical, Srgb8 colour);
};

}  // namespace vlk_ui
