#pragma once
// The world map's pixel-art upscaling: the filter choice and the filter pass's GPU objects.

#include <cstdint>

#include "vlk_graphics/gpu/gpu.hpp"

namespace vlk_graphics {

// The upscaling filter of the world map.
enum class HdMode : std::uint8_t { Off = 0, Xbr = 1, Omni = 2 };

// The variant name: "Off", "Xbr", "Omni".
constexpr const char* debug_name(HdMode mode) {
    switch (mode) {
        case HdMode::Off: return "Off";
        case HdMode::Xbr: return "Xbr";
        case HdMode::Omni: return "Omni";
    }
    return "Off";
}

// The HD filter's GPU objects, made on the first HD pass and kept for the renderer's life.
struct HdFilter {
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline xbr;
    gpu::RenderPipeline omni;
    gpu::Buffer params;
};

}  // namespace vlk_graphics
