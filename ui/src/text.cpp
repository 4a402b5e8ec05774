#include "vlk_ui/text.hpp"

#include "vlk_graphics/font.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"

namespace vlk_ui {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

vlk_platform::Result<vlk_graphics::FontFace> load_face(const char* rel) {
    const auto path = vlk_graphics::resolve_asset(rel);
    auto bytes = vlk_platform::read_file(path);
    if (!bytes) return vlk_platform::err(path.string() + ": " + bytes.error());
    auto face = vlk_graphics::FontFace::parse(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!face) return vlk_platform::err(path.string() + ": InvalidFont");
    return std::move(*face);
}

}  // namespace

vlk_platform::Result<TextMetrics> TextMetrics::load() {
    auto regular = load_face(vlk_graphics::REGULAR_FACE);
    if (!regular) return vlk_platform::err(regular.error());
    auto bold = load_face(vlk_graphics::BOLD_FACE);
    if (!bold) return vlk_platform::err(bold.error());
    return TextMetrics(std::move(*regular), std::move(*bold));
}

float TextMetrics::measure_styled(float px, bool bold, std::string_view text) const {
    return vlk_graphics::face_measure(face(bold), px, text);
}

float TextMetrics::ascent(float px) const { return vlk_graphics::face_ascent(regular_, px); }

float TextMetrics::line_height(float px) const { return vlk_graphics::face_line_height(regular_, px); }

std::optional<std::pair<float, float>> TextMetrics::ink_rows(float px, std::string_view text) const {
    auto bounds = vlk_graphics::face_ink_bounds(regular_, px, text);
    if (!bounds) return std::nullopt;
    return std::pair{bounds->y, bounds->h};
}

std::vector<std::string> TextMetrics::wrap_styled(float px, bool bold, std::string_view text, float max_width) const {
    return vlk_graphics::wrap_text(face(bold), px, text, max_width);
}

std::pair<std::string, bool> TextMetrics::truncate(std::string_view text, float max_width, TextSize size) const {
    return truncate_styled(text, max_width, size.px(), false);
}

std::pair<std::string, bool> TextMetrics::truncate_styled(std::string_view text, float max_width, float px,
                                                          bool bold) const {
    // A candidate's width is the running sum of its characters' advances plus the
    // ellipsis's, added in the very order a full measure adds them, so one pass over the text
    // gives every candidate's width exactly as re-measuring it would. Candidates end after a
    // character that is not white space (the white space before the cut goes), or are the
    // ellipsis alone; the longest that fits is the one the cut stops at.
    const auto& f = face(bold);
    const float scale = f.scale(px);
    auto advance = [&](char32_t c) { return scale * float(f.advance(f.glyph_id(c))); };
    const float ellipsis = advance(U'\u2026');
    // With no advance below zero, a text already too wide stays so, and so does every
    // longer candidate: the rest need not be walked.
    const bool growing = scale >= 0;
    float width = 0;
    std::size_t cut = 0;  // where the longest candidate that fits so far is cut
    bool too_wide = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = vlk_platform::next_scalar(text, i);
        width += advance(c);
        if (!vlk_platform::is_white_space(c) && width + ellipsis <= max_width) cut = i;
        if (growing && width > max_width) {
            too_wide = true;
            break;
        }
    }
    if (!too_wide && width <= max_width) return {std::string(text), false};
    std::string candidate(text.substr(0, cut));
    candidate += ELLIPSIS;
    return {std::move(candidate), true};
}

}  // namespace vlk_ui
