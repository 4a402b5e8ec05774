#pragma once
// Tabs: the toolkit measures a tab; the host paints it.

#include <memory>
#include <optional>
#include <string>

#include "vlk_ui/art.hpp"
#include "vlk_ui/strings.hpp"
#include "vlk_ui/text.hpp"

namespace vlk_ui {

struct Page {
    std::optional<std::string> badge;  // a second, smaller text
    Text title;
    std::shared_ptr<const PixelArt> art;
    bool dirty = false;  // a "*" is counted in
    bool extra = false;  // 10 more units

    // The page with the art in a new shared handle (or none), the previous one released.
    static Page with_art(Page page, std::optional<PixelArt> art);
};

namespace tabs {

float tab_width(const TextMetrics& metrics, const Page& page, bool closable);

}  // namespace tabs
}  // namespace vlk_ui
