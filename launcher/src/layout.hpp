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
