#pragma once
// World composition: the placed sprites drawn into an offscreen map at 32 pixels per tile,
// optionally enlarged by a whole factor with a pixel-art filter, for the frame to draw in
// their place.

#include <optional>

#include "vlk_graphics/color.hpp"
#include "vlk_graphics/layers.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/painter.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics {

class Renderer;

// The composed world map of a frame: where it goes on the frame, which pixels of the
// composed texture it takes, and which texture holds it (hd_target when hd, else map_target).
struct ComposedMap {
    Rect dst;
    Rect src;
    bool hd = false;

    friend bool operator==(const ComposedMap&, const ComposedMap&) = default;
};

// The frame's clear colour: sRGB (22, 22, 28), opaque.
Color frame_backdrop();

// Queues one placed sprite as a quad at dst: an aura over the sprite's part of the unit
// square for kind 2 and above; else the sprite's atlas rectangle, normal (kind 0) or as a
// silhouette (kind 1), in the sprite's colour.
void draw_placed(Painter& painter, const Texture& texture, const PlacedSprite& sprite, const Rect& dst);

// Composes the world view's placed sprites into the map target, and with an HD factor above
// 1 filters it into the HD target; submits its own command buffer. None when there is no
// world view to compose, when no factor applies and composition is not forced, or when the
// map cannot be made (the frame then draws the placed sprites directly).
std::optional<ComposedMap> compose_smooth_map(Renderer& renderer);

}  // namespace vlk_graphics
