#include "vlk_ui/widgets/slot.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_ui::slot {

float cooldown_height(float fraction) { return std::round(std::clamp(fraction, 0.0f, 1.0f) * 32.0f); }

}  // namespace vlk_ui::slot
