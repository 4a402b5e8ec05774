// Whole frames per second on a 1280 x 720 window with vsync off, for 1,000, 10,000 and
// 100,000 sprites from one atlas plus 200 text labels, beside SDL2's accelerated renderer
// (its OpenGL back-end, batching on) drawing the same sprites from the same atlas pixels and
// the labels as glyph-sized quads from that atlas (SDL has no text of its own), and beside a
// minimal program of ours that draws the same quads with one vertex upload and one draw call
// a frame (the driver's ceiling). Each side runs in a child process of its own, so that no two
// GL contexts share one; the sides alternate round by round. Then the time of writing a
// 1920 x 1080 captured frame as PNG, beside libpng's own simplified writer on the same pixels.
// Run under Xvfb on Mesa llvmpipe:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/frame_bench [--rounds N] [--small]
//
// --small (what CTest runs, under Xvfb) draws 1,000 sprites for a few frames and a small
// captured frame: every side runs, and both PNG writers must give the same pixels.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>
#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compare.hpp"
#include "vlk_graphics/capture.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace {

using namespace vlk_graphics;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1280, kH = 720;
// The atlas is 256 / 32 = 8 cells wide and 8 high, which makes the 64 cells. The literal 8 in the
// cell arithmetic below is that width and has to change with it.
constexpr std::uint32_t kAtlas = 256, kCell = 32, kCells = 64;
// Nine is the length of a label such as "label 007", so the quad-drawing sides put down as many
// glyphs as the text has characters, the space included.
constexpr int kLabels = 200, kGlyphs = 9;
constexpr float kSprite = 16;

// Prints and exits without touching the folders registered for removal. The drawing sides call it
// in a child process, where the exit status of 1 tells the parent that the side failed.
[[noreturn]] void die(const std::string& what) {
    fmt::print(stderr, "frame_bench: {}\n", what);
    std::exit(1);
}

// 64 cells, each a ring of its own colour.
std::vector<std::uint8_t> atlas_pixels() {
    std::vector<std::uint8_t> px(kAtlas * kAtlas * 4);
    for (std::uint32_t y = 0; y < kAtlas; ++y) {
        for (std::uint32_t x = 0; x < kAtlas; ++x) {
            // Cells are numbered row by row: pixel (40, 70) is in column 1 of row 2, so its cell
            // is 2 * 8 + 1 = 17.
            const std::uint32_t cell = y / kCell * (kAtlas / kCell) + x / kCell;
            const int dx = int(x % kCell) - 16, dy = int(y % kCell) - 16, d2 = dx * dx + dy * dy;
            std::uint8_t* p = &px[(y * kAtlas + x) * 4];
            // The factors keep each channel within a byte for all 64 cells: cell 63 gives 252, 66
            // and 186.
            p[0] = std::uint8_t(cell * 4), p[1] = std::uint8_t(255 - cell * 3), p[2] = std::uint8_t(cell * 2 + 60);
            // Opaque where the squared distance from the cell's centre is 41 to 199, a ring with
            // radii of about 6.4 and 14.1 pixels. Everything else is transparent, so the sides
            // have to blend.
            p[3] = d2 < 200 && d2 > 40 ? 255 : 0;
        }
    }
    return px;
}

// The same scene for every side: sprite positions and cells, label positions.
struct Quad {
    float x, y, w, h;
    std::uint32_t cell;
};
// The fixed seed is what gives the separate child processes the same scene, since they share no
// memory. Positions stop at 1263 and 703, which keeps a 16-pixel sprite inside the window.
std::vector<Quad> sprites(std::uint32_t n) {
    std::vector<Quad> out;
    std::uint32_t s = 12345;
    auto next = [&] { return s = s * 1664525u + 1013904223u; };
    for (std::uint32_t i = 0; i < n; ++i) {
        // A braced list is evaluated left to right, so the three draws are x, y and cell in that
        // order. As plain function arguments their order would be open.
        out.push_back({float(next() % (kW - 16)), float(next() % (kH - 16)), kSprite, kSprite, next() % kCells});
    }
    return out;
}
std::vector<std::pair<float, float>> labels() {
    std::vector<std::pair<float, float>> out;
    // Ten columns 120 apart and twenty rows 34 apart. The last label, number 199, starts at (1090,
    // 658).
    for (int i = 0; i < kLabels; ++i) out.emplace_back(float(i % 10) * 120 + 10, float(i / 10) * 34 + 12);
    return out;
}

bool small_run = false;

// Fewer frames for heavier scenes keep a child's run short: 120 for 1,000 sprites, 60 for 10,000
// and 15 for 100,000. The sides use the same count, so their rates cover equal work.
std::uint32_t frames_for(std::uint32_t n) {
    if (small_run) return 3;
    return n >= 100000 ? 15 : n >= 10000 ? 60 : 120;
}

// ---- our renderer on a window
double run_ours(std::uint32_t n) {
    auto window = gpu::Window::create("frame bench", kW, kH, true);
    if (!window) die(window.error());
    auto made = Renderer::create(*window);
    if (auto* e = std::get_if<RendererError>(&made)) die(e->display());
    Renderer& r = std::get<Renderer>(made);
    r.set_vsync(false);
    const auto atlas = atlas_pixels();
    for (std::uint32_t c = 0; c < kCells; ++c) {
        std::vector<std::uint8_t> cell(kCell * kCell * 4);
        // The cell's top left pixel in the atlas: cell 17 starts at (32, 64). Its rows lie 256
        // pixels apart there, so they are copied one by one into a tight 32 x 32 block.
        const std::uint32_t cx = c % 8 * kCell, cy = c / 8 * kCell;
        for (std::uint32_t y = 0; y < kCell; ++y) {
            std::copy_n(&atlas[((cy + y) * kAtlas + cx) * 4], kCell * 4, &cell[y * kCell * 4]);
        }
        if (!r.upload_sprite(c, cell)) die("sprite not uploaded");
    }
    // The scene is handed over once, ahead of the clock. The timed loop below calls nothing but
    // render().
    for (const Quad& q : sprites(n)) r.show_world_sprite(q.cell, {q.x, q.y, q.w, q.h}, 1.0f);
    int i = 0;
    for (auto [x, y] : labels()) r.queue_world_text(fmt::format("label {:03}", i++), x, y, 12, Color{1, 1, 1, 1});
    // Five untimed frames take the first-use costs. render() gives something that tests true when
    // it fails.
    for (int w = 0; w < 5; ++w) {
        if (r.render()) die("frame failed");
    }
    r.device.poll(gpu::Maintain::Wait);
    const std::uint32_t frames = frames_for(n);
    const auto start = Clock::now();
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (r.render()) die("frame failed");
    }
    r.device.poll(gpu::Maintain::Wait);
    return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- SDL2's accelerated renderer
double run_sdl(std::uint32_t n) {
    // Both hints are read when the renderer is created, so they have to be set before that.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) die(SDL_GetError());
    SDL_Window* win = SDL_CreateWindow("frame bench sdl", 0, 0, kW, kH, SDL_WINDOW_OPENGL);
    if (!win) die(SDL_GetError());
    SDL_Renderer* ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!ren) die(SDL_GetError());
    SDL_RendererInfo info;
    SDL_GetRendererInfo(ren, &info);
    // The hint is only a preference and SDL may fall back to another driver, which would make the
    // figures describe something else.
    if (std::string(info.name) != "opengl") die(std::string("SDL chose ") + info.name);
    auto atlas = atlas_pixels();
    // On a little-endian machine this packed format lies in memory as R, G, B, A, the byte order
    // that atlas_pixels() writes.
    SDL_Texture* tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kAtlas, kAtlas);
    SDL_UpdateTexture(tex, nullptr, atlas.data(), kAtlas * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    const auto quads = sprites(n);
    const auto places = labels();
    auto frame = [&] {
        SDL_SetRenderDrawColor(ren, 22, 22, 28, 255);
        SDL_RenderClear(ren);
        for (const Quad& q : quads) {
            const SDL_Rect src{int(q.cell % 8 * kCell), int(q.cell / 8 * kCell), int(kCell), int(kCell)};
            const SDL_FRect dst{q.x, q.y, q.w, q.h};
            SDL_RenderCopyF(ren, tex, &src, &dst);
        }
        for (auto [x, y] : places) {
            for (int g = 0; g < kGlyphs; ++g) {
                // Glyphs are stood in for by 7 x 12 pieces of the atlas's top rows, 8 pixels
                // apart, and drawn at their own size.
                const SDL_Rect src{g * 8, 0, 7, 12};
                const SDL_FRect dst{x + g * 7.0f, y, 7, 12};
                SDL_RenderCopyF(ren, tex, &src, &dst);
            }
        }
        SDL_RenderPresent(ren);
    };
    // Reading back one pixel sends SDL's queued commands and makes the driver complete the drawing
    // before it. Called ahead of the clock's start, it keeps warm-up work out of the time. Called
    // before the stop, it brings the last frames in.
    auto finish = [&] {
        std::uint32_t px = 0;
        SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(ren, &one, SDL_PIXELFORMAT_ABGR8888, &px, 4);
    };
    for (int w = 0; w < 5; ++w) frame();
    finish();
    const std::uint32_t frames = frames_for(n);
    const auto start = Clock::now();
    for (std::uint32_t f = 0; f < frames; ++f) frame();
    finish();
    const double fps = frames / std::chrono::duration<double>(Clock::now() - start).count();
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return fps;
}

// ---- the ceiling: one vertex upload and one draw call a frame
GLuint compile(GLenum kind, const char* src) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) die("shader did not compile");
    return s;
}

double run_ceiling(std::uint32_t n) {
    if (!glfwInit()) die("no GLFW");
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* win = glfwCreateWindow(kW, kH, "frame bench ceiling", nullptr, nullptr);
    if (!win) die("no window");
    glfwMakeContextCurrent(win);
    // The swap interval belongs to the current context, so this has to follow
    // glfwMakeContextCurrent().
    glfwSwapInterval(0);
    // Maps window pixels to clip space with half the window size, 640 and 360, and turns y over:
    // (0, 0) goes to (-1, 1) and (1280, 720) to (1, -1). The numbers are kW and kH written out, so
    // they have to change together.
    const char* vs = "#version 330 core\nlayout(location=0) in vec2 p; layout(location=1) in vec2 t; out vec2 uv;\n"
                     "void main() { uv = t; gl_Position = vec4(p.x / 640.0 - 1.0, 1.0 - p.y / 360.0, 0, 1); }\n";
    const char* fs = "#version 330 core\nin vec2 uv; uniform sampler2D a; out vec4 c;\n"
                     "void main() { c = texture(a, uv); }\n";
    GLuint prog = glCreateProgram();
    glAttachShader(prog, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(prog, compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(prog);
    glUseProgram(prog);
    auto atlas = atlas_pixels();
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kAtlas, kAtlas, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    // Only level 0 is uploaded, while the default minifying filter wants mipmaps. Without this
    // setting the texture would be incomplete and would not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    std::vector<float> v;
    // Adds two triangles as six vertices of four floats each (x, y, u, v), so a quad is 24 floats.
    auto quad = [&](float x, float y, float w, float h, float u0, float v0, float u1, float v1) {
        const float q[] = {x, y, u0, v0, x + w, y, u1, v0, x, y + h, u0, v1,
                           x + w, y, u1, v0, x + w, y + h, u1, v1, x, y + h, u0, v1};
        v.insert(v.end(), std::begin(q), std::end(q));
    };
    for (const Quad& q : sprites(n)) {
        // Texture coordinates are fractions of the atlas: cell 17 starts at u = 32 / 256 = 0.125
        // and t = 64 / 256 = 0.25, and a cell spans 0.125.
        const float u = float(q.cell % 8 * kCell) / kAtlas, t = float(q.cell / 8 * kCell) / kAtlas, s = float(kCell) / kAtlas;
        quad(q.x, q.y, q.w, q.h, u, t, u + s, t + s);
    }
    for (auto [x, y] : labels()) {
        for (int g = 0; g < kGlyphs; ++g) quad(x + g * 7.0f, y, 7, 12, g * 8.0f / kAtlas, 0, (g * 8 + 7.0f) / kAtlas, 12.0f / kAtlas);
    }
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    // A core profile keeps the attribute layout in a vertex array object, so one has to be bound
    // before the pointers are set.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    // A vertex is 16 bytes, with the position at 0 and the texture coordinates at 8. The layout
    // has to match the order in which quad() adds its floats.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_FRAMEBUFFER_SRGB);
    auto frame = [&] {
        // These are linear values: 0.008 is about 22 / 255 in sRGB, close to the background
        // run_sdl() clears to.
        glClearColor(0.008f, 0.008f, 0.011f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The whole scene is sent again each frame. For 1,000 sprites and 1,800 glyphs that is
        // 2,800 quads, 67,200 floats or 268,800 bytes, drawn as 16,800 vertices.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * 4), v.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(v.size() / 4));
        glfwSwapBuffers(win);
    };
    for (int w = 0; w < 5; ++w) frame();
    // Waits until the warm-up frames are done, as finish() does in run_sdl(). The second call puts
    // the completion of the last frames inside the measured time.
    glFinish();
    const std::uint32_t frames = frames_for(n);
    const auto start = Clock::now();
    for (std::uint32_t f = 0; f < frames; ++f) frame();
    glFinish();
    const double fps = frames / std::chrono::duration<double>(Clock::now() - start).count();
    glfwDestroyWindow(win);
    glfwTerminate();
    return fps;
}

// ---- PNG writing of a captured 1920 x 1080 frame
std::vector<std::uint8_t> captured_frame(std::uint32_t w, std::uint32_t h) {
    auto made = Renderer::new_offscreen(w, h);
    if (auto* e = std::get_if<RendererError>(&made)) die(e->display());
    Renderer& r = std::get<Renderer>(made);
    const auto atlas = atlas_pixels();
    std::vector<std::uint8_t> cell(kCell * kCell * 4);
    // Copies cell 1 alone: its pixels start 32 to the right in the atlas's top rows.
    for (std::uint32_t y = 0; y < kCell; ++y) std::copy_n(&atlas[(y * kAtlas + 32) * 4], kCell * 4, &cell[y * kCell * 4]);
    r.upload_sprite(1, cell);
    std::uint32_t s = 7;
    for (int i = 0; i < 3000; ++i) {
        s = s * 1664525u + 1013904223u;
        // Both coordinates come from one draw, x from the whole number and y from its upper bits.
        // The ranges suit 1920 x 1080, so in the small frame many sprites lie outside the picture.
        r.show_world_sprite(1, {float(s % 1900), float((s >> 11) % 1060), 24, 24}, 1.0f);
    }
    for (int i = 0; i < 400; ++i) r.queue_world_text(fmt::format("label {:03}", i), float(i % 16) * 120, float(i / 16) * 42, 14, Color{1, 1, 1, 1});
    if (r.render()) die("frame failed");
    auto rgba = r.offscreen_rgba();
    if (!rgba) die("no read-back");
    return *rgba;
}

bool libpng_simplified(const std::string& path, const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                       std::uint32_t h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    // The first 0 keeps the samples from being converted to 8 bits, which they already are. The
    // second is the row stride, where 0 means rows without padding.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

struct Figures {
    double min, median, max;
};
// Expects at least one value. With an even count it takes the upper of the middle two: {10, 20,
// 30, 40} gives 30.
Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Starts this same program with a side's name and a sprite count and reads the frame rate it
// prints. A missing number, a rate of zero or a bad exit status ends the whole benchmark, so no
// failed run gets into the figures.
double child(const std::string& self, const std::string& side, std::uint32_t n) {
    const std::string cmd = fmt::format("{} {} {}{}", vorlix_bench::shell_quote(self), side, n, small_run ? " --small" : "");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) die("cannot start " + cmd);
    double fps = 0;
    if (std::fscanf(p, "%lf", &fps) != 1) fps = 0;
    if (pclose(p) != 0 || fps <= 0) die(cmd + " failed");
    return fps;
}

// The pixels of a PNG file, for the check that both writers agree.
std::vector<std::uint8_t> png_pixels(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) die("cannot read " + path.string());
    // Reading the header fills in the file's own format. Setting RGBA after it and before the size
    // is computed makes both files decode to the same layout, with a buffer that fits.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) die("cannot decode " + path.string());
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the argc test, because it takes --small out of argv. A small child run
    // then also has exactly three arguments left.
    const vorlix_bench::Options opts = vorlix_bench::options(argc, argv);
    if (const char* v = std::getenv("VLK_ASSETS_DIR"); !v || !*v) set_assets_dir(VLK_BUILD_ASSETS_DIR);
    small_run = opts.small;
    if (argc == 3) {
        const std::string side = argv[1];
        const auto n = std::uint32_t(std::strtoul(argv[2], nullptr, 10));
        // Any name other than ours or sdl runs the ceiling.
        const double fps = side == "ours" ? run_ours(n) : side == "sdl" ? run_sdl(n) : run_ceiling(n);
        // The parent reads the first thing on standard output as the rate, so nothing else may be
        // printed there earlier in a child.
        std::printf("%f\n", fps);
        return 0;
    }
    // At least one round even for --rounds 0, since figures() needs a value and the size check at
    // the end needs both PNG files.
    const int rounds = small_run ? 1 : std::max(1, opts.rounds);
    // Resolved here and not passed on as it is: in the shell that popen() starts, /proc/self/exe
    // would name the shell.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const char* sides[] = {"ours", "sdl", "ceiling"};
    fmt::print("whole frames per second, {} x {}, vsync off, 200 labels; {} rounds, sides alternating\n", kW, kH, rounds);
    const std::vector<std::uint32_t> counts = small_run ? std::vector<std::uint32_t>{1000} : std::vector<std::uint32_t>{1000, 10000, 100000};
    for (std::uint32_t n : counts) {
        std::vector<double> fps[3];
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < 3; ++k) {
                // Rotates the starting side: round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round
                // 2 runs 2, 0, 1. Over three rounds each side takes each turn once.
                const int side = (k + round) % 3;
                fps[side].push_back(child(self, sides[side], n));
            }
        }
        const Figures o = figures(fps[0]), s = figures(fps[1]), c = figures(fps[2]);
        fmt::print("{:>7} sprites  renderer {:7.1f} / {:7.1f} / {:7.1f}  SDL2 {:7.1f} / {:7.1f} / {:7.1f}  "
                   "ceiling {:7.1f} / {:7.1f} / {:7.1f}  (min / median / max)\n",
                   n, o.min, o.median, o.max, s.min, s.median, s.max, c.min, c.median, c.max);
        // These are ratios of median frame rates, so above 1 the renderer is faster. The time
        // ratio that race() prints reads the other way round.
        fmt::print("{:>7} sprites  renderer / SDL2 = {:.2f} (aim 1.5 from 10,000)   renderer / ceiling = {:.2f} (aim 0.7)\n",
                   n, o.median / s.median, o.median / c.median);
    }

    const std::uint32_t cw = small_run ? 320 : 1920, ch = small_run ? 180 : 1080;
    const auto rgba = captured_frame(cw, ch);
    const auto dir = vorlix_bench::scratch() / fmt::format("frame_bench_{}", getpid());
    std::filesystem::create_directories(dir);
    vorlix_bench::remove_on_failure(dir);
    const vorlix_bench::Side ours{"save_capture_png", {}, [&]() -> std::string {
                                      auto saved = save_capture_png(dir / "ours.png", rgba, cw, ch);
                                      return saved ? std::string() : saved.error();
                                  }};
    const vorlix_bench::Side peer{"libpng png_image_write_to_file", {}, [&]() -> std::string {
                                      return libpng_simplified((dir / "peer.png").string(), rgba, cw, ch) ? std::string()
                                                                                                          : "not written";
                                  }};
    // The byte count is that of the raw pixels, so the MB/s figures tell how fast pixels are taken
    // in, whatever the size of the files written.
    vorlix_bench::race(fmt::format("a captured {} x {} frame to PNG", cw, ch), ours, peer, rounds, rgba.size());
    fmt::print("  file sizes: ours {} bytes, libpng's {} bytes\n", std::filesystem::file_size(dir / "ours.png"),
               std::filesystem::file_size(dir / "peer.png"));
    // Compares decoded pixels and not file bytes, as two encoders may pack the same picture
    // differently.
    if (png_pixels(dir / "ours.png") != png_pixels(dir / "peer.png")) vorlix_bench::fail("the two PNG files differ");
    std::filesystem::remove_all(dir);
    return 0;
}
