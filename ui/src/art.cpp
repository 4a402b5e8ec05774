#include "vlk_ui/art.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/texture.hpp"
#include "vlk_platform/files.hpp"

namespace vlk_ui {
namespace {

constexpr std::uint32_t MAX_SIDE = 256;
// The largest picture art is cut or resized from. The toolkit's pictures and sheets are a
// few hundred pixels a side; this leaves them room many times over and keeps what a
// crafted header can cost to a few milliseconds and megabytes.
constexpr std::uint64_t ART_SOURCE_PIXELS = 2048 * 2048;

// The asset file's bytes, when it is a regular file no larger than a picture of
// ART_SOURCE_PIXELS can take: its size is checked before it is read, and reading stops at
// the bound should the file grow.
std::optional<std::vector<std::uint8_t>> read_asset(const std::string& rel) {
    auto file = vlk_platform::File::open_read(vlk_graphics::resolve_asset(rel));
    if (!file) return std::nullopt;
    auto size = file->regular_size();
    if (!size || !*size || **size > vlk_graphics::most_file_bytes(ART_SOURCE_PIXELS)) return std::nullopt;
    std::vector<std::uint8_t> bytes(std::size_t(**size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) return std::nullopt;
        auto n = file->read(reinterpret_cast<char*>(bytes.data() + have), bytes.size() - have);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        have += *n;
    }
    bytes.resize(have);
    return bytes;
}

std::uint8_t round_channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }


// The art of decoded RGBA pixels: every pixel that is not fully transparent.
PixelArt from_pixels(const vlk_graphics::DecodedImage& image) {
    PixelArt art;
    art.width = image.width;
    art.height = image.height;
    const std::size_t count = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = image.rgba.data() + 4 * i;
        if (p[3] == 0) continue;
        art.pixels.push_back(ArtPixel{static_cast<std::uint8_t>(i % image.width),
                                      static_cast<std::uint8_t>(i / image.width), Rgba{p[0], p[1], p[2], p[3]}});
    }
    return art;
}

// The crop's rectangle of a decoded picture, or none when it does not lie inside or has no
// pixels.
std::optional<vlk_graphics::DecodedImage> cut(const vlk_graphics::DecodedImage& image, const ArtCrop& crop) {
    if (crop.w == 0 || crop.h == 0 || std::uint64_t(crop.x) + crop.w > image.width ||
        std::uint64_t(crop.y) + crop.h > image.height) {
        return std::nullopt;
    }
    vlk_graphics::DecodedImage out{crop.w, crop.h, {}};
    out.rgba.reserve(std::size_t(crop.w) * crop.h * 4);
    for (std::uint32_t y = crop.y; y < crop.y + crop.h; ++y) {
        const auto first = image.rgba.begin() + std::ptrdiff_t((std::size_t(y) * image.width + crop.x) * 4);
        out.rgba.insert(out.rgba.end(), first, first + std::ptrdiff_t(crop.w) * 4);
    }
    return out;
}

}  // namespace

std::optional<PixelArt> PixelArt::decode(std::span<const std::uint8_t> bytes, std::optional<ArtCrop> crop,
                                         std::optional<std::uint32_t> side) {
    // What could not give art of at most 256 square is refused before anything is decoded:
    // the side or crop asked for, else the picture itself by its header.
    if (side && *side > MAX_SIDE) return std::nullopt;
    if (!side && crop && (crop->w > MAX_SIDE || crop->h > MAX_SIDE)) return std::nullopt;
    vlk_graphics::PictureLimits limits{vlk_graphics::MAX_IMAGE_SIDE, ART_SOURCE_PIXELS};
    if (!crop && !side) limits.largest = MAX_SIDE;
    std::optional<vlk_graphics::Crop> c;
    if (crop) c = vlk_graphics::Crop{crop->x, crop->y, crop->w, crop->h};
    auto image = vlk_graphics::decode_picture(bytes, c, side, limits);
    if (!image || image->width > MAX_SIDE || image->height > MAX_SIDE) return std::nullopt;
    return from_pixels(*image);
}

std::optional<ArtRun> PixelArt::run_at(std::uint8_t x, std::uint8_t y) const {
    std::optional<ArtRun> found;
    for_each_run(*this, [&](const ArtRun& r) {
        if (!found && r.y == y && r.x <= x && x < r.x + r.length) found = r;
    });
    return found;
}

std::vector<ArtRun> runs(const PixelArt& art) {
    std::vector<ArtRun> out;
    for_each_run(art, [&](const ArtRun& r) { out.push_back(r); });
    return out;
}

std::vector<ArtRun> fills_rows(const PixelArt& art, std::uint32_t first_row, std::uint32_t end_row) {
    std::vector<ArtRun> out;
    for_each_run(art, [&](const ArtRun& r) {
        if (r.y >= first_row && r.y < end_row) out.push_back(r);
    });
    return out;
}

std::size_t ArtSet::KeyHash::operator()(const Key& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.path);
    if (k.crop) {
        for (std::uint32_t v : {k.crop->x, k.crop->y, k.crop->w, k.crop->h}) h = h * 1000003u ^ v;
        h ^= 0x9e3779b97f4a7c15ull;
    }
    return h;
}

const std::optional<PixelArt>& ArtSet::get(const std::string& path, std::optional<ArtCrop> crop) {
    Key key{path, crop};
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    std::optional<PixelArt> art;
    if (auto bytes = read_asset(path)) art = PixelArt::decode(*bytes, crop);
    return entries_.emplace(std::move(key), std::move(art)).first->second;
}

std::shared_ptr<const PixelArt> progressbar_art() {
    static const std::shared_ptr<const PixelArt> art = []() -> std::shared_ptr<const PixelArt> {
        auto bytes = read_asset("ui/progressbar.png");
        if (!bytes) return nullptr;
        auto decoded = PixelArt::decode(*bytes);
        if (!decoded) return nullptr;
        return std::make_shared<const PixelArt>(std::move(*decoded));
    }();
    return art;
}

namespace {

// Sheet column of each slot; columns 4 and 5 are never read.
constexpr std::array<std::uint32_t, 7> SLOT_COLUMN{0, 1, 2, 3, 6, 7, 8};
// The pixel column and row cut out of every cell of a sheet column.
constexpr std::array<std::uint32_t, 9> DROP_X{8, 8, 7, 11, 0, 0, 8, 13, 13};
constexpr std::array<std::uint32_t, 9> DROP_Y{8, 8, 7, 8, 0, 0, 8, 13, 13};
// Slot shown for each glyph; 4 and 5 show column 0's art.
constexpr std::array<std::size_t, 9> GLYPH_SLOT{0, 1, 2, 3, 0, 0, 4, 5, 6};

constexpr std::uint32_t CELL = 14;

}  // namespace

void drop_line(PixelArt& cell, std::uint32_t dx, std::uint32_t dy) {
    std::vector<ArtPixel> kept;
    kept.reserve(cell.pixels.size());
    for (ArtPixel p : cell.pixels) {
        if (p.x == dx || p.y == dy) continue;
        if (p.x > dx) --p.x;
        if (p.y > dy) --p.y;
        kept.push_back(p);
    }
    cell.pixels = std::move(kept);
    // The size shrinks by the line only where the line lay inside it, so that the art still
    // holds every pixel it keeps: a sheet cell of 14 becomes 13.
    if (dx < cell.width) --cell.width;
    if (dy < cell.height) --cell.height;
}

void tint_title_glyph(PixelArt& cell) {
    if (cell.pixels.empty()) return;
    Rgba base{62, 62, 62, 255};
    for (const ArtPixel& p : cell.pixels) {
        if (p.x == 1 && p.y == 1) {
            base = p.colour;
            break;
        }
    }
    // Signed: a base red above 223 would wrap in unsigned arithmetic.
    const int span = std::max(223 - int(base[0]), 1);
    for (ArtPixel& p : cell.pixels) {
        const int top = std::max({int(p.colour[0]), int(p.colour[1]), int(p.colour[2])});
        if (top < 128) continue;
        const double t = std::clamp(double(top - int(base[0])) / double(span), 0.0, 1.0);
        p.colour[0] = round_channel(t * (140 - int(base[0])) + base[0]);
        p.colour[1] = round_channel(t * (140 - int(base[1])) + base[1]);
        p.colour[2] = round_channel(t * (144 - int(base[2])) + base[2]);
    }
}

TitleButtonArt TitleButtonArt::decode(std::span<const std::uint8_t> sheet) {
    TitleButtonArt art;
    // The sheet is decoded once and its cells cut out of it.
    auto image = vlk_graphics::decode_picture(sheet, {}, {}, {vlk_graphics::MAX_IMAGE_SIDE, ART_SOURCE_PIXELS});
    if (!image) return art;
    for (std::size_t slot = 0; slot < SLOT_COLUMN.size(); ++slot) {
        const std::uint32_t column = SLOT_COLUMN[slot];
        for (std::uint32_t f = 0; f < 3; ++f) {
            auto pixels = cut(*image, ArtCrop{CELL * column, CELL * f, CELL, CELL});
            if (!pixels) continue;
            PixelArt cell = from_pixels(*pixels);
            drop_line(cell, DROP_X[column], DROP_Y[column]);
            tint_title_glyph(cell);
            art.cells[slot][f] = std::move(cell);
        }
    }
    return art;
}

const PixelArt* TitleButtonArt::frame(TitleGlyph glyph, std::size_t frame_index) const {
    const std::size_t slot = glyph < GLYPH_SLOT.size() ? GLYPH_SLOT[glyph] : 0;
    if (frame_index >= 3 || !cells[slot][frame_index]) return nullptr;
    return &*cells[slot][frame_index];
}

std::shared_ptr<const TitleButtonArt> shared_art() {
    static const std::shared_ptr<const TitleButtonArt> art = []() -> std::shared_ptr<const TitleButtonArt> {
        auto bytes = read_asset("ui/miniwindow_buttons.png");
        if (!bytes) return nullptr;
        return std::make_shared<const TitleButtonArt>(TitleButtonArt::decode(*bytes));
    }();
    return art;
}

}  // namespace vlk_ui
