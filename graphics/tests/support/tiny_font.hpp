#pragma once
// Small TrueType faces made in memory, glyph by glyph, so that tests can hold exactly the
// outlines, composites and damage they need.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vlk_graphics_test {

struct TinyGlyph {
    // A simple glyph: closed contours of points, in font units (y up); one contour of
    // on-curve points unless `ends` (each contour's last point) and `off_curve` say otherwise.
    std::vector<std::array<std::int16_t, 2>> points;
    // A composite glyph: these glyphs, each placed at the origin.
    std::vector<std::uint16_t> components;
    // Components given as matching points instead of an offset (a form few readers know).
    bool matched_points = false;
    // Where every component is placed.
    std::array<std::int16_t, 2> offset{0, 0};
    std::uint16_t advance = 600;
    // The box written in the glyph's header; a simple glyph's own points when absent.
    std::array<std::int16_t, 4> box{0, 0, 0, 0};
    std::vector<std::uint16_t> ends;
    std::vector<std::uint16_t> off_curve;

    static TinyGlyph simple(std::vector<std::array<std::int16_t, 2>> points, std::uint16_t advance = 600) {
        TinyGlyph g;
        g.points = std::move(points);
        g.advance = advance;
        return g;
    }
    static TinyGlyph composite(std::vector<std::uint16_t> components, bool matched_points = false,
                               std::array<std::int16_t, 2> offset = {0, 0}) {
        TinyGlyph g;
        g.components = std::move(components);
        g.matched_points = matched_points;
        g.offset = offset;
        g.box = {0, 0, 600, 700};
        return g;
    }
    // The square from (100, 0) to (500, 700).
    static TinyGlyph square() { return simple({{100, 0}, {100, 700}, {500, 700}, {500, 0}}); }
};

// Units per em 1000, ascender 800, descender -200, line gap 90. Glyph 0 is the missing-
// glyph glyph; `cmap` maps characters of the Basic Multilingual Plane to glyphs.
std::vector<std::uint8_t> tiny_font(const std::vector<TinyGlyph>& glyphs,
                                    const std::vector<std::pair<char16_t, std::uint16_t>>& cmap);

// A square (glyph 1, 'A'), a composite of it (glyph 2, 'B') and an empty glyph (glyph 3, ' ').
std::vector<std::uint8_t> tiny_font();

}  // namespace vlk_graphics_test
