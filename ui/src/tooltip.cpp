/*
 * Measures and paints tooltips of one or more lines, and times short flashes. The size and paint
 * functions split the text alike and share the margin of 6, the line step and the gap before the
 * note, so these must change together. A measured rectangle suits the painting only while text,
 * note and text zoom stay the same.
 */
#include "vlk_ui/tooltip.hpp"

#include <cmath>
#include <vector>

#include "vlk_ui/widgets/window.hpp"

namespace vlk_ui {
namespace {

constexpr TextSize TIP_SIZE{12};

// The result holds at least one line, even for empty text, which the uses of lines[0] rely on. Its
// views point into the caller's text.
std::vector<std::string_view> tip_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        std::size_t at = text.find('\n', from);
        if (at == std::string_view::npos) {
            lines.push_back(text.substr(from));
            return lines;
        }
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

}  // namespace

std::pair<float, float> tooltip_size(const TextMetrics& metrics, std::string_view text,
                                     std::optional<std::string_view> note) {
    const float px = TIP_SIZE.px();
    const auto lines = tip_lines(text);
    // The note sits to the right of the first line, so it widens that line alone.
    float width = (note ? metrics.measure(px, *note) + 6 : 0) + metrics.measure(px, lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) width = std::max(width, metrics.measure(px, lines[i]));
    // Two lines at zoom 1 come to 12 * 2 + 12 = 36 high.
    return {std::ceil(width + 12), px * float(lines.size()) + 12};
}

void paint_tooltip(PaintCx& cx, const Rect& r, std::string_view text, std::optional<std::string_view> note) {
    paint_tooltip_lead(cx, r, text, note, false);
}

void paint_tooltip_lead(PaintCx& cx, const Rect& r, std::string_view text, std::optional<std::string_view> note,
                        bool lead) {
    window::paint_frame(cx, r, false, false);
    const float px = TIP_SIZE.px();
    const auto lines = tip_lines(text);
    const Theme& t = cx.theme;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Srgb8 colour = !lead ? t.text_body : i == 0 ? t.text_title : t.text_muted;
        const float y = r.y + 6 + float(i) * px;
        cx.text_str(r.x + 6, y, lines[i], TIP_SIZE, false, colour);
        if (i == 0 && note)
            cx.text_str(r.x + 6 + cx.metrics.measure(px, lines[0]) + 6, y, *note, TIP_SIZE, false, t.text_muted);
    }
}

Flash Flash::create(Clock::time_point start, Clock::duration duration) {
    // A request for 500 ms is cut to 300 ms.
    return Flash{start, std::min<Clock::duration>(duration, std::chrono::milliseconds(300))};
}

bool Flash::active(Clock::time_point now) const {
    // A time before start counts as no time elapsed, so the flash is already active then if its
    // duration is above zero.
    const auto elapsed = now > start ? now - start : Clock::duration::zero();
    return elapsed < duration;
}

}  // namespace vlk_ui
