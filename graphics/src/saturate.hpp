#pragma once
// Float to integer conversions that never overflow.

#include <cstdint>

namespace vlk_graphics {

// Truncates toward zero and saturates: NaN and negatives give 0, too large gives the maximum.
inline std::uint32_t saturate_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace vlk_graphics
