#include "vlk_ui/widgets/text_area.hpp"

namespace vlk_ui::text_area {
namespace {
constexpr std::size_t NONE = std::size_t(-1);
}

std::vector<Span> wrap_rows(std::string_view text, float width,
                            const std::function<float(std::string_view)>& measure) {
    std::vector<Span> rows;
    std::size_t para = 0;
    while (true) {
        const std::size_t lf = text.find('\n', para);
        const std::size_t para_end = lf == std::string_view::npos ? text.size() : lf;
        std::size_t row_start = para;
        std::size_t brk = NONE;  // just after the row's last space
        // The widths of the row so far and of its part after brk, kept as running sums so
        // that each character is measured once, however long its row grows.
        float row_width = 0, tail_width = 0;
        for (std::size_t i = para; i < para_end;) {
            const std::size_t ch = i;
            i = field::next_boundary(text, i);
            const float w = measure(text.substr(ch, i - ch));
            row_width += w;
            tail_width += w;
            // A space with stray continuation bytes is one character here but is drawn as a
            // space and a replacement glyph for each of them: measured, and no break.
            if (text[ch] == ' ' && i == ch + 1) {
                brk = i;  // spaces stay on their row and never break it
                tail_width = 0;
                continue;
            }
            if (ch == row_start) continue;
            if (width < row_width) {
                const std::size_t end = brk != NONE ? brk : ch;
                row_width = brk != NONE ? tail_width : w;
                rows.emplace_back(row_start, end);
                row_start = end;
                brk = NONE;
            }
        }
        rows.emplace_back(row_start, para_end);
        if (lf == std::string_view::npos) break;
        para = lf + 1;
    }
    return rows;
}

std::size_t cursor_row(const std::vector<Span>& rows, std::size_t pos) noexcept {
    std::size_t found = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first <= pos) found = i;
    }
    return found;
}

}  // namespace vlk_ui::text_area
