// A face's lookups and metrics: characters to glyphs through the chosen Unicode subtable,
// advances, glyph boxes and rasterisation, all on data the checks have passed.

#include "vlk_graphics/font_face.hpp"

#include <algorithm>
#include <cmath>

#include "font_face_state.hpp"
#include "vlk_graphics/log.hpp"

namespace vlk_graphics {

using namespace truetype;

// Every read is relative to the cmap table and comes back empty past its end, so a damaged
// subtable ends in glyph 0, the missing glyph.
std::uint16_t FontFace::State::lookup(char32_t c) const {
    Reader t = all().table(cmap);
    std::uint64_t base = subtable;
    auto format = t.u16(base);
    if (!format) return 0;
    std::uint32_t g = 0;
    switch (*format) {
        case 0: {
            if (c < 256) g = t.u8(base + 6 + c).value_or(0);
            break;
        }
        case 4: {
            if (c > 0xFFFF) break;
            auto seg_x2 = t.u16(base + 6);
            if (!seg_x2) break;
            std::uint64_t segs = *seg_x2 / 2;
            // Four arrays of two bytes a segment, with two bytes of padding after the ends. With
            // base 0 and 3 segments they start at 14, 22, 28 and 34.
            std::uint64_t ends = base + 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2,
                          ranges = deltas + segs * 2;
            // The first segment whose end is at or above c; the ends ascend.
            std::uint64_t lo = 0, hi = segs;
            while (lo < hi) {
                std::uint64_t mid = (lo + hi) / 2;
                auto end = t.u16(ends + mid * 2);
                if (!end) return 0;
                if (*end < c) lo = mid + 1;
                else hi = mid;
            }
            if (lo == segs) break;
            auto start = t.u16(starts + lo * 2);
            auto delta = t.u16(deltas + lo * 2);
            auto range = t.u16(ranges + lo * 2);
            // The search only looked at ends, so c may still fall in the gap before this segment.
            if (!start || !delta || !range || c < *start) break;
            if (*range == 0) {
                // The sum wraps at 16 bits, which is how a delta moves ids down: 0x41 + 0xFFE3
                // gives 0x24.
                g = (c + *delta) & 0xFFFF;
            } else {
                // The range offset counts from its own place in the array, hence the address built
                // on it. A stored 0 stays the missing glyph and takes no delta.
                auto id = t.u16(ranges + lo * 2 + *range + (c - *start) * 2);
                if (id && *id != 0) g = (*id + *delta) & 0xFFFF;
            }
            break;
        }
        case 6: {
            auto first = t.u16(base + 6);
            auto count = t.u16(base + 8);
            // c is compared with the first code before subtracting, since the unsigned difference
            // would wrap.
            if (first && count && c >= *first && c - *first < *count) {
                g = t.u16(base + 10 + std::uint64_t(c - *first) * 2).value_or(0);
            }
            break;
        }
        case 12:
        case 13: {
            auto groups = t.u32(base + 12);
            if (!groups) break;
            // The group count is used as the file gives it: the halving keeps even a huge one to
            // some 32 steps, and a probe past the table returns 0.
            std::uint64_t lo = 0, hi = *groups;
            while (lo < hi) {
                std::uint64_t mid = (lo + hi) / 2;
                std::uint64_t at = base + 16 + mid * 12;
                auto first = t.u32(at), last = t.u32(at + 4), glyph = t.u32(at + 8);
                if (!first || !last || !glyph) return 0;
                if (c < *first) hi = mid;
                else if (c > *last) lo = mid + 1;
                else {
                    // Format 12 numbers a group's glyphs in sequence, so a group from 0x1F600 at
                    // glyph 500 maps 0x1F602 to 502; format 13 gives the whole group one glyph.
                    // The sum is 64-bit so that it cannot wrap back into range.
                    std::uint64_t id = *format == 12 ? std::uint64_t(*glyph) + (c - *first) : *glyph;
                    g = id > 0xFFFF ? 0 : std::uint32_t(id);
                    break;
                }
            }
            break;
        }
        default: break;
    }
    // An id the face does not have becomes 0, so the result is always below num_glyphs.
    return g < num_glyphs ? std::uint16_t(g) : 0;
}

FontFace::FontFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from face holds no state; its lookups and metrics must not be called.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

std::optional<FontFace> FontFace::parse(std::vector<std::uint8_t> bytes) {
    // The library's font info keeps a pointer into these bytes. Both live in the heap state, so
    // moving the FontFace does not disturb it, but the bytes must not change after parsing.
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    // The order matters: the later checks use the table offsets found here.
    auto checked = state->read_directory();
    if (checked) checked = state->check_tables();
    if (checked) checked = state->choose_subtable();
    if (!checked) {
        log::emit(log::Level::Warn, "vlk_graphics::font", "font face refused", {log::quoted("why", checked.error())});
        return std::nullopt;
    }
    // The library reads the directory, maxp, head, hhea and the cmap records, all checked.
    if (!stbtt_InitFont(&state->info, state->bytes.data(), 0)) return std::nullopt;
    // Needs num_glyphs from check_tables. A damaged glyph only loses its outline mark; the face is
    // still accepted.
    state->check_glyphs();
    return FontFace(std::move(state));
}

std::uint16_t FontFace::glyph_id(char32_t c) const { return state_->lookup(c); }
std::uint16_t FontFace::glyph_count() const { return state_->num_glyphs; }
int FontFace::ascender() const { return state_->ascender; }
int FontFace::descender() const { return state_->descender; }
int FontFace::line_gap() const { return state_->line_gap; }

int FontFace::advance(std::uint16_t glyph) const {
    if (glyph >= state_->num_glyphs) return 0;
    Reader h = state_->all().table(state_->hmtx);
    // Glyphs past the last long metric share its advance: with 3 long metrics, glyph 10 reads
    // record 2, at byte 8. The count is nonzero by check_tables, which also measured hmtx, so the
    // read below is not tested.
    std::uint32_t i = std::min<std::uint32_t>(glyph, state_->num_long_metrics - 1u);
    return *h.u16(std::uint64_t(i) * 4);
}

std::optional<FontFace::PixelBox> FontFace::pixel_box(std::uint16_t glyph, float px) const {
    auto header = state_->header_box(glyph);
    if (!header) return std::nullopt;
    float f = scale(px);
    // As the rasteriser computes it, in single precision, but without converting to int.
    auto [x0, y0, x1, y1] = *header;
    // Font y points up and pixel y down, so the top comes from y1: at scale 0.5, a glyph from -3
    // to 11 spans -6 to 2.
    return PixelBox{std::floor(x0 * f), std::floor(-y1 * f), std::ceil(x1 * f), std::ceil(-y0 * f)};
}

// Returns without touching the buffer when it refuses a glyph, so the caller should pass it
// zeroed, as Font::prepare does. The buffer needs room for height rows, stride bytes apart.
void FontFace::rasterize(std::uint16_t glyph, float px, std::uint8_t* coverage, std::uint32_t width,
                         std::uint32_t height, std::uint32_t stride) const {
    auto header = state_->header_box(glyph);
    if (!header || width == 0 || height == 0 || width > 4096 || height > 4096 || stride < width) return;
    // Only a positive, finite scale and a glyph box the right way round: a negative size
    // would turn the outline inside out, which the rasteriser does not expect.
    float f = scale(px);
    auto [x0, y0, x1, y1] = *header;
    // Written as a negated comparison so that a NaN scale is refused too.
    if (!(f > 0.0f) || !std::isfinite(f) || x0 > x1 || y0 > y1) return;
    stbtt_MakeGlyphBitmap(&state_->info, coverage, int(width), int(height), int(stride), f, f, glyph);
}

}  // namespace vlk_graphics
