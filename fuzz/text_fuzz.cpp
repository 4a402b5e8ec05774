// Texts of any bytes, sizes and widths through the paths that lay text out: word wrap
// (the toolkit's, which is the renderer's), truncation with "…" and the text area's rows.
// Each result is checked against what defines it, with whole measures of the lines, cuts
// and rows it gave: so the running sums that make the paths one pass never drift from
// measuring whole, and the checks stay cheap enough to fuzz long texts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"
#include "vlk_ui/text.hpp"
#include "vlk_ui/widgets/text_area.hpp"

using fuzz::check;

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

const vlk_ui::TextMetrics& metrics() {
    static const vlk_ui::TextMetrics* m = [] {
        vlk_graphics::set_assets_dir(VLK_BUILD_ASSETS_DIR);
        auto loaded = vlk_ui::TextMetrics::load();
        if (!loaded) fuzz::fail(loaded.error().c_str());
        return new vlk_ui::TextMetrics(std::move(*loaded));
    }();
    return *m;
}

// The width: any float at all from four bytes, or a tenth of a 16-bit number, which
// makes lines of a few words.
float width_from(const std::uint8_t* p) {
    if (p[0] & 1) {
        float raw;
        std::uint32_t bits = std::uint32_t(p[1]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 8 | p[4];
        std::memcpy(&raw, &bits, 4);
        return raw;
    }
    return float(p[1] << 8 | p[2]) / 10.0f;
}

struct Char {
    std::size_t start, end;
    bool white;
};

std::vector<Char> chars_of(std::string_view text) {
    std::vector<Char> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const bool white = vlk_platform::is_white_space(vlk_platform::next_scalar(text, i));
        out.push_back({at, i, white});
    }
    return out;
}

// Greedy wrap: the words in order, single spaces between them; a line of several words
// fits; no line could have taken the next line's first word.
template <class Measure>
void check_wrap(const std::vector<std::string>& lines, std::string_view text, float width, const Measure& measure) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (const Char& c : chars_of(text)) {
        if (!c.white) continue;
        if (c.start > start) words.push_back(text.substr(start, c.start - start));
        start = c.end;
    }
    if (text.size() > start) words.push_back(text.substr(start));
    std::size_t w = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string joined;
        std::size_t n = 0;
        while (w < words.size() && joined.size() < lines[l].size()) {
            if (n++) joined += ' ';
            joined += words[w++];
        }
        check(joined == lines[l], "wrap lost, split or reordered words");
        check(n == 1 || measure(lines[l]) <= width, "a wrapped line of several words does not fit");
        if (l + 1 < lines.size()) {
            check(!(measure(lines[l] + " " + std::string(words[w])) <= width), "a wrapped line could take a word more");
        }
    }
    check(w == words.size(), "wrap lost words at the end");
}

// Truncation: the text itself when it fits; else its longest prefix, white space trimmed,
// whose "…" fits ("…" alone when none does): the next longer prefix must not fit.
template <class Measure>
void check_truncate(const std::pair<std::string, bool>& cut, std::string_view text, float width,
                    const Measure& measure) {
    if (measure(text) <= width) {
        check(!cut.second && cut.first == text, "a text that fits was cut");
        return;
    }
    check(cut.second, "a text too wide was not cut");
    const std::string_view got = cut.first;
    check(got.size() >= ELLIPSIS.size() && got.substr(got.size() - ELLIPSIS.size()) == ELLIPSIS,
          "a cut text without its ellipsis");
    const std::string_view prefix = got.substr(0, got.size() - ELLIPSIS.size());
    check(text.substr(0, prefix.size()) == prefix, "a cut text that is not a prefix");
    const auto chars = chars_of(text);
    std::size_t kept = 0;
    while (kept < chars.size() && chars[kept].end <= prefix.size()) ++kept;
    check(kept == 0 || chars[kept - 1].end == prefix.size(), "a cut inside a character");
    check(kept == 0 || !chars[kept - 1].white, "a cut text ending in white space");
    check(kept == 0 || measure(got) <= width, "a cut text too wide");
    std::size_t next = kept;
    while (next < chars.size() && chars[next].white) ++next;  // the spaces it dropped
    if (next < chars.size()) {
        std::string longer(text.substr(0, chars[next].end));
        longer += ELLIPSIS;
        check(!(measure(longer) <= width), "a cut shorter than it needs to be");
    }
}

// A text field's characters (a lead byte with the continuation bytes after it, or a stray
// one), `white` when the character is one plain space, the only one rows break after.
std::vector<Char> field_chars_of(std::string_view text) {
    std::vector<Char> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        i = vlk_ui::field::next_boundary(text, i);
        out.push_back({at, i, i == at + 1 && text[at] == ' '});
    }
    return out;
}

// The text area's rows: each paragraph's rows follow one another over it; a row ends where
// a character, not a space and not its first, makes the row so far too wide: after the
// row's last space before that character when there is one, else before it. A row begun
// at a space takes the characters up to that one along, and only those after it can make
// it too wide in turn; the paragraph's last row has no such character. The character is
// found by halving, since a longer row is never narrower.
template <class Measure>
void check_rows(const std::vector<vlk_ui::field::Span>& rows, std::string_view text, float width,
                const Measure& measure) {
    std::size_t r = 0, para = 0;
    while (true) {
        const std::size_t lf = text.find('\n', para);
        const std::size_t para_end = lf == std::string_view::npos ? text.size() : lf;
        const auto chars = field_chars_of(text.substr(para, para_end - para));
        std::size_t first = 0;  // the row's first character
        std::size_t from = 1;   // the first character that may overflow it
        do {
            check(r < rows.size(), "rows end before the text");
            const std::size_t row_start = para + (first < chars.size() ? chars[first].start : 0);
            check(rows[r].first == row_start, "a row does not start where the one before it ended");
            // The first character whose row so far is too wide, then the first from it that
            // is not a space.
            const auto too_wide = [&](std::size_t k) {
                return width < measure(text.substr(row_start, para + chars[k].end - row_start));
            };
            // Steps that double from `from`, so that a row costs measures of about its own
            // length, then halving between the last two steps.
            std::size_t lo = from, hi = from;
            for (std::size_t step = 1; hi < chars.size() && !too_wide(hi); step *= 2) {
                lo = hi + 1;
                hi = from + step;
            }
            hi = std::min(hi, chars.size());
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (too_wide(mid)) hi = mid;
                else lo = mid + 1;
            }
            while (lo < chars.size() && chars[lo].white) ++lo;
            if (lo >= chars.size()) {
                check(rows[r].second == para_end, "a paragraph's last row stops short");
                first = chars.size();
            } else {
                std::size_t end = lo;
                for (std::size_t k = lo; k > first; --k) {
                    if (chars[k - 1].white) {
                        end = k;
                        break;
                    }
                }
                check(rows[r].second == para + chars[end].start, "a row breaks in the wrong place");
                first = end;
                from = lo + 1;
            }
            ++r;
        } while (first < chars.size());
        if (lf == std::string_view::npos) break;
        para = lf + 1;
    }
    check(r == rows.size(), "rows past the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const auto& m = metrics();
    const float sizes[] = {7.0f, 12.0f, 13.5f, 41.3f};
    const float px = sizes[data[0] & 3];
    const bool bold = data[0] & 4;
    const float width = width_from(data + 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);
    // A text's width as the metrics define it, each character's advance scaled and added in
    // order, with the advances looked up once: the checks measure often.
    const auto& face = m.face(bold);
    const float f = face.scale(px);
    std::unordered_map<char32_t, float> advances;
    const auto measure = [&](std::string_view t) {
        float w = 0;
        for (std::size_t i = 0; i < t.size();) {
            const char32_t c = vlk_platform::next_scalar(t, i);
            auto it = advances.find(c);
            if (it == advances.end()) it = advances.emplace(c, f * float(face.advance(face.glyph_id(c)))).first;
            w += it->second;
        }
        return w;
    };

    check_wrap(m.wrap_styled(px, bold, text, width), text, width, measure);
    check_truncate(m.truncate_styled(text, width, px, bold), text, width, measure);
    // Any bytes, as a caller may hand a field: what a field takes for one character the
    // renderer may draw as several replacement glyphs, and the rows measure it so.
    check_rows(vlk_ui::text_area::wrap_rows(text, width, measure), text, width, measure);
    return 0;
}
