#pragma once
// The text paths done the plain way, measuring every candidate line, cut and row whole:
// slow (the square of the length), and plainly right, so the tests, the text fuzzer and
// the benchmark hold the one-pass code to them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"
#include "vlk_ui/widgets/field.hpp"

namespace vlk_ui_test {

using Measure = std::function<float(std::string_view)>;

// Greedy word wrap: words split at white space; each candidate line measured whole.
inline std::vector<std::string> wrap_anew(const Measure& measure, std::string_view text, float max_width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    auto take = [&](std::string_view word) {
        if (line.empty()) {
            line = word;
            return;
        }
        std::string candidate = line + " ";
        candidate += word;
        if (measure(candidate) <= max_width) {
            line = std::move(candidate);
        } else {
            lines.push_back(std::move(line));
            line = word;
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        if (!vlk_platform::is_white_space(vlk_platform::next_scalar(text, i))) continue;
        if (at > start) take(text.substr(start, at - start));
        start = i;
    }
    if (text.size() > start) take(text.substr(start));
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Shortens one character at a time, trailing white space dropped, and measures every
// candidate with its "…" whole.
inline std::pair<std::string, bool> truncate_anew(const Measure& measure, std::string_view text, float max_width) {
    if (measure(text) <= max_width) return {std::string(text), false};
    std::vector<std::size_t> ends{0};
    std::vector<bool> blank{false};
    for (std::size_t i = 0; i < text.size();) {
        blank.push_back(vlk_platform::is_white_space(vlk_platform::next_scalar(text, i)));
        ends.push_back(i);
    }
    for (std::size_t n = ends.size() - 1;; --n) {
        std::size_t kept = n;
        while (kept > 0 && blank[kept]) --kept;
        std::string candidate(text.substr(0, ends[kept]));
        candidate += "\xE2\x80\xA6";
        if (n == 0 || measure(candidate) <= max_width) return {std::move(candidate), true};
    }
}

// The text area's rows, each row so far measured whole at every character.
inline std::vector<vlk_ui::field::Span> rows_anew(std::string_view text, float width, const Measure& measure) {
    std::vector<vlk_ui::field::Span> rows;
    std::size_t para = 0;
    while (true) {
        const std::size_t lf = text.find('\n', para);
        const std::size_t para_end = lf == std::string_view::npos ? text.size() : lf;
        std::size_t row_start = para, brk = std::string_view::npos;
        for (std::size_t i = para; i < para_end;) {
            const std::size_t ch = i;
            i = vlk_ui::field::next_boundary(text, i);
            if (text[ch] == ' ' && i == ch + 1) {
                brk = i;
                continue;
            }
            if (ch == row_start) continue;
            if (width < measure(text.substr(row_start, i - row_start))) {
                const std::size_t end = brk != std::string_view::npos ? brk : ch;
                rows.emplace_back(row_start, end);
                row_start = end;
                brk = std::string_view::npos;
            }
        }
        rows.emplace_back(row_start, para_end);
        if (lf == std::string_view::npos) break;
        para = lf + 1;
    }
    return rows;
}

}  // namespace vlk_ui_test
