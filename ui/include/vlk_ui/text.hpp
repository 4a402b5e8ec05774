#pragma once
// Text metrics without the GPU: the regular and the bold face the renderer draws with,
// measured by the renderer's own rules (a size is the height from the ascender to the
// descender, advances without kerning, the same greedy wrap), in the caller's units.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlk_graphics/font_face.hpp"
#include "vlk_platform/result.hpp"
#include "vlk_ui/scale.hpp"

namespace vlk_ui {

class TextMetrics {
public:
    // "fonts/DejaVuSans.ttf", then "fonts/DejaVuSans-Bold.ttf", through the asset folder;
    // both are required. The error is the resolved path, ": " and the cause.
    static vlk_platform::Result<TextMetrics> load();

    float measure(float px, std::string_view text) const { return measure_styled(px, false, text); }
    float measure_styled(float px, bool bold, std::string_view text) const;
    // Regular face.
    float ascent(float px) const;
    float line_height(float px) const;
    // The rows the ink covers on a line whose top is 0, as (top, height); none when no
    // character has an outline. Regular face.
    std::optional<std::pair<float, float>> ink_rows(float px, std::string_view text) const;

    std::vector<std::string> wrap(float px, std::string_view text, float max_width) const {
        return wrap_styled(px, false, text, max_width);
    }
    std::vector<std::string> wrap_styled(float px, bool bold, std::string_view text, float max_width) const;

    // The text cut with a trailing "…" until it fits, and whether it was cut; the size is
    // taken under the calling thread's text zoom. Text and limit come before the size.
    std::pair<std::string, bool> truncate(std::string_view text, float max_width, TextSize size) const;
    std::pair<std::string, bool> truncate_styled(std::string_view text, float max_width, float px, bool bold) const;

    const vlk_graphics::FontFace& face(bool bold) const { return bold ? bold_ : regular_; }

private:
    TextMetrics(vlk_graphics::FontFace regular, vlk_graphics::FontFace bold)
        : regular_(std::move(regular)), bold_(std::move(bold)) {}

    vlk_graphics::FontFace regular_;
    vlk_graphics::FontFace bold_;
};

}  // namespace vlk_ui
