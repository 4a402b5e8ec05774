#pragma once
// The steps of composing the world map (compose.cpp): the HD factor (compose_scale.cpp), the
// filter pass (compose_filter.cpp), and the one way every step gives up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics::compose {

inline constexpr const char* log_target = "vlk_graphics::renderer::compose";

// The margin around the map when it is filtered: the filter sees real pixels beyond the
// view's edges, and the scroll offset has room to move the sprites.
inline constexpr std::uint32_t MARGIN = 32;

// Warns that the map is not drawn this frame, with the error that stopped it; the frame
// then draws the sprites directly.
void warn_drawn_directly(std::string_view message, std::string error);

// The HD factor for a map of width x height pixels at `tile` screen pixels a tile: 1 when
// the mode is off or an sRGB target has no linear views. Logged when it changes.
std::uint32_t choose_scale(Renderer& r, float tile, std::uint32_t width, std::uint32_t height,
                           std::uint32_t max_side);

// Records the filter pass from the map target into the HD target at factor n, making the
// targets' views and the filter on first use; false, with a warning, when it cannot.
bool record_filter(Renderer& r, gpu::CommandEncoder& encoder, std::uint32_t n);

}  // namespace vlk_graphics::compose
