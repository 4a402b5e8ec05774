#include "vlk_ui/scale.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_ui {
namespace {

thread_local float text_zoom_value = 1.0f;

float snap_edge(float v, float scale) noexcept {
    float product = v * scale;
    return std::floor(product + 0.001f);
}

}  // namespace

void set_text_zoom(float zoom) noexcept {
    text_zoom_value = std::isfinite(zoom) ? std::clamp(zoom, 1.0f, 2.0f) : 1.0f;
}

float text_zoom() noexcept { return text_zoom_value; }

float TextSize::px() const noexcept { return static_cast<float>(value) * text_zoom_value; }

vlk_graphics::Rect Scale::snap(const vlk_graphics::Rect& r) const noexcept {
    float left = snap_edge(r.x, value);
    float right = snap_edge(r.x + r.w, value);
    float top = snap_edge(r.y, value);
    float bottom = snap_edge(r.y + r.h, value);
    return vlk_graphics::Rect{left, top, right - left, bottom - top};
}

}  // namespace vlk_ui
