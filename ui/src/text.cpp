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
    if (measure_styled(px, bold, text) <= max_width) return {std::string(text), false};
    // Where each character ends, and whether it is white space.
    std::vector<std::size_t> ends{0};
    std::vector<bool> blank{false};
    for (std::size_t i = 0; i < text.size();) {
        blank.push_back(vlk_platform::is_white_space(vlk_platform::next_scalar(text, i)));
        ends.push_back(i);
    }
    std::string candidate;
    for (std::size_t n = ends.size() - 1;; --n) {
        std::size_t kept = n;
        while (kept > 0 && blank[kept]) --kept;
        candidate.assign(text.substr(0, ends[kept]));
        candidate += ELLIPSIS;
        if (n == 0 || measure_styled(px, bold, candidate) <= max_width) break;
    }
    return {std::move(candidate), true};
}

}  // namespace vlk_ui
