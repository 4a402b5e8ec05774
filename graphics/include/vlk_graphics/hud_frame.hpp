#pragma once
// Where the parts of the game client's HUD go in a window: the top bar, the side columns,
// the strip above the game view, the game view with its action bars, the box near its
// bottom and the chat. Pure arithmetic on 32-bit floats, in logical units until scaled.

#include <array>
#include <cstdint>
#include <optional>

#include "vlk_graphics/lib.hpp"

namespace vlk_graphics {

// The action-bar configuration. Bar counts above 3 count as 3; a strip height that is not a
// finite number counts as 0.
struct HudStrips {
    std::uint64_t bottom_bars = 0;
    std::uint64_t left_bars = 0;
    std::uint64_t right_bars = 0;
    float strip_height = 19;
    float top_height = 24;
};

struct HudLayout {
    Rect view;
    Rect top_bar;
    Rect upper_strip;
    Rect chat;
    Rect view_footer;
    // The track of the first bottom bar, or an empty rectangle at the bottom centre of the
    // game view when there is none.
    Rect first_track;
    Rect left_first;
    Rect right_first;
    std::uint64_t left_count = 1;
    std::uint64_t right_count = 1;
    // The first columns in logical units, also after scaled: the columns are cut from them.
    Rect left_area;
    Rect right_area;
    // Entries 0-2 bottom bars, 3-5 left bars, 6-8 right bars.
    std::array<std::optional<Rect>, 9> bars;
    std::array<std::optional<Rect>, 9> tracks;
    std::array<std::optional<Rect>, 9> buttons;
    float scale = 1;

    // A copy in whole physical pixels at scale k, snapped from this logical layout.
    HudLayout scaled(float k) const;
    // The index-th column of a side at the layout's scale; right columns count inwards from
    // the window's right edge. The index is not checked against the counts.
    Rect left_column(std::uint64_t index) const;
    Rect right_column(std::uint64_t index) const;

    friend bool operator==(const HudLayout&, const HudLayout&) = default;
};

// Each edge of r goes to floor(edge x k + 0.001): rectangles that share an edge in logical
// units share it in pixels, and a product just below a whole number counts as that number.
// The UI's Scale::snap is this rule.
Rect snap_rect(const Rect& r, float k) noexcept;

// Chat 140, one column on each side, no bars.
HudLayout hud_layout(float width, float height);
HudLayout hud_layout_chat(float width, float height, float chat_height);
HudLayout hud_layout_cols(float width, float height, float chat_height, std::uint64_t left_columns,
                          std::uint64_t right_columns);

// The smallest window width the layout accepts. Unlike the layout it keeps a column count
// of 0 as it is.
float hud_min_width(std::uint64_t left_columns, std::uint64_t right_columns, const HudStrips& strips);

}  // namespace vlk_graphics
