#pragma once
// The capture steps the frame runs between its render pass and its end.

#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

// When nothing is in flight and a path is pending: records the copy of the frame's texture
// into a new read-back buffer on the frame's encoder.
void queue_capture(Renderer& r, gpu::CommandEncoder& encoder, const gpu::Texture& frame);

// After the frame's submission: requests the mapping of the in-flight capture's buffer once.
void begin_capture_mapping(Renderer& r);

// Whether a capture still needs a frame: a path pending or a capture in flight.
bool capture_needs_frame(const Renderer& r);

}  // namespace vlk_graphics
