// A small scene through the renderer, off screen, saved as PNG files: a background picture,
// a tile world composed at 32 pixels a tile and enlarged by each HD filter, lit by two
// lamps, and the HUD laid out for the frame with panels, bars and texts in its bands. Every
// picture in it is drawn by the code below.
//
//   vlk_graphics_renderer_scene [output folder]     (default: renderer-scene)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vlk_graphics/capture.hpp"
#include "vlk_graphics/hud_strips.hpp"
#include "vlk_graphics/lighting.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace {

using namespace vlk_graphics;
namespace fs = std::filesystem;

constexpr std::uint32_t W = 1280, H = 720;
constexpr float TILE = 64;  // screen pixels a tile: the HD filters enlarge the 32-pixel map by 2

enum Sprite : std::uint64_t { Grass = 1, Water, Path, Tree, Hero, Lamp };

struct Rgba {
    std::uint8_t r, g, b, a;
};

// A 32 x 32 cell painted pixel by pixel.
template <class F>
std::vector<std::uint8_t> cell(F paint) {
    std::vector<std::uint8_t> px(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Rgba c = paint(x, y);
            std::uint8_t* p = &px[(y * 32 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    return px;
}

// A cheap repeatable speckle.
int noise(int x, int y) { return int(((unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u)) & 15u); }

std::vector<std::uint8_t> sprite_pixels(Sprite s) {
    switch (s) {
        case Grass: return cell([](int x, int y) { return Rgba{std::uint8_t(52 + noise(x, y)), std::uint8_t(128 + 2 * noise(y, x)), 44, 255}; });
        case Water:
            return cell([](int x, int y) {
                const bool crest = (y + int(3 * std::sin(x / 3.0))) % 8 == 0;
                return crest ? Rgba{150, 200, 240, 255} : Rgba{40, 90, std::uint8_t(170 + noise(x, y)), 255};
            });
        case Path: return cell([](int x, int y) { return Rgba{std::uint8_t(150 + noise(x, y)), std::uint8_t(130 + noise(x, y)), 96, 255}; });
        case Tree:
            return cell([](int x, int y) {
                const int dx = x - 16, dy = y - 12;
                if (dx * dx + dy * dy < 121) return Rgba{30, std::uint8_t(100 + 3 * noise(x, y)), 40, 255};
                if (x >= 14 && x < 18 && y >= 20 && y < 30) return Rgba{100, 64, 30, 255};
                return Rgba{0, 0, 0, 0};
            });
        case Hero:
            return cell([](int x, int y) {
                const int dx = x - 16, dy = y - 8;
                if (dx * dx + dy * dy < 20) return Rgba{240, 200, 160, 255};              // head
                if (y >= 13 && y < 24 && x >= 11 && x < 21) return Rgba{200, 40, 40, 255};  // tunic
                if (y >= 24 && y < 30 && (x == 13 || x == 14 || x == 18 || x == 19)) return Rgba{60, 40, 30, 255};
                return Rgba{0, 0, 0, 0};
            });
        case Lamp:
            return cell([](int x, int y) {
                if (x >= 15 && x < 17 && y >= 10) return Rgba{70, 70, 80, 255};
                const int dx = x - 16, dy = y - 8;
                if (dx * dx + dy * dy < 16) return Rgba{255, 230, 140, 255};
                return Rgba{0, 0, 0, 0};
            });
    }
    return {};
}

// The background: a dusk sky with a few stars, 640 x 360, written as a PNG and loaded back
// the way a client loads its own pictures.
fs::path paint_background(const fs::path& folder) {
    const std::uint32_t bw = 640, bh = 360;
    std::vector<std::uint8_t> px(std::size_t(bw) * bh * 4);
    for (std::uint32_t y = 0; y < bh; ++y) {
        for (std::uint32_t x = 0; x < bw; ++x) {
            const float t = float(y) / float(bh);
            std::uint8_t* p = &px[(std::size_t(y) * bw + x) * 4];
            const bool star = noise(int(x), int(y)) == 0 && noise(int(y), int(x) + 7) == 0 && t < 0.6f;
            p[0] = star ? 255 : std::uint8_t(30 + 150 * t);
            p[1] = star ? 255 : std::uint8_t(20 + 60 * t);
            p[2] = star ? 230 : std::uint8_t(70 + 40 * t);
            p[3] = 255;
        }
    }
    const fs::path path = folder / "background.png";
    auto saved = save_capture_png(path, px, bw, bh);
    if (!saved) {
        std::fprintf(stderr, "renderer_scene: %s\n", saved.error().c_str());
        std::exit(1);
    }
    return path;
}

// The tile world inside the game view: grass, a river, a path, trees, a lamp and the hero.
void place_world(Renderer& r, const Rect& view) {
    const int cols = int(std::ceil(view.w / TILE)), rows = int(std::ceil(view.h / TILE));
    for (int ty = 0; ty < rows; ++ty) {
        for (int tx = 0; tx < cols; ++tx) {
            const Rect dst{view.x + tx * TILE, view.y + ty * TILE, TILE, TILE};
            Sprite ground = Grass;
            if (tx == 9 || tx == 10 || (tx == 11 && ty > 4)) ground = Water;
            if (ty == 4 && ground == Grass) ground = Path;
            r.show_sprite(ground, dst, 1.0f);
            if (ground == Grass && (tx * 7 + ty * 3) % 5 == 0 && ty != 3) r.show_sprite(Tree, dst, 1.0f);
        }
    }
    r.show_sprite(Lamp, {view.x + 4 * TILE, view.y + 3 * TILE, TILE, TILE}, 1.0f);
    r.show_sprite(Hero, {view.x + 6 * TILE, view.y + 4 * TILE, TILE, TILE}, 1.0f);
    r.show_sprite_silhouette(Hero, {view.x + 2 * TILE, view.y + 5 * TILE, TILE, TILE}, Color::from_srgb8(90, 160, 255, 0.7f));
    r.show_aura({view.x + 5.5f * TILE, view.y + 3.5f * TILE, 2 * TILE, 2 * TILE}, Color::from_srgb8(255, 220, 120, 0.5f));

    // Dusk light with two lamps, four samples a tile.
    const std::uint32_t lw = std::uint32_t(cols), lh = std::uint32_t(rows);
    const lighting::MapLight lamps[] = {{4.5f, 3.5f, 9, 210}, {12.5f, 1.5f, 7, 180}};
    auto grid = lighting::light_view_grid(lw, lh, {90, 90, 130}, lamps, {}, {});
    r.queue_lightmap(lw * 4, lh * 4, grid, {view.x, view.y, lw * TILE, lh * TILE}, view);
}

// The HUD in its bands: panels, bars and readouts.
void queue_hud(Renderer& r, const HudLayout& hud) {
    const PanelStyle panel{Color::from_srgb8(38, 34, 48, 0.85f), Color::from_srgb8(120, 110, 150, 1.0f),
                           Color::from_srgb8(14, 12, 20, 1.0f),  Color::from_srgb8(0, 0, 0, 1.0f),
                           Color::from_srgb8(90, 80, 120, 1.0f), Color::from_srgb8(235, 225, 200, 1.0f)};
    const Color text = Color::from_srgb8(235, 235, 235, 1.0f);
    r.layer = Layer::raised();
    r.queue_fill(hud.top_bar, Color::from_srgb8(20, 18, 28, 0.9f));
    r.queue_text("Vorlix  -  renderer scene", 8, 5, 14, text);
    r.queue_text_styled("dusk", float(W) - 60, 5, 14, FontStyle::Oblique, text);
    r.draw_panel_frame(hud.left_first, panel, "Party");
    r.draw_panel_frame(hud.right_first, panel, "Inventory");
    r.draw_panel_frame(hud.chat, panel, "Chat");
    r.draw_panel_frame(hud.upper_strip, panel, "");

    // Health bars by percentage, in the left column.
    const std::pair<const char*, std::uint8_t> party[] = {{"Ayla", 97}, {"Bren", 64}, {"Cato", 35}, {"Dara", 7}};
    float y = hud.left_first.y + 26;
    for (const auto& [name, hp] : party) {
        r.queue_text_styled(name, hud.left_first.x + 8, y, 13, FontStyle::Bold, text);
        const Rect bar{hud.left_first.x + 8, y + 18, hud.left_first.w - 16, 8};
        r.queue_fill(bar, Color::from_srgb8(10, 10, 10, 1.0f));
        r.queue_fill({bar.x, bar.y, bar.w * bar_fill_fraction(hp, 100), bar.h}, health_bar_color(hp));
        y += 40;
    }
    // Inventory slots: atlas sprites in the right column.
    const Sprite items[] = {Tree, Lamp, Water, Hero, Path, Grass};
    for (int i = 0; i < 6; ++i) {
        r.show_hud_sprite(items[i], {hud.right_first.x + 12 + (i % 3) * 56.0f, hud.right_first.y + 28 + (i / 3) * 56.0f, 48, 48}, 1.0f);
    }
    // Chat lines, wrapped to the panel.
    float cy = hud.chat.y + 22;
    for (const std::string& line : r.wrap(13, "Bren: the bridge is out, we go round by the river path and meet at the lamp before nightfall.", hud.chat.w - 16)) {
        r.queue_text(line, hud.chat.x + 8, cy, 13, text);
        cy += r.text_line_height(13);
    }
    // Action bars below and left of the game view, with their tracks and buttons.
    for (std::size_t i = 0; i < 9; ++i) {
        if (!hud.bars[i]) continue;
        r.queue_fill(*hud.bars[i], Color::from_srgb8(28, 26, 36, 0.9f));
        r.queue_fill(*hud.tracks[i], Color::from_srgb8(60, 56, 76, 1.0f));
        r.queue_fill(*hud.buttons[i], Color::from_srgb8(200, 170, 90, 1.0f));
    }
    // Readouts in the overlay band, over the game view.
    r.queue_overlay_fill(hud.view_footer, Color::from_srgb8(0, 0, 0, 0.45f));
    r.queue_overlay_text(ping_label(87), hud.view_footer.x + 10, hud.view_footer.y + 12, 14, ping_color(87));
    r.queue_overlay_text(fps_label(60), hud.view_footer.x + hud.view_footer.w - 80, hud.view_footer.y + 12, 14, text);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("renderer-scene");
    std::error_code ec;
    fs::create_directories(folder, ec);
#ifdef VLK_BUILD_ASSETS_DIR
    if (!std::getenv("VLK_ASSETS_DIR")) set_assets_dir(VLK_BUILD_ASSETS_DIR);
#endif
    auto made = Renderer::new_offscreen(W, H);
    if (auto* e = std::get_if<RendererError>(&made)) {
        std::fprintf(stderr, "renderer_scene: %s\n", e->display().c_str());
        return 1;
    }
    Renderer& r = std::get<Renderer>(made);

    for (Sprite s : {Grass, Water, Path, Tree, Hero, Lamp}) r.upload_sprite(s, sprite_pixels(s));
    if (r.load_background(paint_background(folder))) r.show_background = true;

    const HudLayout hud = hud_layout_strips(W, H, 140, 1, 1, HudStrips{1, 1, 0, 19, 24});
    r.world_view = std::pair{hud.view, TILE};
    queue_hud(r, hud);

    const std::pair<HdMode, const char*> shots[] = {{HdMode::Off, "scene_plain.png"}, {HdMode::Xbr, "scene_xbr.png"}, {HdMode::Omni, "scene_omni.png"}};
    for (const auto& [mode, name] : shots) {
        r.hd_mode = mode;
        r.force_compose = true;
        // A frame consumes the lightmap: the world is queued afresh for each picture.
        r.clear_sprites();
        place_world(r, hud.view);
        const std::string path = (folder / name).string();
        if (!r.request_capture(path) || !r.drain_capture_until(std::chrono::seconds(120))) {
            std::fprintf(stderr, "renderer_scene: %s not captured\n", path.c_str());
            return 1;
        }
    }
    // The saves finish on their own threads; their outcome shows after a later frame.
    for (int i = 0; i < 12000 && !r.captures.saves.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r.render()) break;
    }
    int failed = 0;
    for (const auto& [path, state] : r.capture_states()) {
        std::printf("%s: %s\n", path.c_str(), debug_name(state));
        failed += state != CaptureState::Saved;
    }
    return failed == 0 ? 0 : 1;
}
