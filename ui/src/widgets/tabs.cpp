/*
 * Attaches art to a page and measures the width its tab needs, part by part.
 */
#include "vlk_ui/widgets/tabs.hpp"

#include <cmath>

#include "vlk_ui/scale.hpp"

namespace vlk_ui {

Page Page::with_art(Page page, std::optional<PixelArt> art) {
    page.art = art ? std::make_shared<const PixelArt>(std::move(*art)) : nullptr;
    return page;
}

float tabs::tab_width(const TextMetrics& m, const Page& page, bool closable) {
    const float z = text_zoom();
    const auto title = page.title.resolve();
    // Text widths grow with the zoom, while the gaps and the room for art are fixed.
    float w = m.measure(10 * z, title.view());
    w += page.art ? 39 : 8;
    if (page.badge) w += m.measure(9 * z, *page.badge) + 4;
    if (page.dirty) w += m.measure(10 * z, "*") + 3;
    if (page.extra) w += 10;
    if (closable) w += m.measure(9 * z, "\xC3\x97") + 6;
    // Rounded up so that the measured parts still fit.
    return std::ceil(w + 8);
}

}  // namespace vlk_ui
