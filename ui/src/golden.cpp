/*
 * Compares rendered RGBA pixels with stored golden PNGs and, on a mismatch, writes the render and
 * a difference picture for inspection. check and check_with throw CheckFailed, while check_at
 * takes its folders and bless mode as arguments and returns its outcome, so it does not depend on
 * the environment. In bless mode the render replaces the golden and nothing is compared.
 * KitSprites is separate from this: it paints sprites from PNG files as filled cells.
 */
#include "vlk_ui/golden.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "vlk_graphics/texture.hpp"
#include "vlk_platform/env.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/png.hpp"

namespace vlk_ui::golden {
namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Result;

namespace {

constexpr const char* BLESS_VAR = "VORLIX_BLESS_GOLDENS";

// Alpha counts like the colour channels, and a channel off by exactly the tolerance still matches.
bool differs(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t tolerance) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(int(a[c]) - int(b[c])) > int(tolerance)) return true;
    }
    return false;
}

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The golden file decoded into RGBA, or the file system's or the decoder's text.
Result<Image> read_image(const fs::path& path) {
    auto bytes = vlk_platform::read_file(path);
    if (!bytes) return std::move(bytes).take_error();
    auto decoded = vlk_graphics::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!decoded) return std::move(decoded).take_error();
    return Image{decoded->width, decoded->height, std::move(decoded->rgba)};
}

}  // namespace

fs::path repo_root() { return fs::path(VORLIX_SOURCE_DIR); }

Dirs Dirs::repo() { return {repo_root() / "goldens" / "ui", repo_root() / "artifacts" / "ui"}; }

// CI wins over the bless variable, so a caller that asks only this compares there and never
// overwrites goldens.
bool blessing() { return vlk_platform::env_set(BLESS_VAR) && !vlk_platform::env_set("CI"); }

void check(std::string_view name, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    check_with(name, rgba, width, height, ALLOWED_FRACTION, CHANNEL_TOLERANCE);
}

void check_with(std::string_view name, std::span<const std::uint8_t> rgba, std::uint32_t width,
                std::uint32_t height, float allowed_fraction, std::uint8_t tolerance) {
    // A variable leaked into CI must not turn every check into a pass.
    if (vlk_platform::env_set(BLESS_VAR) && vlk_platform::env_set("CI")) {
        throw CheckFailed(fmt::format("{}: {} is refused under CI; bless goldens on a workstation", name, BLESS_VAR));
    }
    const bool bless = blessing();
    auto result = check_at(Dirs::repo(), name, rgba, width, height, allowed_fraction, tolerance, bless);
    if (!result) throw CheckFailed(result.error());
    if (*result) {
        const std::string line = fmt::format("BLESSED goldens/ui/{}.png\n", name);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

// True means the golden was written, false that the render matched, and an error carries the
// mismatch or the file failure. A caller must therefore not read false as a failed check.
Result<bool> check_at(const Dirs& dirs, std::string_view name, std::span<const std::uint8_t> rgba,
                      std::uint32_t width, std::uint32_t height, float allowed_fraction, std::uint8_t tolerance,
                      bool bless) {
    const fs::path golden_path = dirs.goldens / fmt::format("{}.png", name);
    if (bless) {
        auto written = write_png(golden_path, rgba, width, height);
        if (!written) return std::move(written).take_error();
        return true;
    }
    // A golden that cannot be read is an error even on a first run; it is not created unless
    // blessing was asked for.
    auto golden = read_image(golden_path);
    if (!golden) {
        return err(fmt::format(
            "{}: {} \u2014 render it, compare it with the gallery, and bless it on the CI workstation with {}=1",
            golden_path.string(), golden.error(), BLESS_VAR));
    }
    const bool same_size = golden->width == width && golden->height == height;
    // With unequal sizes no pixels are compared, so the report counts the whole render as
    // different.
    Difference diff{0, 0, width, height, std::uint64_t(width) * height};
    if (same_size) {
        auto found = compare(golden->rgba, rgba, width, height, allowed_fraction, tolerance);
        if (!found) return false;
        diff = *found;
    }
    const fs::path actual = dirs.artifacts / fmt::format("{}.actual.png", name);
    const fs::path diff_path = dirs.artifacts / fmt::format("{}.diff.png", name);
    // The render is saved before the report is built; if saving fails, that error is returned in
    // place of the mismatch.
    if (auto written = write_png(actual, rgba, width, height); !written) return std::move(written).take_error();
    std::string size_note;
    if (same_size) {
        const auto image = diff_image(golden->rgba, rgba, width, height, tolerance);
        if (auto written = write_png(diff_path, image, width, height); !written) {
            return std::move(written).take_error();
        }
    } else {
        // No difference image fits two sizes; one left from an earlier run would mislead.
        std::error_code ignored;
        fs::remove(diff_path, ignored);
        size_note = fmt::format(" (golden is ({}, {}), render is {}x{})", golden->width, golden->height, width, height);
    }
    return err(fmt::format("{}: {} pixels differ in ({}, {}, {}, {}){} \u2014 see {}", name, diff.pixels, diff.x, diff.y,
                           diff.width, diff.height, size_note, actual.string()));
}

// None means the render is within the allowance; otherwise the result is the bounding box and
// count of the differing pixels. Both buffers must hold exactly width * height * 4 bytes, or it
// throws.
std::optional<Difference> compare(std::span<const std::uint8_t> golden, std::span<const std::uint8_t> render,
                                  std::uint32_t width, std::uint32_t height, float allowed_fraction,
                                  std::uint8_t tolerance) {
    const std::uint64_t count = std::uint64_t(width) * height;
    if (golden.size() != count * 4) throw CheckFailed("expected size");
    if (render.size() != golden.size()) throw CheckFailed("actual size");
    std::uint64_t pixels = 0;
    // The minima start past the last pixel and the maxima at 0, so the first differing pixel sets
    // all four.
    std::uint32_t min_x = width, min_y = height, max_x = 0, max_y = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!differs(&golden[i * 4], &render[i * 4], tolerance)) continue;
        ++pixels;
        const auto x = std::uint32_t(i % width), y = std::uint32_t(i / width);
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    // An allowed fraction that is no number, or below 0, allows nothing.
    const double allowed = allowed_fraction > 0.0f ? double(allowed_fraction) : 0.0;
    // The limit itself passes: a 10x10 picture with 0.25 allowed accepts 25 differing pixels and
    // fails at 26. No differing pixels passes too, so the box below is computed only from real
    // coordinates.
    if (double(pixels) <= allowed * double(count)) return std::nullopt;
    return Difference{min_x, min_y, max_x - min_x + 1, max_y - min_y + 1, pixels};
}

std::vector<std::uint8_t> diff_image(std::span<const std::uint8_t> golden, std::span<const std::uint8_t> render,
                                     std::uint32_t width, std::uint32_t height, std::uint8_t tolerance) {
    // Limited to the pixels both buffers hold; output pixels beyond that stay fully transparent.
    const std::size_t count = std::min({std::size_t(width) * height, golden.size() / 4, render.size() / 4});
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4, 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* o = &out[i * 4];
        if (differs(&golden[i * 4], &render[i * 4], tolerance)) {
            o[0] = 255, o[1] = 0, o[2] = 0;
        } else {
            // Matching pixels show the golden at a third of its brightness, so the red ones stand
            // out and can still be located.
            o[0] = golden[i * 4] / 3, o[1] = golden[i * 4 + 1] / 3, o[2] = golden[i * 4 + 2] / 3;
        }
        o[3] = 255;
    }
    return out;
}

Result<void> write_png(const fs::path& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height) {
    // No PNG holds an empty picture: refused before any folder is made for it.
    if (width == 0 || height == 0) return err(fmt::format("{}: the picture is empty", path.string()));
    if (path.has_parent_path()) {
        if (auto made = vlk_platform::create_dirs(path.parent_path()); !made) {
            return err(fmt::format("{}: {}", path.parent_path().string(), made.error()));
        }
    }
    // The sides must also fit a signed int, because the encoder call below casts them.
    if (std::uint64_t(width) * height * 4 != rgba.size() || width > 0x7fffffff || height > 0x7fffffff) {
        return err(fmt::format("{}: the pixels do not match the size {}x{}", path.string(), width, height));
    }
    return vlk_platform::write_png(path, rgba, int(width), int(height), 4);
}

KitSprites::KitSprites() : folder_(repo_root() / "docs" / "design" / "client-draft" / "kit" / "sprites") {}

KitSprites::KitSprites(fs::path folder) : folder_(std::move(folder)) {}

std::vector<std::string> KitSprites::candidates(ItemSprite sprite) {
    if (sprite.id > 999) {
        return {fmt::format("item-{}-c{}.png", sprite.id, sprite.variant), fmt::format("item-{}.png", sprite.id)};
    }
    return {fmt::format("outfit-{}.png", sprite.id)};
}

// Takes the first candidate that both reads and decodes, and draws nothing when none does or the
// art has no visible pixels.
void KitSprites::item(Renderer& renderer, ItemSprite sprite, const Rect& physical) {
    std::optional<PixelArt> art;
    for (const auto& name : candidates(sprite)) {
        auto bytes = vlk_platform::read_file(folder_ / name);
        if (!bytes) continue;
        art = PixelArt::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (art) break;
    }
    if (!art || art->pixels.empty() || art->width == 0) return;
    // The scale comes from the width alone, so art that is not square keeps its proportions and
    // may not match the rectangle's height.
    const float k = physical.w / float(art->width);
    // Rounding the cell side up closes gaps between floored positions: at 1.5 the cells start at
    // 0, 1, 3 and are 2 wide, so neighbours touch or overlap.
    const float side = std::ceil(k);
    for (const ArtPixel& p : art->pixels) {
        auto [r, g, b, a] = p.colour;
        float alpha = float(a) / 255.0f;
        if (sprite.greyscale) {
            // Greyscale takes precedence over dim. The grey is the weighted sum of the stored
            // channel values, and an opaque pixel ends at alpha 0.35 ^ 2.2, about 0.1.
            const float grey = std::round(0.2126f * float(r) + 0.7152f * float(g) + 0.0722f * float(b));
            r = g = b = std::uint8_t(std::clamp(grey, 0.0f, 255.0f));
            alpha = std::pow(0.35f * float(a) / 255.0f, 2.2f);
        } else if (sprite.dim) {
            alpha *= 0.8f;
        }
        const Rect cell{std::floor(float(p.x) * k + physical.x), std::floor(float(p.y) * k + physical.y), side, side};
        renderer.queue_fill(cell, vlk_graphics::Color::from_srgb8(r, g, b, alpha));
    }
}

// Draws nothing, so host areas stay as the widgets beneath left them.
void KitSprites::host(Renderer&, std::uint32_t, const Rect&) {}

}  // namespace vlk_ui::golden
