#include "vlk_graphics/hud_frame.hpp"

#include <algorithm>
#include <cmath>

#include "vlk_graphics/hud_strips.hpp"

namespace vlk_graphics {

namespace {

constexpr float column_width = 184;
constexpr float column_pitch = 192;

// The width of n side columns and the gaps between them. A count of 0 has no gap, so the
// subtraction never wraps.
float columns_width(std::uint64_t n) {
    const float gaps = n == 0 ? 0.0f : static_cast<float>(n - 1);
    return column_width * static_cast<float>(n) + 8.0f * gaps;
}

}  // namespace

Rect snap_rect(const Rect& r, float k) noexcept {
    // Each product is rounded to a float before the 0.001 is added (the build keeps the
    // compiler from fusing the two), so the UI and the HUD agree to the pixel.
    auto edge = [k](float v) {
        const float product = v * k;
        return std::floor(product + 0.001f);
    };
    const float x0 = edge(r.x);
    const float y0 = edge(r.y);
    const float x1 = edge(r.x + r.w);
    const float y1 = edge(r.y + r.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

HudLayout hud_layout(float width, float height) { return hud_layout_chat(width, height, 140); }

HudLayout hud_layout_chat(float width, float height, float chat_height) {
    return hud_layout_cols(width, height, chat_height, 1, 1);
}

HudLayout hud_layout_cols(float width, float height, float chat_height, std::uint64_t left_columns,
                          std::uint64_t right_columns) {
    return hud_layout_strips(width, height, chat_height, left_columns, right_columns, HudStrips{0, 0, 0, 19, 24});
}

float hud_min_width(std::uint64_t left_columns, std::uint64_t right_columns, const HudStrips& strips) {
    const float side_bars = static_cast<float>(std::min<std::uint64_t>(strips.left_bars, 3) +
                                               std::min<std::uint64_t>(strips.right_bars, 3));
    return columns_width(left_columns) + columns_width(right_columns) + 40.0f * side_bars + 272.0f;
}

HudLayout HudLayout::scaled(float k) const {
    HudLayout out = *this;
    for (Rect HudLayout::*field : {&HudLayout::view, &HudLayout::top_bar, &HudLayout::upper_strip, &HudLayout::chat,
                                   &HudLayout::view_footer, &HudLayout::first_track, &HudLayout::left_first,
                                   &HudLayout::right_first}) {
        out.*field = snap_rect(this->*field, k);
    }
    for (auto group : {&HudLayout::bars, &HudLayout::tracks, &HudLayout::buttons}) {
        for (auto& entry : out.*group) {
            if (entry) entry = snap_rect(*entry, k);
        }
    }
    out.scale = k;
    return out;
}

Rect HudLayout::left_column(std::uint64_t index) const {
    const float i = static_cast<float>(index);
    return snap_rect(Rect{left_area.x + column_pitch * i, left_area.y, column_width, left_area.h}, scale);
}

Rect HudLayout::right_column(std::uint64_t index) const {
    const float i = static_cast<float>(index);
    return snap_rect(Rect{right_area.x - column_pitch * i, right_area.y, column_width, right_area.h}, scale);
}

}  // namespace vlk_graphics
