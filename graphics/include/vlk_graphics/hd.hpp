#pragma once
// The world map's pixel-art upscaling: the choice of the whole factor, the filter pass's GPU
// objects and the "hd-filter" shader with its two filters, xBR-lv2 and OmniScale.

#include <cstdint>

#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_platform/result.hpp"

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

// A float as the scale arithmetic converts it: negative values and NaN give 0, values
// beyond the type's range its largest value, others lose their fraction.
std::uint32_t saturating_u32(float v);

// The HD factor for tiles of `tile` screen pixels over a map of width x height pixels (the
// margin included): the tiles shown at 32 pixels per source tile, at most 4 (2 on a CPU
// adapter), lowered until the enlarged map fits the largest texture side; 1 means none.
std::uint32_t hd_scale(float tile, bool software, std::uint32_t width, std::uint32_t height,
                       std::uint32_t max_side);

// The GLSL of "hd-filter": the vertex entry "vs" (one triangle over the target from the
// vertex index alone) and the fragment entries "fs_xbr" and "fs_omni". The source is read
// with texel loads clamped to its edges, through its linear view, so the filters see the
// stored bytes; the target is written through its linear view, so the stored bytes are the
// filter's output.
extern const char* const HD_FILTER_VERTEX;
extern const char* const HD_FILTER_FRAGMENT;

// The HD filter's GPU objects, made on the first HD pass and kept for the renderer's life.
struct HdFilter {
    gpu::BindGroupLayout layout;  // "hd-filter-bgl": the source texture, the Params buffer
    gpu::RenderPipeline xbr;      // "fs_xbr"
    gpu::RenderPipeline omni;     // "fs_omni"
    gpu::Buffer params;           // "hd-filter-params": scale, 0, 0, 0 as 32-bit floats

    // The objects for targets in the linear counterpart of frame_format.
    static vlk_platform::Result<HdFilter> create(const gpu::Device& device, gpu::TextureFormat frame_format);

    // Writes Params for the scale, binds the source view ("hd-filter-bind") and records the
    // pass "hd-filter-pass" on the encoder: the target view cleared to opaque black, then one
    // triangle through the pipeline of the mode (xBR for Xbr, OmniScale otherwise). Both views
    // are linear; the target is scale times the source on each side.
    vlk_platform::Result<void> record(const gpu::Device& device, const gpu::Queue& queue,
                                      gpu::CommandEncoder& encoder, const gpu::TextureView& source,
                                      const gpu::TextureView& target, HdMode mode, std::uint32_t scale) const;
};

}  // namespace vlk_graphics
