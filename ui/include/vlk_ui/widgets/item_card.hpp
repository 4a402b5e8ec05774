#pragma once
// Item cards: a bold title, sections of text rows between thin rules and an optional
// footer in a framed panel, sized to its text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vlk_ui/paint.hpp"

namespace vlk_ui {

struct CardTone {
    enum class Kind : std::uint8_t { Normal, Muted, Alt, Heading, Signal, Rarity };
    Kind kind = Kind::Normal;
    std::uint8_t rarity = 0;  // Rarity only

    static constexpr CardTone normal() { return {Kind::Normal, 0}; }
    static constexpr CardTone muted() { return {Kind::Muted, 0}; }
    static constexpr CardTone alt() { return {Kind::Alt, 0}; }
    static constexpr CardTone heading() { return {Kind::Heading, 0}; }
    static constexpr CardTone signal() { return {Kind::Signal, 0}; }
    static constexpr CardTone of_rarity(std::uint8_t r) { return {Kind::Rarity, r}; }

    // Rarity 1 to 5 takes its rarity_text token; any other rarity text_title.
    Srgb8 colour(const Theme& theme) const;

    friend bool operator==(const CardTone&, const CardTone&) = default;
};

struct CardRow {
    std::vector<std::pair<std::string, CardTone>> segments;
};

struct ItemCard {
    std::string title;
    std::vector<std::vector<CardRow>> sections;
    std::optional<std::string> footer;
    std::uint8_t rarity = 0;  // 0 none; otherwise the title's rarity tone
};

struct CardSegment {
    float x = 0;
    std::string text;
    CardTone tone;
};

struct CardLine {
    std::vector<CardSegment> segments;
    float y = 0;  // from the content's top
    bool bold = false;
};

struct CardLayout {
    std::vector<CardLine> lines;
    std::vector<float> rules;  // y of each section rule, from the content's top
    std::pair<float, float> size;  // the whole card with its padding of 6 a side
};

CardLayout card_layout(const TextMetrics& metrics, const ItemCard& card);
std::pair<float, float> item_card_size(const TextMetrics& metrics, const ItemCard& card);
std::pair<float, float> item_card_content_size(const TextMetrics& metrics, const ItemCard& card);
// The sum of the segments' widths in the regular face.
float row_width(const TextMetrics& metrics, float px, const CardRow& row);

void paint_item_card(PaintCx& cx, const Rect& r, const ItemCard& card);
void paint_item_card_content(PaintCx& cx, float x, float y, const ItemCard& card);

}  // namespace vlk_ui
