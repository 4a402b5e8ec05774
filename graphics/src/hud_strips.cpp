/*
 * Computes the unscaled HUD layout, and the colours, labels and fill shares of its readouts.
 * hud_layout_strips raises the window to a minimum size, fixes the side columns, then gives the
 * view what the chat, strips and action bars leave. The simpler layout functions in hud_frame.cpp
 * end here, and HudLayout::scaled snaps the result to pixels later.
 */
#include "vlk_graphics/hud_strips.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vlk_graphics {

namespace {

// The track and end button of a bar of length len: bottom bars run across, side bars down.
struct BarParts {
    Rect track;
    Rect button;
};

// The 34 units kept off the track leave 17 at each end, room for the 13-unit button with a 2-unit
// gap on both sides. A bar of 300 gets a track from 17 to 283 and a button from 285 to 298. From
// 466 on, the track stays at 432, centred.
BarParts action_bar_parts(const Rect& bar, float len, bool bottom) {
    const float tl = std::max(std::min(len - 34.0f, 432.0f), 0.0f);
    if (bottom) {
        return {Rect{bar.x + (len - tl) / 2, bar.y + 2, tl, 36}, Rect{bar.x + len - 15, bar.y + 13, 13, 13}};
    }
    return {Rect{bar.x + 2, bar.y + (len - tl) / 2, 36, tl}, Rect{bar.x + 13, bar.y + len - 15, 13, 13}};
}

// The given size, or the minimum when it is smaller or not a number.
float at_least(float given, float minimum) { return std::isnan(given) ? minimum : std::max(given, minimum); }

// A strip's height as given, or 0 when it is not a finite number, which would leave every
// rectangle below it NaN.
float height_or_0(float given) { return std::isfinite(given) ? given : 0.0f; }

}  // namespace

HudLayout hud_layout_strips(float width, float height, float chat_height, std::uint64_t left_columns,
                            std::uint64_t right_columns, const HudStrips& strips) {
    // At least one column per side, so that L - 1 and R - 1 below can't wrap.
    const std::uint64_t L = std::max<std::uint64_t>(left_columns, 1);
    const std::uint64_t R = std::max<std::uint64_t>(right_columns, 1);
    // Each side owns three slots, so a fourth bar would land in the next side's slots.
    const float kb = static_cast<float>(std::min<std::uint64_t>(strips.bottom_bars, 3));
    const float kl = static_cast<float>(std::min<std::uint64_t>(strips.left_bars, 3));
    const float kr = static_cast<float>(std::min<std::uint64_t>(strips.right_bars, 3));
    const float s = height_or_0(strips.strip_height);
    const float t = height_or_0(strips.top_height);

    const float LW = 184.0f * static_cast<float>(L) + 8.0f * static_cast<float>(L - 1);
    const float RW = 184.0f * static_cast<float>(R) + 8.0f * static_cast<float>(R - 1);
    const float MX = LW + 16;

    // The 272 is 32 of margins and 240 for the view; hud_min_width uses the same sum and must
    // change with it.
    const float W = at_least(width, LW + RW + 40 * (kl + kr) + 272);
    const float H = at_least(height, s + t + 348 + 40 * kb);
    const float M = W - LW - RW - 32;

    // The 152 is 120 for the view and 32 for gaps, so the tallest chat still leaves a view 120
    // high.
    const float c_max = std::max(H - s - t - 152 - 40 * kb, 90.0f);
    const float C = std::isnan(chat_height) ? 90.0f : std::clamp(chat_height, 90.0f, c_max);

    HudLayout out;
    const float vy = s + t + 16;
    const float VH = std::max(H - C - s - t - 32 - 40 * kb, 64.0f);
    out.view = Rect{MX + 40 * kl, vy, M - 40 * (kl + kr), VH};
    const float VB = vy + VH;

    out.top_bar = Rect{0, 0, W, t};
    out.upper_strip = Rect{MX, t + 8, M, s};
    out.chat = Rect{MX, H - 8 - C, M, C};
    const float FW = std::min(out.view.w - 16, 480.0f);
    out.view_footer = Rect{out.view.x + (out.view.w - FW) / 2, VB - 44, FW, 40};

    // scaled() snaps left_first but leaves left_area as it is, because left_column applies the
    // scale itself.
    out.left_first = out.left_area = Rect{8, t + 8, 184, H - t - 16};
    out.right_first = out.right_area = Rect{W - 192, t + 8, 184, H - t - 16};
    out.left_count = L;
    out.right_count = R;
    out.scale = 1;

    // Slots 0 to 2 are bottom bars, 3 to 5 left and 6 to 8 right; a slot without a bar stays
    // empty.
    auto place = [&](std::size_t slot, const Rect& bar, float len, bool bottom) {
        const BarParts parts = action_bar_parts(bar, len, bottom);
        out.bars[slot] = bar;
        out.tracks[slot] = parts.track;
        out.buttons[slot] = parts.button;
    };
    for (std::size_t k = 0; k < static_cast<std::size_t>(kb); ++k) {
        place(k, Rect{MX, VB + 40.0f * static_cast<float>(k), M, 40}, M, true);
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(kl); ++k) {
        place(3 + k, Rect{MX + 40.0f * static_cast<float>(k), vy, 40, VH}, VH, false);
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(kr); ++k) {
        place(6 + k, Rect{out.view.x + out.view.w + 40.0f * static_cast<float>(k), vy, 40, VH}, VH, false);
    }
    out.first_track = out.tracks[0] ? *out.tracks[0] : Rect{out.view.x + out.view.w / 2, VB, 0, 0};
    return out;
}

Color ping_color(std::optional<std::uint16_t> ping_ms) {
    // An unknown ping fails both tests and shares the colour of 250 to 499 ms.
    if (ping_ms && *ping_ms < 250) return Color::from_srgb8(64, 192, 64, 1.0f);
    if (ping_ms && *ping_ms >= 500) return Color::from_srgb8(194, 43, 43, 1.0f);
    return Color::from_srgb8(230, 200, 46, 1.0f);
}

std::string ping_label(std::optional<std::uint16_t> ping_ms) {
    return ping_ms ? fmt::format("Ping: {} ms", *ping_ms) : std::string("Ping: ??");
}

// Bands are tested from the top down, so each needs only its lower bound: 60 fails 93 and 61 and
// takes the 31 band.
Color health_bar_color(std::uint8_t p) {
    if (p >= 93) return Color::from_srgb8(0, 188, 0, 1.0f);
    if (p >= 61) return Color::from_srgb8(80, 161, 80, 1.0f);
    if (p >= 31) return Color::from_srgb8(161, 161, 0, 1.0f);
    if (p >= 9) return Color::from_srgb8(191, 10, 10, 1.0f);
    if (p >= 4) return Color::from_srgb8(145, 15, 15, 1.0f);
    return Color::from_srgb8(133, 12, 12, 1.0f);
}

float bar_fill_fraction(std::uint32_t current, std::uint32_t maximum) {
    if (maximum == 0) return 0.0f;
    return std::min(static_cast<float>(current) / static_cast<float>(maximum), 1.0f);
}

std::string fps_label(std::uint32_t fps) { return fmt::format("FPS: {}", fps); }

}  // namespace vlk_graphics
