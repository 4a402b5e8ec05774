#pragma once
// The small text and geometry helpers of the window frame.

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::layout {

struct Point {
    float x = 0, y = 0;
    friend bool operator==(Point, Point) = default;
};
struct Box {
    Point min, max;
    friend bool operator==(Box, Box) = default;
};

// Where the window's parts sit, in logical points from the top-left corner of its
// region (the window opens at 960 x 536 and cannot be resized).

// The information lines, the status line and the left button row begin this far
// from the left edge; the checkbox and the right button row end this far from the
// right edge.
inline constexpr float margin = 16;
// The shades that keep the texts readable over the picture: one down from the top
// edge, one up from the bottom edge.
inline constexpr float top_shade_height = 120;
inline constexpr float bottom_shade_height = 260;

// The top of each row.
namespace rows {
inline constexpr float installed = 16;
inline constexpr float title = 28;  // centred across the window, beside the lines on its left
inline constexpr float latest = 32;
// The date of the release notes, when they have one; without it the launcher's
// own version takes this row.
inline constexpr float released = 52;
inline constexpr float launcher = 68;
inline constexpr float status = 446;
inline constexpr float checkbox = 448;
inline constexpr float separator = 474;
inline constexpr float buttons = 490;  // both button rows
}  // namespace rows

inline constexpr float separator_height = 1;
inline constexpr float button_height = 30;
// Between two neighbours in a button row.
inline constexpr float button_gap = 8;
// Between the end of the status line and the checkbox on its right.
inline constexpr float status_gap = 16;

inline constexpr Point progress_offset{310, 350}, progress_size{340, 6};
inline constexpr Point main_button_offset{385, 364}, main_button_size{190, 30};

// The What's New window: centred on the window and lifted by this much.
inline constexpr Point notes_size{520, 260};
inline constexpr float notes_lift = 20;

// The label in capitals (by the Unicode rules: a letter may become several),
// with a hair space (U+200A) between every two characters.
std::string spaced_caps(std::string_view label);

// The notes' date line as "DD/MM/YYYY" or "DD/MM/YYYY HH:MM"; the text unchanged
// when it does not begin with a date.
std::string release_stamp(std::string_view line);

// A count with "," between groups of three digits.
std::string amount(std::uint64_t n);

// The rectangle at origin + offset with the given size.
Box place(Point origin, Point offset, Point size);

// Texture coordinates of the centred part of a picture that covers an area
// without distortion.
Box cover_uv(Point area, Point picture);

}  // namespace launcher::layout
