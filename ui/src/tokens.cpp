/*
 * Converts theme values for drawing: alpha to a byte, panel colours to a PanelStyle, and tone or
 * rarity numbers to optional colours.
 */
#include "vlk_ui/tokens.hpp"

#include <algorithm>

namespace vlk_ui {

Srgb8 Srgb8::with_alpha(float alpha) const {
    // NaN fails both comparisons of the clamp and would stay NaN: it counts as 0.
    float clamped = alpha >= 0.0f ? std::min(alpha, 1.0f) : 0.0f;
    Srgb8 out = *this;
    // The cast truncates, so adding 0.5 rounds to nearest: alpha 0.5 gives 128.
    out.a = static_cast<std::uint8_t>(std::min(clamped * 255.0f + 0.5f, 255.0f));
    return out;
}

vlk_graphics::PanelStyle Theme::panel_style() const {
    return vlk_graphics::PanelStyle{panel_fill.color(), panel_light.color(), panel_dark.color(),
                                    text_body.color(),  rule.color(),        text_aside.color()};
}

std::optional<Srgb8> Theme::card_fill_of(std::uint8_t tone) const {
    // A theme may offer fewer tones than the array holds, so both limits apply.
    if (tone >= card_tones || tone >= card_fill.size()) return std::nullopt;
    return card_fill[tone];
}

std::optional<Srgb8> rarity_colour(const Theme& theme, std::uint8_t rarity) {
    if (rarity < 1 || rarity > 5) return std::nullopt;
    // Rarity counts from 1 and the array from 0.
    return theme.rarity_text[rarity - 1];
}

}  // namespace vlk_ui
