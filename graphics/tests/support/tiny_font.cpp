/*
 * Assembles a small TrueType font in memory from a list of glyphs and a character map. Each table
 * is written into its own big-endian Bytes buffer, and the directory and the tables are then
 * joined into one file. Glyph order sets the glyph numbers, so loca, hmtx and the map's targets
 * all rely on it. The overload without arguments feeds a fixed set of four glyphs through the same
 * path.
 */
#include "support/tiny_font.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace vlk_graphics_test {
namespace {

class Bytes {
public:
    void u8(std::uint32_t v) { b_.push_back(std::uint8_t(v)); }
    // High byte first, as the font format requires; bits above the low 16 are dropped, which lets
    // negative values pass as their two's complement.
    void u16(std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    void tag(const char* t) {
        for (int i = 0; i < 4; ++i) u8(std::uint8_t(t[i]));
    }
    void pad4() {
        while (b_.size() % 4) u8(0);
    }
    std::size_t size() const { return b_.size(); }
    std::vector<std::uint8_t>& bytes() { return b_; }

private:
    std::vector<std::uint8_t> b_;
};

// A box that is not all zero wins over the points, so a test can state one that differs from the
// outline. Without points the given box is returned as it is, which is what a composite gets.
std::array<std::int16_t, 4> box_of(const TinyGlyph& g) {
    if (g.points.empty() || g.box != std::array<std::int16_t, 4>{0, 0, 0, 0}) return g.box;
    std::array<std::int16_t, 4> b{g.points[0][0], g.points[0][1], g.points[0][0], g.points[0][1]};
    for (const auto& p : g.points) {
        b[0] = std::min(b[0], p[0]);
        b[1] = std::min(b[1], p[1]);
        b[2] = std::max(b[2], p[0]);
        b[3] = std::max(b[3], p[1]);
    }
    return b;
}

void glyph_data(Bytes& out, const TinyGlyph& g) {
    if (g.points.empty() && g.components.empty()) return;  // empty: no data at all
    auto box = box_of(g);
    std::vector<std::uint16_t> ends = g.ends;
    // Without explicit ends the points form one contour: 4 points give end index 3.
    if (ends.empty()) ends.push_back(std::uint16_t(g.points.size() - 1));
    // 0xFFFF is -1 as a signed contour count and marks a composite glyph.
    out.u16(g.components.empty() ? std::uint32_t(ends.size()) : 0xFFFF);
    for (std::int16_t v : box) out.u16(std::uint16_t(v));
    if (g.components.empty()) {
        for (std::uint16_t e : ends) out.u16(e);
        out.u16(0);  // no instructions
        for (std::size_t i = 0; i < g.points.size(); ++i) {
            bool off = std::find(g.off_curve.begin(), g.off_curve.end(), i) != g.off_curve.end();
            // Bit 0 marks a point on the curve. The short and repeat bits stay clear, so each
            // coordinate is a signed 16-bit difference from the last: x of 100, 500, 500 is stored
            // as 100, 400, 0.
            out.u8(off ? 0x00 : 0x01);  // 2-byte deltas
        }
        std::int16_t last = 0;
        for (const auto& p : g.points) {
            out.u16(std::uint16_t(std::int16_t(p[0] - last)));
            last = p[0];
        }
        last = 0;
        for (const auto& p : g.points) {
            out.u16(std::uint16_t(std::int16_t(p[1] - last)));
            last = p[1];
        }
        return;
    }
    for (std::size_t i = 0; i < g.components.size(); ++i) {
        std::uint16_t flags = 0x0001;  // arguments are words
        // With 0x0002 the two arguments are an x and y offset; without it they are point numbers
        // to match. 0x0020 says another component follows, so two offset components carry 0x0023,
        // then 0x0003.
        if (!g.matched_points) flags |= 0x0002;
        if (i + 1 < g.components.size()) flags |= 0x0020;
        out.u16(flags);
        out.u16(g.components[i]);
        out.u16(std::uint16_t(g.offset[0]));
        out.u16(std::uint16_t(g.offset[1]));
    }
}

}  // namespace

std::vector<std::uint8_t> tiny_font(const std::vector<TinyGlyph>& glyphs,
                                    const std::vector<std::pair<char16_t, std::uint16_t>>& cmap) {
    const auto n = std::uint32_t(glyphs.size());
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tables;

    Bytes glyf, loca;
    for (const auto& g : glyphs) {
        // The offset is taken before the glyph is added. One extra entry after the loop closes the
        // last glyph, as a length is the gap between neighbours; an empty glyph has two equal
        // offsets.
        loca.u32(std::uint32_t(glyf.size()));
        glyph_data(glyf, g);
        glyf.pad4();
    }
    loca.u32(std::uint32_t(glyf.size()));

    Bytes head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    head.u32(0);
    head.u32(0x5F0F3CF5);
    head.u16(0);
    head.u16(1000);  // units per em
    for (int i = 0; i < 16; ++i) head.u8(0);
    for (int i = 0; i < 4; ++i) head.u16(0);
    head.u16(0);
    head.u16(8);
    head.u16(2);
    // Must agree with the 32-bit entries written to loca.
    head.u16(1);  // long offsets
    head.u16(0);

    Bytes hhea;
    hhea.u32(0x00010000);
    hhea.u16(800);
    hhea.u16(std::uint16_t(std::int16_t(-200)));
    hhea.u16(90);
    for (int i = 0; i < 12; ++i) hhea.u16(0);
    // Must match the number of advance and bearing pairs in hmtx.
    hhea.u16(n);  // a long metric for every glyph

    Bytes maxp;
    maxp.u32(0x00005000);
    maxp.u16(n);

    Bytes hmtx;
    for (const auto& g : glyphs) {
        hmtx.u16(g.advance);
        hmtx.u16(0);
    }

    auto sorted = cmap;
    // Format 4 segments must be in rising order of character code.
    std::sort(sorted.begin(), sorted.end());
    Bytes map;
    map.u16(0);
    map.u16(1);
    map.u16(3);
    map.u16(1);
    map.u32(12);
    // One segment for each character plus the closing 0xFFFF one. Three characters make 4 segments
    // and a length of 16 + 8 * 4 = 48.
    const auto segs = std::uint32_t(sorted.size() + 1);
    map.u16(4);
    map.u16(16 + 8 * segs);
    map.u16(0);
    map.u16(segs * 2);
    map.u16(0);
    map.u16(0);
    map.u16(0);
    for (const auto& [c, g] : sorted) map.u16(c);
    map.u16(0xFFFF);
    map.u16(0);
    for (const auto& [c, g] : sorted) map.u16(c);
    map.u16(0xFFFF);
    // The delta is added modulo 65536: 'A' (65) to glyph 1 stores 0xFFC0, and 65 + 0xFFC0 wraps to
    // 1. The closing segment's delta of 1 takes 0xFFFF to glyph 0.
    for (const auto& [c, g] : sorted) map.u16(std::uint16_t(g - c));
    map.u16(1);
    for (std::uint32_t i = 0; i < segs; ++i) map.u16(0);

    // The directory must list tables in order of tag, so they are added alphabetically.
    tables.emplace_back("cmap", map.bytes());
    tables.emplace_back("glyf", glyf.bytes());
    tables.emplace_back("head", head.bytes());
    tables.emplace_back("hhea", hhea.bytes());
    tables.emplace_back("hmtx", hmtx.bytes());
    tables.emplace_back("loca", loca.bytes());
    tables.emplace_back("maxp", maxp.bytes());

    Bytes out;
    out.u32(0x00010000);
    out.u16(std::uint32_t(tables.size()));
    out.u16(0);
    out.u16(0);
    out.u16(0);
    // Data starts after the 12-byte header and 16 bytes a table: 124 for seven. The rounding below
    // must match pad4, while the recorded length stays unpadded: head has 54 bytes and advances
    // the offset by 56.
    std::uint32_t offset = 12 + 16 * std::uint32_t(tables.size());
    for (const auto& [tag, data] : tables) {
        out.tag(tag.c_str());
        out.u32(0);
        out.u32(offset);
        out.u32(std::uint32_t(data.size()));
        offset += (std::uint32_t(data.size()) + 3) / 4 * 4;
    }
    for (const auto& [tag, data] : tables) {
        for (std::uint8_t b : data) out.u8(b);
        out.pad4();
    }
    return out.bytes();
}

std::vector<std::uint8_t> tiny_font() {
    TinyGlyph composite = TinyGlyph::composite({1});
    composite.advance = 650;
    // A composite has no points to measure, so its box is given here.
    composite.box = {100, 0, 500, 700};
    TinyGlyph space;
    space.advance = 250;
    return tiny_font({TinyGlyph{}, TinyGlyph::square(), composite, space}, {{u'A', 1}, {u'B', 2}, {u' ', 3}});
}

}  // namespace vlk_graphics_test
