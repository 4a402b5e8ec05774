#pragma once
// The toolkit's colour value and the colour tokens the host hands every painter. The
// toolkit holds no token values of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vlk_graphics/color.hpp"
#include "vlk_graphics/layers.hpp"

namespace vlk_ui {

// Four sRGB bytes; alpha 0 is transparent, 255 opaque.
struct Srgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    // Alpha replaced by the value clamped to 0..1, times 255, halves rounded up.
    Srgb8 with_alpha(float alpha) const;
    // Red in the lowest byte, alpha in the highest.
    std::uint32_t packed() const { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24; }
    // Through the renderer's sRGB table; alpha / 255 as a linear fraction.
    vlk_graphics::Color color() const { return vlk_graphics::Color::from_srgb8(r, g, b, float(a) / 255.0f); }
    operator vlk_graphics::Color() const { return color(); }

    friend bool operator==(const Srgb8&, const Srgb8&) = default;
};

// Raised-card tones: at most seven.
inline constexpr std::size_t MAX_CARD_TONES = 7;

struct Theme {
    Srgb8 panel_fill, panel_light, panel_dark;
    Srgb8 tick_fill, well_fill, edge_light, edge_dark;
    Srgb8 frame_fill, frame_dark, frame_light;
    Srgb8 pin_outer, rule, hover, selected, well_highlight;
    Srgb8 signal_a, signal_b, signal_c;
    // One fill per raised-card tone index; only the first card_tones are the host's.
    std::array<Srgb8, MAX_CARD_TONES> card_fill{};
    std::uint8_t card_tones = 0;
    Srgb8 field_fill, field_ring, field_ring_alt;
    Srgb8 scroll_track;
    Srgb8 text_body, text_alt, text_muted, text_aside, text_title;
    // Rarity 1 to 5.
    std::array<Srgb8, 5> rarity_text{};
    // Tokens of the host's own widgets; the toolkit never reads them.
    std::vector<Srgb8> host;

    // The renderer's panel colours: body, light, dark, spare, divider, caption.
    vlk_graphics::PanelStyle panel_style() const;
    // The raised-card fill of a tone index, none past the host's tones.
    std::optional<Srgb8> card_fill_of(std::uint8_t tone) const;
};

// The rarity_text token of rarity 1 to 5; none for any other value.
std::optional<Srgb8> rarity_colour(const Theme& theme, std::uint8_t rarity);

}  // namespace vlk_ui
