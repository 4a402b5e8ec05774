#pragma once
// The toolkit's pictures: small pixel art kept as the list of its visible pixels and
// painted as one fill per horizontal run of equal colour, so it scales with the UI's
// logical units and fades like any other fill. Never uploaded as a texture.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vlk_ui {

using Rgba = std::array<std::uint8_t, 4>;

struct ArtPixel {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    Rgba colour{};

    friend bool operator==(const ArtPixel&, const ArtPixel&) = default;
};

// A horizontal stretch of equal colour in one row.
struct ArtRun {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint16_t length = 0;
    Rgba colour{};

    friend bool operator==(const ArtRun&, const ArtRun&) = default;
};

// x, y, width, height in pixels of the source image.
struct ArtCrop {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;

    friend bool operator==(const ArtCrop&, const ArtCrop&) = default;
};

struct PixelArt {
    // Every pixel whose alpha is not 0, rows top to bottom, left to right within a row.
    std::vector<ArtPixel> pixels;
    std::uint32_t width = 0;   // at most 256
    std::uint32_t height = 0;  // at most 256

    // Any image the decoder knows, optionally cropped (inside the image) and resized to a
    // square; none when it does not decode or a side exceeds 256.
    static std::optional<PixelArt> decode(std::span<const std::uint8_t> bytes, std::optional<ArtCrop> crop = {},
                                          std::optional<std::uint32_t> side = {});

    // The run that covers the pixel, if any.
    std::optional<ArtRun> run_at(std::uint8_t x, std::uint8_t y) const;
};

// Calls fn with each run of the art in order, found on the fly from the pixel list.
template <class Fn>
void for_each_run(const PixelArt& art, Fn&& fn) {
    const auto& px = art.pixels;
    for (std::size_t i = 0; i < px.size();) {
        std::size_t j = i + 1;
        while (j < px.size() && px[j].y == px[i].y && px[j].colour == px[i].colour && px[j].x == px[j - 1].x + 1) ++j;
        fn(ArtRun{px[i].x, px[i].y, static_cast<std::uint16_t>(j - i), px[i].colour});
        i = j;
    }
}

std::vector<ArtRun> runs(const PixelArt& art);
// The runs whose row is from first_row up to but not including end_row.
std::vector<ArtRun> fills_rows(const PixelArt& art, std::uint32_t first_row, std::uint32_t end_row);

// A cache owned by its user: an asset path with an optional crop to its art, a failed load
// remembered as none. Entries are never removed or refreshed.
class ArtSet {
public:
    static ArtSet create() { return ArtSet(); }

    // The cached entry, or the asset file read and decoded (without resize) and stored.
    const std::optional<PixelArt>& get(const std::string& path, std::optional<ArtCrop> crop = {});

    std::size_t size() const { return entries_.size(); }

private:
    struct Key {
        std::string path;
        std::optional<ArtCrop> crop;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    std::unordered_map<Key, std::optional<PixelArt>, KeyHash> entries_;
};

// "ui/progressbar.png", loaded on the first call in the process and never again, also
// after a failure.
std::shared_ptr<const PixelArt> progressbar_art();

// The glyph of a title-bar button, 0 to 8.
using TitleGlyph = std::uint8_t;

// Title-bar button glyphs cut from one sheet of 14 x 14 cells, 9 columns by 3 rows (the
// frames), each cell trimmed to 13 x 13 and recoloured.
struct TitleButtonArt {
    // Seven slots of three frames; a cell that failed to decode is empty.
    std::array<std::array<std::optional<PixelArt>, 3>, 7> cells;

    static TitleButtonArt decode(std::span<const std::uint8_t> sheet);
    // The art of a glyph and frame (0 to 2), or none.
    const PixelArt* frame(TitleGlyph glyph, std::size_t frame_index) const;
};

// Removes pixel column dx and pixel row dy from a 14 x 14 cell and closes the gap.
void drop_line(PixelArt& cell, std::uint32_t dx, std::uint32_t dy);
// Puts the cell's bright pixels on a ramp from its own base colour to (140, 140, 144).
void tint_title_glyph(PixelArt& cell);

// "ui/miniwindow_buttons.png", loaded on the first call in the process and never again.
std::shared_ptr<const TitleButtonArt> shared_art();

}  // namespace vlk_ui
