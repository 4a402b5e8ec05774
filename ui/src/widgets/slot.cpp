#include "vlk_ui/widgets/slot.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_ui::slot {

// NaN counts as 0, as every other clamp of the toolkit has it.
float cooldown_height(float fraction) {
    return std::round((fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f) * 32.0f);
}

}  // namespace vlk_ui::slot
