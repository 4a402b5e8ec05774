#pragma once
// What a parsed face holds, shared by its checks (font_face_check.cpp) and its lookups and
// metrics (font_face.cpp): the font's bytes, where its tables lie, and reads that never
// leave them.

#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vlk_graphics/font_face.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_graphics {
namespace truetype {

// A table's place in the bytes.
struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool present = false;
};

// Big-endian reads that never leave the bytes: out of range reads as "no".
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::uint64_t offset, std::uint64_t count) const { return offset + count <= bytes_.size(); }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return std::uint16_t(bytes_[offset] << 8 | bytes_[offset + 1]);
    }
    std::optional<std::int16_t> i16(std::uint64_t offset) const {
        auto v = u16(offset);
        if (!v) return std::nullopt;
        return std::int16_t(*v);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        return std::uint32_t(bytes_[offset]) << 24 | std::uint32_t(bytes_[offset + 1]) << 16 |
               std::uint32_t(bytes_[offset + 2]) << 8 | std::uint32_t(bytes_[offset + 3]);
    }
    std::optional<std::uint8_t> u8(std::uint64_t offset) const {
        if (!has(offset, 1)) return std::nullopt;
        return bytes_[offset];
    }
    // The reader of one table: offsets from its start, its length the limit.
    Reader table(const Table& t) const { return Reader(bytes_.subspan(t.offset, t.length)); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// The range of the values the library holds for an outline, its points and their control
// points, in font units (16 bits).
struct Extent {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;

    void add(float x, float y) {
        if (!any) {
            *this = Extent{x, y, x, y, true};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// A composite's part: the glyph and the transform the library reads with it (a, b, c, d,
// then the offset).
struct Component {
    std::uint16_t glyph = 0;
    std::array<float, 6> mtx{1, 0, 0, 1, 0, 0};
};

struct LocalGlyph {
    std::uint64_t points = 0;
    Extent extent;
    std::vector<Component> components;
};

}  // namespace truetype

struct FontFace::State {
    std::vector<std::uint8_t> bytes;
    stbtt_fontinfo info{};
    truetype::Table cmap, glyf, loca, head, hhea, hmtx, maxp;
    std::uint16_t num_glyphs = 0;
    std::uint16_t num_long_metrics = 0;
    bool long_loca = false;
    int ascender = 0, descender = 0, line_gap = 0;
    // The chosen Unicode subtable, as an offset into the cmap table.
    std::uint32_t subtable = 0;
    // Per glyph: whether it has an outline whose data was checked whole.
    std::vector<bool> outline;

    truetype::Reader all() const { return truetype::Reader(bytes); }

    // Each refuses the face with the reason, which names the table at fault.
    vlk_platform::Result<void> read_directory();
    vlk_platform::Result<void> check_tables();
    vlk_platform::Result<void> choose_subtable();
    std::optional<std::pair<std::uint32_t, std::uint32_t>> glyph_range(std::uint16_t glyph) const;
    std::optional<truetype::LocalGlyph> local_glyph(std::uint16_t glyph) const;
    void check_glyphs();
    std::uint16_t lookup(char32_t c) const;

    // The box in the header of a glyph with a checked outline: x0, y0, x1, y1 in font units.
    std::optional<std::array<float, 4>> header_box(std::uint16_t glyph) const {
        if (glyph >= num_glyphs || !outline[glyph]) return std::nullopt;
        auto range = glyph_range(glyph);
        truetype::Reader g = all().table(truetype::Table{glyf.offset + range->first, range->second - range->first, true});
        return std::array<float, 4>{float(*g.i16(2)), float(*g.i16(4)), float(*g.i16(6)), float(*g.i16(8))};
    }
};

}  // namespace vlk_graphics
