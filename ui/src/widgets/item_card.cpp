/*
 * Lays out and paints an item card: a bold title, sections of rows parted by rules, and an
 * optional footer. card_layout does the measuring and placing, with positions relative to the
 * content's top left corner and a size that includes the padding. The size functions and both
 * painters run it afresh, so the size asked for and the card painted agree as long as metrics and
 * card are the same.
 */
#include "vlk_ui/widgets/item_card.hpp"

#include <algorithm>
#include <cmath>

#include "vlk_ui/widgets/window.hpp"

namespace vlk_ui {
namespace {

constexpr TextSize CARD_SIZE{12};
constexpr float PAD = 6;
constexpr float MIN_CONTENT = 108;
constexpr float MAX_CONTENT = 188;

}  // namespace

Srgb8 CardTone::colour(const Theme& t) const {
    switch (kind) {
        case Kind::Normal: return t.text_body;
        case Kind::Muted: return t.text_muted;
        case Kind::Alt: return t.text_alt;
        case Kind::Heading: return t.text_title;
        case Kind::Signal: return t.signal_b;
        case Kind::Rarity: return rarity_colour(t, rarity).value_or(t.text_title);
    }
    return t.text_title;
}

float row_width(const TextMetrics& m, float px, const CardRow& row) {
    float w = 0;
    for (const auto& [text, tone] : row.segments) w += m.measure(px, text);
    return w;
}

CardLayout card_layout(const TextMetrics& m, const ItemCard& card) {
    const float px = CARD_SIZE.px();
    // A row of one segment can wrap, so it only suggests a width. A row of several segments stays
    // on one line, so the widest of them is a minimum.
    float natural = m.measure_styled(px, true, card.title);
    float wide = 0;
    for (const auto& section : card.sections) {
        for (const auto& row : section) {
            if (row.segments.size() == 1)
                natural = std::max(natural, m.measure(px, row.segments[0].first));
            else if (row.segments.size() >= 2)
                wide = std::max(wide, row_width(m, px, row));
        }
    }
    if (card.footer) natural = std::max(natural, m.measure(px, *card.footer));
    // A natural width of 250 is clamped to 188, but a segmented row of 200.4 still widens the
    // content to 201.
    const float content = std::ceil(std::max(std::clamp(natural, MIN_CONTENT, MAX_CONTENT), wide));

    CardLayout out;
    float y = 0;
    const CardTone title_tone = card.rarity != 0 ? CardTone::of_rarity(card.rarity) : CardTone::heading();
    for (auto& line : m.wrap_styled(px, true, card.title, content)) {
        out.lines.push_back({{{0, std::move(line), title_tone}}, y, true});
        y += px;
    }
    bool first_section = true;
    for (const auto& section : card.sections) {
        // Skipped before first_section is cleared, so an empty section leaves neither a rule nor a
        // gap.
        if (section.empty()) continue;
        if (!first_section) {
            // Rows that end at y = 24 get their rule at 27, and the next section starts at 31.
            out.rules.push_back(y + 3);
            y += 7;
        }
        first_section = false;
        for (const auto& row : section) {
            if (row.segments.size() == 1) {
                const auto& [text, tone] = row.segments[0];
                for (auto& line : m.wrap(px, text, content)) {
                    out.lines.push_back({{{0, std::move(line), tone}}, y, false});
                    y += px;
                }
                continue;
            }
            // A row without segments also gets here and becomes a blank line of full height.
            CardLine line{{}, y, false};
            float x = 0;
            for (const auto& [text, tone] : row.segments) {
                line.segments.push_back({x, text, tone});
                x += m.measure(px, text);
            }
            out.lines.push_back(std::move(line));
            y += px;
        }
    }
    if (card.footer) {
        out.lines.push_back({{{0, *card.footer, CardTone::muted()}}, y + 3, false});
        y += 3 + px;
    }
    // Content 108 wide and 24 high gives a card of 120 x 36.
    out.size = {content + 2 * PAD, y + 2 * PAD};
    return out;
}

std::pair<float, float> item_card_size(const TextMetrics& m, const ItemCard& card) { return card_layout(m, card).size; }

std::pair<float, float> item_card_content_size(const TextMetrics& m, const ItemCard& card) {
    auto [w, h] = item_card_size(m, card);
    return {w - 2 * PAD, h - 2 * PAD};
}

void paint_item_card(PaintCx& cx, const Rect& r, const ItemCard& card) {
    window::paint_frame(cx, r, false, false);
    paint_item_card_content(cx, r.x + PAD, r.y + PAD, card);
}

// Here x and y are the content's corner, so the padding is taken off the rule's width but not
// added to the origin.
void paint_item_card_content(PaintCx& cx, float x, float y, const ItemCard& card) {
    const CardLayout layout = card_layout(cx.metrics, card);
    for (float rule_y : layout.rules) cx.rule(x, y + rule_y, layout.size.first - 2 * PAD, cx.theme.rule);
    for (const CardLine& line : layout.lines)
        for (const CardSegment& seg : line.segments)
            cx.text_str(x + seg.x, y + line.y, seg.text, CARD_SIZE, line.bold, seg.tone.colour(cx.theme));
}

}  // namespace vlk_ui
