/*
 * Keeps a text zoom for each thread and multiplies nominal text sizes by it when asked for pixels.
 */
#include "vlk_ui/scale.hpp"

#include <algorithm>
#include <cmath>

#include "vlk_graphics/hud_frame.hpp"

namespace vlk_ui {
namespace {

thread_local float text_zoom_value = 1.0f;

}  // namespace

void set_text_zoom(float zoom) noexcept {
    // NaN and infinity fall back to 1; finite input is clamped, so 0.5 gives 1 and 3 gives 2.
    text_zoom_value = std::isfinite(zoom) ? std::clamp(zoom, 1.0f, 2.0f) : 1.0f;
}

float text_zoom() noexcept { return text_zoom_value; }

float TextSize::px() const noexcept { return static_cast<float>(value) * text_zoom_value; }

vlk_graphics::Rect Scale::snap(const vlk_graphics::Rect& r) const noexcept { return vlk_graphics::snap_rect(r, value); }

}  // namespace vlk_ui
