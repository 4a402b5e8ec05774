/*
 * Cuts textures into sprite rectangles in two ways: a fixed grid whose cells are computed from an
 * index or a column and row, and an atlas filled at run time and keyed by id. An insert into the
 * atlas gets a free spot from the shelf packer, uploads the pixels there and records the rectangle
 * that later lookups return. The packer only moves right and then down, so space comes back only
 * by clearing the whole atlas.
 */
#include "vlk_graphics/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vlk_graphics/vertex.hpp"

namespace vlk_graphics {
namespace {

constexpr std::uint32_t sprite_side = 32;
// One transparent pixel on each side keeps samples just past a sprite's edge off its neighbour.
constexpr std::uint32_t sprite_cell = sprite_side + 2;

Rect rect_of(std::uint64_t x, std::uint64_t y, std::uint32_t w, std::uint32_t h) {
    return Rect{float(x), float(y), float(w), float(h)};
}

}  // namespace

Atlas Atlas::grid(Texture texture, std::uint32_t cell_width, std::uint32_t cell_height) {
    auto [columns, rows, cw, ch] = vertex::grid_dims(texture.width, texture.height, cell_width, cell_height);
    return Atlas{std::move(texture), cw, ch, columns, rows};
}

Rect Atlas::cell(std::uint32_t index) const {
    auto [column, row] = vertex::grid_index_to_col_row(index, columns, rows);
    return rect_of(std::uint64_t(column) * cell_width, std::uint64_t(row) * cell_height, cell_width, cell_height);
}

Rect Atlas::cell_xy(std::uint32_t column, std::uint32_t row) const {
    // Positions past the grid wrap round: column 5 of 4 gives column 1.
    return rect_of(std::uint64_t(column % columns) * cell_width, std::uint64_t(row % rows) * cell_height, cell_width,
                   cell_height);
}

std::optional<std::array<std::uint32_t, 2>> ShelfPacker::alloc(std::uint32_t w, std::uint32_t h) {
    if (w > width) return std::nullopt;
    // In 64 bits, so that a huge request cannot wrap round and pass for one that fits.
    std::uint32_t needed;
    // No room left on this shelf, so a new one starts below its tallest item. With a width of 100,
    // cells of 34 go to x 0 and 34; the third would end at 102 and moves to (0, 34).
    if (std::uint64_t(cursor_x) + w > width) {
        cursor_y = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(cursor_y) + shelf_height, UINT32_MAX));
        cursor_x = 0;
        shelf_height = 0;
        needed = h;
    } else {
        needed = std::max(h, shelf_height);
    }
    if (std::uint64_t(cursor_y) + needed > height) return std::nullopt;
    std::array<std::uint32_t, 2> at{cursor_x, cursor_y};
    cursor_x += w;
    shelf_height = needed;
    return at;
}

vlk_platform::Result<SpriteAtlas> SpriteAtlas::create(const gpu::Device& device, const gpu::Queue& queue,
                                                      const gpu::BindGroupLayout& layout, std::uint32_t side) {
    auto texture = Texture::empty(device, queue, layout, side, side);
    if (!texture) return std::move(texture).take_error();
    SpriteAtlas atlas(std::move(*texture));
    atlas.side = side;
    atlas.packer = ShelfPacker{side, side, 0, 0, 0};
    return atlas;
}

std::optional<Rect> SpriteAtlas::get(std::uint64_t id) const {
    auto it = index.find(id);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

std::optional<Rect> SpriteAtlas::insert(const gpu::Queue& queue, std::uint64_t id,
                                        std::span<const std::uint8_t> bytes) {
    // A known id keeps its first pixels; the new bytes are ignored.
    if (auto known = get(id)) return known;
    if (bytes.size() != std::size_t(sprite_side) * sprite_side * 4) return std::nullopt;
    auto at = packer.alloc(sprite_cell, sprite_cell);
    if (!at) return std::nullopt;
    std::vector<std::uint8_t> cell(std::size_t(sprite_cell) * sprite_cell * 4, 0);
    for (std::uint32_t r = 0; r < sprite_side; ++r) {
        // Row r lands one row down and one pixel in: row 0 starts at byte (34 + 1) x 4 = 140.
        std::memcpy(cell.data() + (std::size_t(r + 1) * sprite_cell + 1) * 4, bytes.data() + std::size_t(r) * sprite_side * 4,
                    sprite_side * 4);
    }
    if (!texture.write_region(queue, (*at)[0], (*at)[1], sprite_cell, sprite_cell, cell)) return std::nullopt;
    // The recorded rectangle leaves out the border: a cell at (34, 0) gives (35, 1, 32, 32).
    Rect placed = rect_of(std::uint64_t((*at)[0]) + 1, std::uint64_t((*at)[1]) + 1, sprite_side, sprite_side);
    index.emplace(id, placed);
    return placed;
}

void SpriteAtlas::clear() {
    // The texture keeps its old pixels, but rectangles handed out earlier no longer hold, since
    // later inserts overwrite those cells, border included.
    index.clear();
    packer = ShelfPacker{side, side, 0, 0, 0};
}

}  // namespace vlk_graphics
