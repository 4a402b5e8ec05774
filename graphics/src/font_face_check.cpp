// The checks a face passes before the font library sees any of it: the table directory,
// the tables the library reads, and every glyph's data, components followed to the end.

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "font_face_state.hpp"
#include "vlk_platform/quote.hpp"

namespace vlk_graphics {

using namespace truetype;
using vlk_platform::err;
using vlk_platform::Result;

namespace {

constexpr std::uint32_t tag(std::string_view s) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// A table's tag as a reason names it: quoted, since a damaged file's tags are any bytes.
std::string tag_name(std::uint32_t name) {
    const char text[4] = {char(name >> 24), char(name >> 16), char(name >> 8), char(name)};
    return vlk_platform::quote(std::string_view(text, 4));
}

// How deep composite glyphs may nest (the library recurses once a level); deeper counts
// as damage.
constexpr std::uint32_t max_composite_depth = 8;
// How many points one glyph may expand to through its components: far above any real
// glyph, low enough that a crafted one cannot make the rasteriser's work explode.
constexpr std::uint64_t max_outline_points = 65536;

// What a glyph's outline expands to: its points, components' included, and how deep its
// components nest (0 for a simple glyph).
struct GlyphShape {
    std::uint64_t points = 0;
    std::uint32_t depth = 0;
    Extent extent;
};

// Where the library puts a component's point: its own transform, times the transform's
// scale once more, in single precision as it computes it.
std::array<float, 2> place(const std::array<float, 6>& mtx, float x, float y) {
    const float m = std::sqrt(mtx[0] * mtx[0] + mtx[1] * mtx[1]);
    const float n = std::sqrt(mtx[2] * mtx[2] + mtx[3] * mtx[3]);
    return {m * (mtx[0] * x + mtx[2] * y + mtx[4]), n * (mtx[1] * x + mtx[3] * y + mtx[5])};
}

// The library stores placed points in 16 bits; a value outside them cannot be converted.
// One unit of margin covers rounding between the corners and the points inside them.
bool fits_16_bits(float v) { return v >= -32767.0f && v <= 32766.0f; }

}  // namespace

Result<void> FontFace::State::read_directory() {
    Reader r = all();
    auto version = r.u32(0);
    // TrueType outlines only: the library reads CFF outlines and collections with even
    // fewer checks, and the system's faces are plain TrueType.
    if (!version || (*version != 0x00010000u && *version != tag("true"))) {
        return err("not a TrueType face with glyph outlines");
    }
    auto count = r.u16(4);
    if (!count || !r.has(12, std::uint64_t(*count) * 16)) return err("table directory: cut short");
    for (std::uint32_t i = 0; i < *count; ++i) {
        std::uint64_t rec = 12 + std::uint64_t(i) * 16;
        std::uint32_t name = *r.u32(rec);
        std::uint32_t offset = *r.u32(rec + 8);
        std::uint32_t length = *r.u32(rec + 12);
        // Every table, needed or not, lies inside the bytes.
        if (!r.has(offset, length)) return err(tag_name(name) + ": past the end of the file");
        Table t{offset, length, true};
        // The library takes the first table of a name; so do we.
        auto take = [&](Table& slot) {
            if (!slot.present) slot = t;
        };
        switch (name) {
            case tag("cmap"): take(cmap); break;
            case tag("glyf"): take(glyf); break;
            case tag("loca"): take(loca); break;
            case tag("head"): take(head); break;
            case tag("hhea"): take(hhea); break;
            case tag("hmtx"): take(hmtx); break;
            case tag("maxp"): take(maxp); break;
            default: break;
        }
    }
    for (auto [table, name] : {std::pair{&cmap, "cmap"}, {&glyf, "glyf"}, {&loca, "loca"}, {&head, "head"},
                               {&hhea, "hhea"}, {&hmtx, "hmtx"}, {&maxp, "maxp"}}) {
        if (!table->present) return err(std::string(name) + ": missing");
    }
    return {};
}

Result<void> FontFace::State::check_tables() {
    Reader r = all();
    if (head.length < 54) return err("head: cut short");
    if (hhea.length < 36) return err("hhea: cut short");
    if (maxp.length < 6) return err("maxp: cut short");
    auto loc_format = *r.i16(head.offset + 50);
    if (loc_format != 0 && loc_format != 1) return err(fmt::format("head: unknown loca format {}", loc_format));
    long_loca = loc_format == 1;
    num_glyphs = *r.u16(maxp.offset + 4);
    num_long_metrics = *r.u16(hhea.offset + 34);
    ascender = *r.i16(hhea.offset + 4);
    descender = *r.i16(hhea.offset + 6);
    line_gap = *r.i16(hhea.offset + 8);
    // A size is the height from the ascender to the descender: with no height, or a
    // negative one, every width and line height would be infinite, NaN or negative.
    if (ascender <= descender) {
        return err(fmt::format("hhea: the ascender ({}) is not above the descender ({})", ascender, descender));
    }
    if (num_glyphs == 0) return err("maxp: no glyphs");
    if (num_long_metrics == 0) return err("hhea: no horizontal metrics");
    std::uint64_t metrics = std::uint64_t(num_long_metrics) * 4;
    if (num_glyphs > num_long_metrics) metrics += std::uint64_t(num_glyphs - num_long_metrics) * 2;
    if (hmtx.length < metrics) return err("hmtx: shorter than the metrics of its glyphs");
    std::uint64_t offsets = (std::uint64_t(num_glyphs) + 1) * (long_loca ? 4 : 2);
    if (loca.length < offsets) return err("loca: shorter than the offsets of its glyphs");
    return {};
}

Result<void> FontFace::State::choose_subtable() {
    Reader t = all().table(cmap);
    auto count = t.u16(2);
    if (!count || !t.has(4, std::uint64_t(*count) * 8)) return err("cmap: records cut short");
    // The library's choice: the last Unicode record, Windows BMP or full, or any Unicode platform.
    std::optional<std::uint32_t> chosen;
    for (std::uint32_t i = 0; i < *count; ++i) {
        std::uint64_t rec = 4 + std::uint64_t(i) * 8;
        std::uint16_t platform = *t.u16(rec);
        std::uint16_t encoding = *t.u16(rec + 2);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) chosen = *t.u32(rec + 4);
    }
    if (!chosen) return err("cmap: no Unicode subtable");
    if (!t.u16(*chosen)) return err("cmap: the Unicode subtable lies past the table");
    subtable = *chosen;
    return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FontFace::State::glyph_range(std::uint16_t glyph) const {
    if (glyph >= num_glyphs) return std::nullopt;
    Reader l = all().table(loca);
    std::uint32_t a, b;
    if (long_loca) {
        a = *l.u32(std::uint64_t(glyph) * 4);
        b = *l.u32(std::uint64_t(glyph) * 4 + 4);
    } else {
        a = std::uint32_t(*l.u16(std::uint64_t(glyph) * 2)) * 2;
        b = std::uint32_t(*l.u16(std::uint64_t(glyph) * 2 + 2)) * 2;
    }
    if (a > b || b > glyf.length) return std::nullopt;
    return std::pair{a, b};
}

// One glyph's own data, checked: a simple glyph's points, or a composite's components.
// None when any byte the library reads for the glyph's box and outline lies outside the
// glyph's data.
std::optional<LocalGlyph> FontFace::State::local_glyph(std::uint16_t glyph) const {
    auto range = glyph_range(glyph);
    if (!range) return std::nullopt;
    auto [start, end] = *range;
    if (start == end) return LocalGlyph{};
    Reader g = all().table(Table{glyf.offset + start, end - start, true});
    auto contours = g.i16(0);
    if (!contours || !g.has(0, 10)) return std::nullopt;
    if (*contours > 0) {
        std::uint64_t n = std::uint64_t(*contours);
        auto instructions = g.u16(10 + n * 2);
        auto last = g.u16(10 + n * 2 - 2);
        if (!instructions || !last) return std::nullopt;
        std::uint64_t points = std::uint64_t(*last) + 1;
        std::uint64_t at = 10 + n * 2 + 2 + *instructions;
        // Flags, with repeats, as the library gives them to the points, and the size of
        // each point's x and y.
        std::vector<std::uint8_t> flags;
        flags.reserve(points);
        std::uint64_t x_bytes = 0, y_bytes = 0;
        while (flags.size() < points) {
            auto flag = g.u8(at++);
            if (!flag) return std::nullopt;
            std::uint64_t repeat = 1;
            if (*flag & 8) {
                auto times = g.u8(at++);
                if (!times) return std::nullopt;
                repeat += *times;
            }
            repeat = std::min<std::uint64_t>(repeat, points - flags.size());
            flags.insert(flags.end(), repeat, *flag);
            x_bytes += ((*flag & 2) ? 1 : ((*flag & 16) ? 0 : 2)) * repeat;
            y_bytes += ((*flag & 4) ? 1 : ((*flag & 32) ? 0 : 2)) * repeat;
        }
        if (!g.has(at, x_bytes + y_bytes)) return std::nullopt;
        // The coordinates, as the library sums the deltas and keeps 16 bits of each.
        std::vector<std::int16_t> xs(points), ys(points);
        for (int axis = 0; axis < 2; ++axis) {
            const std::uint8_t short_bit = axis == 0 ? 2 : 4, same_bit = axis == 0 ? 16 : 32;
            std::int32_t v = 0;
            for (std::uint64_t i = 0; i < points; ++i) {
                if (flags[i] & short_bit) {
                    std::int32_t d = *g.u8(at++);
                    v += (flags[i] & same_bit) ? d : -d;
                } else if (!(flags[i] & same_bit)) {
                    v += *g.i16(at);
                    at += 2;
                }
                (axis == 0 ? xs : ys)[i] = std::int16_t(std::uint16_t(std::uint32_t(v)));
            }
        }
        LocalGlyph out{points, {}, {}};
        for (std::uint64_t i = 0; i < points; ++i) out.extent.add(float(xs[i]), float(ys[i]));
        // The library gives every move and line a control point too, at the origin, and a
        // composite places it with the points: the offsets of nested components add up
        // there, however far from it the points lie.
        out.extent.add(0, 0);
        // The contours as the library walks them: one that starts off the curve takes its
        // next point too, and the library reads that point even after the last one.
        std::uint64_t next_move = 0, j = 0;
        for (std::uint64_t i = 0; i < points; ++i) {
            if (next_move != i) continue;
            if (!(flags[i] & 1)) {
                if (i + 1 >= points) return std::nullopt;
                if (flags[i + 1] & 1) ++i;
            }
            auto end_point = g.u16(10 + j * 2);
            if (!end_point) return std::nullopt;
            next_move = std::uint64_t(*end_point) + 1;
            ++j;
        }
        return out;
    }
    if (*contours == 0) return LocalGlyph{};
    // A composite: each component's header, arguments and transform.
    LocalGlyph out;
    std::uint64_t at = 10;
    for (;;) {
        auto flags = g.u16(at);
        auto component = g.u16(at + 2);
        if (!flags || !component) return std::nullopt;
        // Only the argument form the library understands; it reads the component as a
        // signed number, so the upper half would index backwards.
        if (!(*flags & 2) || *component >= 0x8000 || *component >= num_glyphs) return std::nullopt;
        Component part{*component, {1, 0, 0, 1, 0, 0}};
        at += 4;
        auto word = [&](std::uint64_t& pos) -> std::optional<float> {
            auto v = g.i16(pos);
            pos += 2;
            if (!v) return std::nullopt;
            return float(*v);
        };
        std::array<std::optional<float>, 6> read{};
        if (*flags & 1) {
            read[4] = word(at);
            read[5] = word(at);
        } else {
            auto dx = g.u8(at), dy = g.u8(at + 1);
            at += 2;
            if (dx && dy) {
                read[4] = float(std::int8_t(*dx));
                read[5] = float(std::int8_t(*dy));
            }
        }
        auto scale = [&](std::uint64_t& pos) -> std::optional<float> {
            auto v = word(pos);
            if (!v) return std::nullopt;
            return *v / 16384.0f;
        };
        read[0] = read[3] = 1.0f;
        read[1] = read[2] = 0.0f;
        if (*flags & 8) {
            read[0] = read[3] = scale(at);
        } else if (*flags & 64) {
            read[0] = scale(at);
            read[3] = scale(at);
        } else if (*flags & 128) {
            read[0] = scale(at);
            read[1] = scale(at);
            read[2] = scale(at);
            read[3] = scale(at);
        }
        for (std::size_t k = 0; k < 6; ++k) {
            if (!read[k]) return std::nullopt;
            part.mtx[k] = *read[k];
        }
        out.components.push_back(part);
        if (!(*flags & 32)) return out;
    }
}

// Which glyphs have an outline the library can expand safely: every glyph it reaches
// checked, no cycle, components nested at most max_composite_depth deep and at most
// max_outline_points points in all. Walks the component graph with a stack of its own,
// so a long chain of components cannot exhaust ours.
void FontFace::State::check_glyphs() {
    std::vector<std::optional<LocalGlyph>> local(num_glyphs);
    for (std::uint32_t g = 0; g < num_glyphs; ++g) local[g] = local_glyph(std::uint16_t(g));

    enum Mark : std::uint8_t { Unseen, OnPath, Done };
    std::vector<Mark> mark(num_glyphs, Unseen);
    std::vector<std::optional<GlyphShape>> shape(num_glyphs);
    struct Frame {
        std::uint16_t glyph;
        std::size_t next = 0;  // the next component to visit
    };
    std::vector<Frame> stack;
    for (std::uint32_t root = 0; root < num_glyphs; ++root) {
        if (mark[root] != Unseen) continue;
        stack.push_back({std::uint16_t(root)});
        mark[root] = OnPath;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& own = local[f.glyph];
            if (own && f.next < own->components.size()) {
                std::uint16_t c = own->components[f.next++].glyph;
                if (mark[c] == Unseen) {
                    mark[c] = OnPath;
                    stack.push_back({c});
                } else if (mark[c] == OnPath) {
                    local[f.glyph].reset();  // a cycle: the library would never finish
                }
                continue;
            }
            std::optional<GlyphShape> result;
            if (own) {
                if (own->components.empty()) {
                    result = GlyphShape{own->points, 0, own->extent};
                } else {
                    GlyphShape total{0, 0, {}};
                    bool ok = true;
                    for (const Component& part : own->components) {
                        const auto& inner = shape[part.glyph];
                        if (!inner) {
                            ok = false;
                            break;
                        }
                        total.points += inner->points;
                        total.depth = std::max(total.depth, inner->depth + 1);
                        if (!inner->extent.any) continue;
                        // Placed outside 16 bits, a point could not be stored.
                        const Extent& e = inner->extent;
                        for (auto [x, y] : {std::pair{e.x0, e.y0}, {e.x1, e.y0}, {e.x0, e.y1}, {e.x1, e.y1}}) {
                            auto [px, py] = place(part.mtx, x, y);
                            if (!fits_16_bits(px) || !fits_16_bits(py)) ok = false;
                            total.extent.add(std::trunc(px), std::trunc(py));
                        }
                        if (!ok) break;
                    }
                    if (ok && total.points <= max_outline_points && total.depth <= max_composite_depth) {
                        result = total;
                    }
                }
            }
            shape[f.glyph] = result;
            mark[f.glyph] = Done;
            stack.pop_back();
        }
    }
    outline.assign(num_glyphs, false);
    for (std::uint32_t g = 0; g < num_glyphs; ++g) outline[g] = shape[g] && shape[g]->points > 0;
}

}  // namespace vlk_graphics
