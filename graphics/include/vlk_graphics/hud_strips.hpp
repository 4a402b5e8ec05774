#pragma once
// The HUD layout with its action bars, and the colours and texts of the HUD's readouts.

#include <cstdint>
#include <optional>
#include <string>

#include "vlk_graphics/color.hpp"
#include "vlk_graphics/hud_frame.hpp"

namespace vlk_graphics {

// The layout of a window of width x height (a size below the minimum, or not a number,
// counts as the minimum). Column counts of 0 count as 1; a chat height is kept within 90 and
// what leaves the game view 120 high, and one that is not a number counts as 90.
HudLayout hud_layout_strips(float width, float height, float chat_height, std::uint64_t left_columns,
                            std::uint64_t right_columns, const HudStrips& strips);

// Green below 250 ms, red from 500 ms, yellow between and when the ping is unknown.
Color ping_color(std::optional<std::uint16_t> ping_ms);
// "Ping: 42 ms", or "Ping: ??" when unknown.
std::string ping_label(std::optional<std::uint16_t> ping_ms);
Color health_bar_color(std::uint8_t percent);
// current / maximum, at most 1; 0 when the maximum is 0.
float bar_fill_fraction(std::uint32_t current, std::uint32_t maximum);
std::string fps_label(std::uint32_t fps);

}  // namespace vlk_graphics
