#pragma once
// Slots.

namespace vlk_ui::slot {

// The height of a slot's cool-down shade: the fraction clamped to 0..1 of 32 units, rounded.
float cooldown_height(float fraction);

}  // namespace vlk_ui::slot
