// Pictures through every entry point that decodes them: whatever the bytes hold, each
// refuses them or gives exactly the pixels it promises, never reading or writing outside
// its buffers and never ending the process.
#include <cstdint>
#include <optional>
#include <span>

#include "../graphics/src/codecs/plan.hpp"
#include "check.hpp"
#include "vlk_graphics/texture.hpp"
#include "vlk_ui/art.hpp"

namespace {

using vlk_graphics::Crop;

void rgba(std::span<const std::uint8_t> bytes, std::optional<Crop> crop, std::optional<std::uint32_t> side) {
    auto got = vlk_graphics::decode_png_rgba(bytes, crop, side);
    if (!got) return;
    fuzz::check(got->rgba.size() == std::size_t(got->width) * got->height * 4, "RGBA bytes do not fit the size");
    if (side) fuzz::check(got->width == *side && got->height == *side, "the side asked for was not given");
    if (crop && !side) fuzz::check(got->width == (*crop)[2] && got->height == (*crop)[3], "the crop's size was not given");
}

void cell(const std::optional<std::vector<std::uint8_t>>& got) {
    if (got) fuzz::check(got->size() == 32 * 32 * 4, "a cell is not 32 x 32");
}

void art(const std::optional<vlk_ui::PixelArt>& got) {
    if (!got) return;
    fuzz::check(got->width <= 256 && got->height <= 256, "art larger than 256");
    for (const auto& p : got->pixels) fuzz::check(p.x < got->width && p.y < got->height, "art pixel outside the art");
}

// Reads the picture's header and nothing more.
struct Header final : vlk_graphics::codecs::Rows {
    std::uint64_t pixels = 0;
    vlk_platform::Result<void> begin(std::uint32_t width, std::uint32_t height, std::uint64_t) override {
        pixels = std::uint64_t(width) * height;
        return vlk_platform::err("header only");
    }
    bool row(std::uint32_t, const std::uint8_t*) override { return false; }
};

// Larger pictures are decoded by the unit tests; here they meet only the header's reading,
// so that each run stays well inside the time limit of the sanitizer build.
constexpr std::uint64_t MOST_PIXELS = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto format = vlk_graphics::codecs::recognise(bytes)) {
        Header header;
        (void)vlk_graphics::codecs::decode(*format, vlk_graphics::codecs::memory_reader(bytes), header);
        if (header.pixels > MOST_PIXELS) return 0;
    }
    rgba(bytes, {}, {});
    rgba(bytes, Crop{1, 2, 5, 3}, {});
    rgba(bytes, {}, 45u);
    rgba(bytes, Crop{0, 1, 3, 1}, 7u);
    cell(vlk_graphics::decode_png_to_cell(bytes));
    cell(vlk_graphics::decode_png_half_to_cell(bytes, false));
    cell(vlk_graphics::decode_png_half_to_cell(bytes, true));
    art(vlk_ui::PixelArt::decode(bytes));
    art(vlk_ui::PixelArt::decode(bytes, vlk_ui::ArtCrop{14, 14, 14, 14}));
    art(vlk_ui::PixelArt::decode(bytes, {}, 32u));
    (void)vlk_ui::TitleButtonArt::decode(bytes);

    // The background's decoding and resizing, as Renderer::load_background does for a file
    // whose extension names the format.
    if (auto format = vlk_graphics::codecs::recognise(bytes)) {
        auto got = vlk_graphics::codecs::decode(*format, vlk_graphics::codecs::memory_reader(bytes),
                                                vlk_graphics::codecs::background_plan(vlk_graphics::MAX_IMAGE_SIDE));
        if (got) {
            fuzz::check(got->width <= 2048 && got->height <= 2048, "a background past 2048");
            fuzz::check(got->rgba.size() == std::size_t(got->width) * got->height * 4, "background bytes do not fit");
        }
    }
    return 0;
}
