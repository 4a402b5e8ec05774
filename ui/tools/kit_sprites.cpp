// Draws the design kit's item sprites: 32 x 32 pixel art with a dark outline, written as
// PNG files into the folder given as the one argument. The committed files under
// docs/design/client-draft/kit/sprites are this program's output.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vlk_platform/png.hpp"

namespace {

using Px = std::array<std::uint8_t, 4>;
// Side of every sprite and of the PNG files. The drawing functions place their shapes by fixed
// coordinates on this grid, so a new size means redrawing them.
constexpr int N = 32;
constexpr Px OUTLINE{34, 24, 30, 255};

// Pixels are stored row by row and start with alpha 0, which is what marks a pixel as empty.
struct Sprite {
    std::array<Px, N * N> px{};

    // Does no bounds check: x and y must be 0 to 31, and an x of 32 would land in the next row.
    Px& at(int x, int y) { return px[std::size_t(y * N + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < N && y < N; }
    // Positions off the grid count as empty, so outline can ask for neighbours of border pixels.
    bool filled(int x, int y) const { return inside(x, y) && px[std::size_t(y * N + x)][3] != 0; }

    // Every pixel where the shape holds gets the colour the paint function picks.
    void shape(const std::function<bool(float, float)>& in, const std::function<Px(float, float)>& paint) {
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                // Shapes are tested at pixel centres, so pixel 0 is seen as 0.5. Later shapes
                // overwrite earlier ones where they overlap.
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                if (in(fx, fy)) at(x, y) = paint(fx, fy);
            }
        }
    }
    // A one-pixel dark edge around everything drawn so far.
    void outline() {
        // Neighbours are read from the copy, because edge pixels set in this pass would otherwise
        // count as drawn and spread the outline to the right and down.
        Sprite copy = *this;
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                if (copy.filled(x, y)) continue;
                if (copy.filled(x - 1, y) || copy.filled(x + 1, y) || copy.filled(x, y - 1) || copy.filled(x, y + 1)) {
                    at(x, y) = OUTLINE;
                }
            }
        }
    }
};

Px shade(Px base, float light) {
    // Clamping comes before the cast, which drops the fraction: gold at 1.25 goes from 232, 178,
    // 48 to 255, 222, 60.
    auto ch = [&](std::uint8_t c) { return std::uint8_t(std::clamp(float(c) * light, 0.0f, 255.0f)); };
    return {ch(base[0]), ch(base[1]), ch(base[2]), 255};
}

// Light from the top left in four steps, as pixel art shades.
float bands(float t) { return t < 0.25f ? 1.25f : t < 0.55f ? 1.0f : t < 0.8f ? 0.8f : 0.62f; }

void coin(Sprite& s, float cx, float cy, float r) {
    const Px gold{232, 178, 48, 255};
    s.shape([&](float x, float y) { return std::hypot(x - cx, y - cy) <= r; },
            [&](float x, float y) {
                const float d = std::hypot(x - cx, y - cy);
                if (d > r - 1.5f) return shade(gold, 0.7f);  // rim
                // Position along the diagonal, 0.5 at the centre. For the coin of radius 10 at 16,
                // 16, pixel 10, 10 gives -11 / 20 + 0.5 = -0.05, the brightest band. Values below
                // 0 or above 1 are fine, as the outer bands are open-ended.
                const float t = ((x - cx) + (y - cy)) / (2 * r) + 0.5f;
                return shade(gold, bands(t));
            });
    // The stamped mark: a small cross.
    const int ix = int(cx), iy = int(cy);
    // These writes bypass shape, so the coin's centre must stay at least 2 pixels inside the grid.
    for (int d = -2; d <= 2; ++d) {
        s.at(ix + d, iy) = shade(gold, 0.62f);
        s.at(ix, iy + d) = shade(gold, 0.62f);
    }
}

Sprite gold_coin() {
    Sprite s;
    coin(s, 16, 16, 10);
    s.outline();
    return s;
}

Sprite coin_stack() {
    Sprite s;
    coin(s, 12, 19, 8);
    // Drawn second, so this coin covers part of the first. The single outline afterwards runs
    // round both and leaves no dark line where they overlap.
    coin(s, 20, 13, 8);
    s.outline();
    return s;
}

Sprite sword() {
    Sprite s;
    const Px steel{196, 206, 218, 255}, grip{120, 72, 40, 255}, guard{200, 160, 60, 255};
    // Blade along the diagonal from the top right to the guard.
    s.shape([](float x, float y) { return std::abs((x + y) - 34.0f) <= 1.6f * 1.0f + 0.9f && x > 12 && x < 28 && y > 5; },
            [&](float x, float y) { return shade(steel, x - y > 0 ? 1.15f : 0.85f); });
    // Lies across the blade and meets it at 12, 22, where the blade starts. It is drawn over the
    // blade, and the grip then covers the part of it at x up to 12.
    s.shape([](float x, float y) { return std::abs(x - y + 10) <= 1.2f && x + y > 29 && x + y < 39; },
            [&](float, float) { return guard; });
    s.shape([](float x, float y) { return std::abs((x + y) - 34.0f) <= 1.2f && x > 5 && x <= 12; },
            [&](float, float) { return grip; });
    // Touches the grip's last pixel at 5, 28, and is set before the outline so that it gets an
    // edge too.
    s.at(4, 28) = guard;  // the pommel
    s.outline();
    return s;
}

Sprite gem() {
    Sprite s;
    const Px blue{70, 130, 230, 255};
    // Weighting the height by 1.2 makes the diamond wider than tall: 11 to each side, but only
    // about 9.2 up and down.
    s.shape([](float x, float y) { return std::abs(x - 16) + std::abs(y - 17) * 1.2f <= 11; },
            [&](float x, float y) {
                if (y < 12) return shade(blue, x < 16 ? 1.35f : 1.1f);
                return shade(blue, x < 16 ? 0.95f : 0.7f);
            });
    s.at(12, 11) = {235, 245, 255, 255};
    s.at(13, 10) = {235, 245, 255, 255};
    s.outline();
    return s;
}

// A little adventurer seen from the front.
Sprite outfit() {
    Sprite s;
    const Px skin{236, 188, 150, 255}, tunic{60, 140, 80, 255}, hair{110, 70, 40, 255}, boots{70, 50, 40, 255};
    s.shape([](float x, float y) { return std::hypot(x - 16, y - 9) <= 5; },
            [&](float, float y) { return y < 7 ? hair : skin; });
    // The top two rows are 10 pixels wide and the rest 12, which rounds off the shoulders.
    s.shape([](float x, float y) { return y >= 14 && y < 24 && std::abs(x - 16) <= 6 - (y < 16 ? 1 : 0); },
            [&](float x, float) { return shade(tunic, x < 16 ? 1.15f : 0.85f); });
    // The legs fill columns 11 to 14 and 17 to 20. Columns 15 and 16 between them each border a
    // leg, so the outline turns that gap dark.
    s.shape([](float x, float y) { return y >= 24 && y < 29 && (std::abs(x - 13) <= 1.5f || std::abs(x - 19) <= 1.5f); },
            [&](float, float y) { return y >= 27 ? boots : shade(tunic, 0.6f); });
    s.at(14, 9) = OUTLINE;
    s.at(18, 9) = OUTLINE;
    s.outline();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit_sprites FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // With an error code this call does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, ec);
    const std::vector<std::pair<std::string, Sprite>> sprites{
        {"item-3031.png", gold_coin()}, {"item-3031-c2.png", coin_stack()}, {"item-2400.png", sword()},
        {"item-2160.png", gem()},       {"outfit-128.png", outfit()},
    };
    for (const auto& [name, sprite] : sprites) {
        std::vector<std::uint8_t> rgba;
        // Flattens the pixels to 32 * 32 * 4 = 4096 bytes in the same row order, matching the
        // sizes passed to write_png.
        for (const Px& p : sprite.px) rgba.insert(rgba.end(), p.begin(), p.end());
        auto written = vlk_platform::write_png(folder / name, rgba, N, N, 4);
        if (!written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            // Stops at the first failure; files written before it stay in the folder. Wrong usage
            // returns 2 instead.
            return 1;
        }
    }
    return 0;
}
