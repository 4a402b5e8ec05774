#pragma once
// Atlases: a texture cut into a grid of equal cells, the shelf packer that hands out
// rectangles of the glyph and sprite atlases, and the atlas of 32 x 32 sprites.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics {

class Atlas {
public:
    Texture texture;
    std::uint32_t cell_width = 1;
    std::uint32_t cell_height = 1;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;

    // Takes the texture over; cell sides of 0 count as 1.
    static Atlas grid(Texture texture, std::uint32_t cell_width, std::uint32_t cell_height);

    // The cell of an index, counted row by row; past the last cell it comes round again.
    Rect cell(std::uint32_t index) const;
    // The cell of a column and row, each wrapped.
    Rect cell_xy(std::uint32_t column, std::uint32_t row) const;
};

// Places rectangles left to right on a shelf; a rectangle that does not fit in the rest of
// the shelf opens a new shelf below. Nothing is ever freed.
struct ShelfPacker {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t cursor_x = 0;
    std::uint32_t cursor_y = 0;
    std::uint32_t shelf_height = 0;

    // The top-left corner of a free w x h rectangle, or none. A request wider than the
    // packer changes nothing; one that opens a new shelf keeps that shelf even when it
    // then does not fit below.
    std::optional<std::array<std::uint32_t, 2>> alloc(std::uint32_t w, std::uint32_t h);

    friend bool operator==(const ShelfPacker&, const ShelfPacker&) = default;
};

// 32 x 32 sprites addressed by a 64-bit id, each in a 34 x 34 cell whose outer ring stays
// transparent so that filtering never bleeds a neighbour in.
class SpriteAtlas {
public:
    std::unordered_map<std::uint64_t, Rect> index;
    Texture texture;
    ShelfPacker packer;
    std::uint32_t side = 0;

    // An empty side x side atlas (transparent black, sRGB, nearest filtering).
    static vlk_platform::Result<SpriteAtlas> create(const gpu::Device& device, const gpu::Queue& queue,
                                                    const gpu::BindGroupLayout& layout, std::uint32_t side);

    std::optional<Rect> get(std::uint64_t id) const;
    // The sprite's rectangle. A known id keeps its rectangle and pixels whatever the bytes;
    // otherwise the bytes must be exactly 32 x 32 x 4 and the atlas have room, else none.
    std::optional<Rect> insert(const gpu::Queue& queue, std::uint64_t id, std::span<const std::uint8_t> bytes);
    // Forgets every sprite and starts packing at the top left again; the pixels stay.
    void clear();

private:
    explicit SpriteAtlas(Texture t) : texture(std::move(t)) {}
};

}  // namespace vlk_graphics
