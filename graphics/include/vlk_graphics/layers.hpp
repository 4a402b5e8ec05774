#pragma once
// Paint layers and their 36 bands, the entries of the renderer's retained queues, and the
// world sprites composed with the map. Nothing here draws: the frame drains the queues.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vlk_graphics/color.hpp"
#include "vlk_graphics/font.hpp"
#include "vlk_graphics/lib.hpp"

namespace vlk_graphics {

inline constexpr std::size_t BAND_COUNT = 36;

// A tag and a one-byte payload that only Stack uses.
struct Layer {
    enum class Tag : std::uint8_t { Base = 0, Raised = 1, Stack = 2, Overlay = 3, System = 4 };
    Tag tag = Tag::Base;
    std::uint8_t n = 0;

    static constexpr Layer base() { return {Tag::Base, 0}; }
    static constexpr Layer raised() { return {Tag::Raised, 0}; }
    static constexpr Layer stack(std::uint8_t n) { return {Tag::Stack, n}; }
    static constexpr Layer overlay() { return {Tag::Overlay, 0}; }
    static constexpr Layer system() { return {Tag::System, 0}; }

    friend bool operator==(const Layer&, const Layer&) = default;
};

namespace layers {

// Base 0, Raised 1, Stack(n) n + 2 up to Stack(31), every higher stack 33, Overlay 34, System 35.
constexpr std::size_t band_index(Layer layer) {
    switch (layer.tag) {
        case Layer::Tag::Base: return 0;
        case Layer::Tag::Raised: return 1;
        case Layer::Tag::Stack: return layer.n <= 31 ? std::size_t(layer.n) + 2 : 33;
        case Layer::Tag::Overlay: return 34;
        case Layer::Tag::System: return 35;
    }
    return 0;
}

// The 36 layers bottom to top; entry i maps to band i.
std::vector<Layer> paint_order();

}  // namespace layers

struct FillEntry {
    Rect area;
    Color color;
    std::optional<Rect> clip;
    friend bool operator==(const FillEntry&, const FillEntry&) = default;
};

// A sprite of the sprite atlas: src in atlas pixels, drawn in white with this alpha.
struct SpriteEntry {
    Rect src;
    Rect dst;
    float alpha = 1;
    std::optional<Rect> clip;
    friend bool operator==(const SpriteEntry&, const SpriteEntry&) = default;
};

// A text line: (x, y) the top left of the line, size ascender to descender in pixels.
struct TextEntry {
    std::string text;
    float x = 0;
    float y = 0;
    Color color;
    float size = 0;
    std::optional<Rect> clip;
    friend bool operator==(const TextEntry&, const TextEntry&) = default;
};

// A keyed image drawn in the world section; the key is looked up by the frame.
struct WorldImageEntry {
    Rect dst;
    Rect src;
    Color color;
    std::uint64_t key = 0;
    std::optional<Rect> clip;
    friend bool operator==(const WorldImageEntry&, const WorldImageEntry&) = default;
};

// The queues of one band, each in queue order. text_styles is as long as texts.
struct Band {
    std::vector<FillEntry> fills;
    std::vector<SpriteEntry> sprites;
    std::vector<TextEntry> texts;
    std::vector<FontStyle> text_styles;

    void clear_texts() {
        texts.clear();
        text_styles.clear();
    }
};

// A world sprite composed with the map. kind 0 normal and 1 silhouette: src is the sprite's
// rectangle in atlas pixels; kind 2 aura: src is a part of the unit square.
struct PlacedSprite {
    Rect src;
    Rect dst;
    Color color;
    std::uint8_t kind = 0;
    friend bool operator==(const PlacedSprite&, const PlacedSprite&) = default;
};

// The next frame's light overlay: 4 bytes R, G, B, A a sample, rows top to bottom.
struct Lightmap {
    std::vector<std::uint8_t> pixels;
    Rect dst;
    Rect clip;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The colours of a panel frame; spare is not read by the renderer.
struct PanelStyle {
    Color body;
    Color light;
    Color dark;
    Color spare;
    Color divider;
    Color caption;
};

}  // namespace vlk_graphics
