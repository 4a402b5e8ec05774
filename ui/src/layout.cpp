#include "vlk_ui/layout.hpp"

#include <algorithm>

#include "vlk_ui/scale.hpp"

namespace vlk_ui::layout {

vlk_graphics::Rect physical(float scale, const vlk_graphics::Rect& logical) { return Scale{scale}.snap(logical); }

float clamp(float value, std::optional<float> min, std::optional<float> max) {
    // A NaN limit fails the comparison and leaves the value.
    if (max && *max < value) value = *max;
    if (min && *min > value) value = *min;
    return value;
}

}  // namespace vlk_ui::layout
