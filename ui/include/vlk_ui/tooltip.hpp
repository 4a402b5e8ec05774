#pragma once
// Tooltips: framed lines of text with an optional note after the first line, and the short
// highlight timer of a widget.

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "vlk_ui/paint.hpp"

namespace vlk_ui {

// Width and height of a tooltip of lines separated by line feeds; every line counts, also
// an empty one after a trailing line feed.
std::pair<float, float> tooltip_size(const TextMetrics& metrics, std::string_view text,
                                     std::optional<std::string_view> note = {});
void paint_tooltip(PaintCx& cx, const Rect& r, std::string_view text, std::optional<std::string_view> note = {});
// With lead, the first line is a title and the others are muted.
void paint_tooltip_lead(PaintCx& cx, const Rect& r, std::string_view text, std::optional<std::string_view> note,
                        bool lead);

// A highlight of at most 300 ms.
struct Flash {
    using Clock = std::chrono::steady_clock;

    Clock::time_point start;
    Clock::duration duration{};

    static Flash create(Clock::time_point start, Clock::duration duration);
    bool active(Clock::time_point now) const;
};

}  // namespace vlk_ui
