// Painter throughput: sprites from one atlas pushed, flushed, drawn and waited for, frame
// after frame, beside a minimal program of ours that draws the same quads on the same driver
// with one vertex buffer and one draw call (the driver's ceiling). The two sides alternate
// round by round; the figures are quads per second (min / median / max over the rounds), the
// renderer thread's CPU time per quad (the driver's vertex work included), the painter's own
// CPU time per quad, and the ratio of the medians.
//
//   painter_bench [rounds]

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vlk_graphics/painter.hpp"

namespace {

using namespace vlk_graphics;
namespace gpu = vlk_graphics::gpu;

constexpr std::uint32_t kTarget = 1024;
constexpr std::uint32_t kAtlasSide = 256;
// Must divide kAtlasSide exactly: 256 / 32 gives 8 columns and 8 rows, the 64 cells that
// atlas_pixels() paints and both sides sample.
constexpr std::uint32_t kCell = 32;
constexpr float kSprite = 8;

[[noreturn]] void die(const std::string& what) {
    fmt::print(stderr, "painter_bench: {}\n", what);
    std::exit(1);
}

// A 256 x 256 atlas of 64 cells, each a ring of its own colour.
std::vector<std::uint8_t> atlas_pixels() {
    std::vector<std::uint8_t> px(kAtlasSide * kAtlasSide * 4);
    for (std::uint32_t y = 0; y < kAtlasSide; ++y) {
        for (std::uint32_t x = 0; x < kAtlasSide; ++x) {
            // Cells are numbered row by row: texel (40, 70) lies in column 1 of row 2, so its cell
            // is 2 * 8 + 1 = 17.
            const std::uint32_t cell = y / kCell * (kAtlasSide / kCell) + x / kCell;
            const int dx = static_cast<int>(x % kCell) - 16, dy = static_cast<int>(y % kCell) - 16;
            const int d2 = dx * dx + dy * dy;
            std::uint8_t* p = &px[(y * kAtlasSide + x) * 4];
            // With cells 0 to 63, red ends at 252 and green at 66, so neither wraps in its byte
            // and each cell keeps its own pair.
            p[0] = static_cast<std::uint8_t>(cell * 4);
            p[1] = static_cast<std::uint8_t>(255 - cell * 3);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            // Alpha is either 255 or 0, split at 15 texels from the cell's centre, so a cell's
            // corners (offset -16, -16, squared distance 512) are fully transparent.
            p[3] = d2 < 15 * 15 ? 255 : 0;
        }
    }
    return px;
}

// Lays sprites on a grid of 128 by 128 places, 8 pixels apart: sprite 130 lands at (16, 8). After
// 16,384 sprites the grid starts again at (0, 0), so 10,000 sprites never overlap while 100,000
// cover the target about six times. The literal 8 has to stay equal to kSprite for the sprites to
// tile without gaps.
Rect sprite_dst(std::uint32_t i) {
    const std::uint32_t per_row = kTarget / 8;
    return {static_cast<float>(i % per_row * 8), static_cast<float>(i / per_row % per_row * 8), kSprite, kSprite};
}

// Counts only the calling thread: time asleep in a wait is left out, and so is any work the driver
// does on threads of its own. Only differences between two readings mean anything here.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One side of the race: draws n sprites once and waits until the GPU has finished.
struct Side {
    std::string name;
    std::function<void(std::uint32_t)> frame;
    std::vector<double> quads_per_second;
    std::vector<double> cpu_ns_per_quad;
    // The painter's own share: CPU seconds spent so far pushing quads and recording the flush.
    std::function<double()> painter_cpu;
    // One entry per timed round, as in the other two vectors, but only when painter_cpu is set;
    // for the ceiling it stays empty and must not reach min_median_max().
    std::vector<double> painter_ns_per_quad;
};

// The painter through the GPU layer.
struct Ours {
    gpu::Device device;
    gpu::Queue queue;
    std::optional<Painter> painter;
    std::optional<Atlas> atlas;
    gpu::TextureView view;
    double painter_cpu = 0;

    Ours() {
        gpu::Instance instance;
        auto adapter = instance.request_adapter();
        if (!adapter) die("no OpenGL adapter through EGL");
        // Starts from the downlevel defaults and raises just the texture side and the buffer size
        // to what the adapter offers, since the larger run needs many megabytes of vertices.
        gpu::Limits limits = gpu::Limits::downlevel_defaults();
        limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
        limits.max_buffer_size = adapter->limits().max_buffer_size;
        auto d = adapter->request_device({"bench-device", limits});
        if (!d) die(d.error());
        device = *d;
        queue = device.queue();
        // The format given here has to match that of the target texture created below, because the
        // painter's flush is recorded into a pass on that target.
        auto p = Painter::create(device, queue, gpu::TextureFormat::Rgba8UnormSrgb);
        if (!p) die(p.error());
        painter.emplace(std::move(*p));
        // The painter comes first because the texture is built against its bind group layout.
        auto tex = Texture::from_rgba(device, queue, painter->bind_group_layout, kAtlasSide, kAtlasSide, atlas_pixels());
        if (!tex) die(tex.error());
        atlas.emplace(Atlas::grid(std::move(*tex), kCell, kCell));
        auto target = device.create_texture({"bench-target",
                                             {kTarget, kTarget, 1},
                                             gpu::TextureFormat::Rgba8UnormSrgb,
                                             gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC,
                                             {}});
        if (!target) die(target.error());
        auto v = target->create_view();
        if (!v) die(v.error());
        view = *v;
    }

    void frame(std::uint32_t n) {
        Painter& p = *painter;
        // The painter's CPU window opens here and closes after the encoder has finished, so
        // submitting and waiting count towards the frame but not towards painter_cpu.
        const double cpu = thread_cpu_seconds();
        p.begin(kTarget, kTarget);
        const Color white{1, 1, 1, 1};
        for (std::uint32_t i = 0; i < n; ++i) p.draw_sprite(*atlas, i, sprite_dst(i), white);
        auto enc = device.create_command_encoder({"bench-frame"});
        {
            // The inner braces end the pass object's life before enc.finish() is called.
            auto pass = enc.begin_render_pass({"bench-frame", {view, gpu::LoadOp::Clear, {0.01, 0.01, 0.02, 1}}});
            if (auto r = p.flush(pass); !r) die(r.error());
        }
        auto cb = enc.finish();
        if (!cb) die(cb.error());
        // A running total over all frames, warm-up included; time_frames() reads it before and
        // after a round and uses the difference.
        painter_cpu += thread_cpu_seconds() - cpu;
        std::vector<gpu::CommandBuffer> list;
        list.push_back(std::move(*cb));
        if (auto s = queue.submit(std::move(list)); !s) die(s.error());
        // Waiting here puts the GPU's work inside the measured time and lets each frame start with
        // none of the previous one pending, as the fence does in Ceiling::frame().
        device.poll(gpu::Maintain::Wait);
    }
};

GLuint compile(GLenum stage, const std::string& source) {
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) die("the ceiling's shader does not compile");
    return s;
}

// The ceiling: the same sprite shader, target format, blending, texture and quads, straight
// on OpenGL: the vertices computed once, uploaded into one buffer each frame and drawn with
// one call.
struct Ceiling {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint program = 0, vao = 0, vbo = 0, texture = 0, target = 0, fbo = 0;
    std::vector<Vertex2d> vertices;

    Ceiling() {
        // The surfaceless platform needs no window or display server; everything is drawn into a
        // framebuffer object instead.
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) die("no EGL display");
        // Must come before eglCreateContext: EGL's default API is OpenGL ES, and the core profile
        // attributes below belong to desktop OpenGL.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
        if (context == EGL_NO_CONTEXT) die("no EGL context");
        make_current();

        // The shared sprite source has neither a version line nor a main(), so both are added
        // around it. The added main() also negates the clip-space y that vs_main() produced, which
        // flips the picture vertically in the target.
        GLuint vs = compile(GL_VERTEX_SHADER, std::string("#version 330 core\n") + SPRITE_SHADER_VERTEX +
                                                  "void main() { vs_main(); gl_Position.y = -gl_Position.y; }\n");
        GLuint fs = compile(GL_FRAGMENT_SHADER,
                            std::string("#version 330 core\n") + SPRITE_SHADER_FRAGMENT + "void main() { fs_main(); }\n");
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // The shaders are still attached, so this only marks them; the driver frees them when the
        // program goes.
        glDeleteShader(vs);
        glDeleteShader(fs);
        glUseProgram(program);
        // glUniform1i acts on the program in use, hence the glUseProgram before it. Unit 0 is also
        // the active unit by default, the one every glBindTexture here changes.
        glUniform1i(glGetUniformLocation(program, "t_tex"), 0);

        const auto px = atlas_pixels();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, kAtlasSide, kAtlasSide);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kAtlasSide, kAtlasSide, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, kTarget, kTarget);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        // Off by default in desktop OpenGL. With it, the shader's linear output is encoded to sRGB
        // on writing and blending happens on linear values; without it, the colours would be
        // stored unconverted.
        glEnable(GL_FRAMEBUFFER_SRGB);
        glEnable(GL_BLEND);
        // Colour uses straight alpha: a texel of alpha 0 leaves the target as it was, one of alpha
        // 1 replaces it. The alpha channel takes the source's alpha at full weight, so coverage
        // adds up instead of being multiplied by itself.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glViewport(0, 0, kTarget, kTarget);

        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        const GLsizei stride = sizeof(Vertex2d);
        // Each call records the buffer bound to GL_ARRAY_BUFFER at that moment, so vbo must be
        // bound first. The offsets mirror Vertex2d: two floats at 0, two at 8, four at 16 and one
        // at 32. A change to that struct has to be repeated here.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(32));
        for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
        // Creating the target took over the texture binding, so the atlas is bound again. frame()
        // binds nothing itself: it relies on the program, vertex array, buffer, framebuffer and
        // texture left bound here.
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    // OpenGL calls go to whichever context is current on the thread, and the painter's device runs
    // on this same thread, so frame() calls this every time. The bindings belong to the context
    // and survive the switch.
    void make_current() const { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); }

    // Has to run with the same n before frame(n), which draws n * 6 vertices from whatever was
    // prepared last. Called outside the timed rounds, so computing the vertices is not charged to
    // the ceiling.
    void prepare(std::uint32_t n) {
        vertices.clear();
        const std::uint32_t columns = kAtlasSide / kCell;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto [c, r] = vertex::grid_index_to_col_row(i, columns, columns);
            // Turns a cell into texels: column 1, row 2 becomes a 32 by 32 rectangle at (32, 64).
            const Rect src{float(c * kCell), float(r * kCell), float(kCell), float(kCell)};
            const Quad q = vertex::quad_vertices(sprite_dst(i), src, {kAtlasSide, kAtlasSide}, {kTarget, kTarget},
                                                 Color{1, 1, 1, 1});
            vertices.insert(vertices.end(), q.begin(), q.end());
        }
    }

    void frame(std::uint32_t n) {
        make_current();
        const float clear[4] = {0.01f, 0.01f, 0.02f, 1};
        glClearBufferfv(GL_COLOR, 0, clear);
        // The whole array is uploaded anew each frame, so the copy is part of the ceiling's time:
        // 100,000 sprites are 600,000 vertices of at least 36 bytes, over 21 MB.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex2d)), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n * 6));
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // Waits in slices of one second and goes on only after a timeout; any other result ends
        // the loop. The flush bit makes sure the fence itself is sent to the GPU, without which
        // the wait might never be satisfied.
        while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(fence);
    }
};

// Runs one round and appends one figure to each of the side's vectors. For example, 3 frames of
// 100,000 quads in 0.01 s of wall time and 0.006 s of CPU time give 30 million quads per second
// and 20 ns per quad.
void time_frames(Side& side, std::uint32_t n, std::uint32_t frames) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_seconds();
    const double own = side.painter_cpu ? side.painter_cpu() : 0;
    for (std::uint32_t f = 0; f < frames; ++f) side.frame(n);
    const double cpu_used = thread_cpu_seconds() - cpu;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double quads = double(n) * frames;
    side.quads_per_second.push_back(quads / wall);
    side.cpu_ns_per_quad.push_back(cpu_used / quads * 1e9);
    if (side.painter_cpu) side.painter_ns_per_quad.push_back((side.painter_cpu() - own) / quads * 1e9);
}

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty. With 9
// values the median is the fifth; with an even count it is the upper of the two middle ones.
std::array<double, 3> min_median_max(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max lifts that and negative values to 1, so
    // every vector of figures gets at least one entry.
    const std::uint32_t rounds = argc > 1 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[1]))) : 9;
    Ours ours;
    Ceiling ceiling;
    fmt::print("driver: {} ({})\n", ours.device.adapter_info().name, ours.device.adapter_info().driver);
    fmt::print("{} x {} sRGB target, {} x {} sprites from one {} x {} atlas, alpha blending; {} rounds, sides "
               "alternating\n\n",
               kTarget, kTarget, kSprite, kSprite, kAtlasSide, kAtlasSide, rounds);
    for (const std::uint32_t n : {10'000u, 100'000u}) {
        // Fewer frames for the larger size keep the rounds comparable: 20 * 10,000 = 200,000 quads
        // against 3 * 100,000 = 300,000.
        const std::uint32_t frames = n >= 100'000 ? 3 : 20;
        ceiling.prepare(n);
        // The sides are made afresh for each size, so figures of the two sizes never mix, while
        // ours and ceiling live on and are only captured by reference.
        Side a{"painter", [&](std::uint32_t k) { ours.frame(k); }, {}, {}, [&] { return ours.painter_cpu; }, {}};
        Side b{"ceiling (one buffer, one draw)", [&](std::uint32_t k) { ceiling.frame(k); }, {}, {}, {}, {}};
        a.frame(n);  // warm: pages grown, shaders compiled
        b.frame(n);
        for (std::uint32_t r = 0; r < rounds; ++r) {
            Side& first = r % 2 == 0 ? a : b;
            Side& second = r % 2 == 0 ? b : a;
            time_frames(first, n, frames);
            time_frames(second, n, frames);
        }
        fmt::print("{} sprites a frame, {} frames a round\n", n, frames);
        for (const Side* s : {&a, &b}) {
            const auto q = min_median_max(s->quads_per_second);
            const auto c = min_median_max(s->cpu_ns_per_quad);
            fmt::print("  {:32} quads/s min {:>11.0f}  median {:>11.0f}  max {:>11.0f}   CPU ns/quad (own thread) "
                       "min {:6.1f}  median {:6.1f}  max {:6.1f}\n",
                       s->name, q[0], q[1], q[2], c[0], c[1], c[2]);
        }
        const auto own = min_median_max(a.painter_ns_per_quad);
        fmt::print("  painter's own CPU per quad (push, batch, upload, record; before submit): min {:.1f}  median "
                   "{:.1f}  max {:.1f} ns\n",
                   own[0], own[1], own[2]);
        const double ratio = min_median_max(a.quads_per_second)[1] / min_median_max(b.quads_per_second)[1];
        // Missing the aim changes only the printed line; the exit status stays 0.
        fmt::print("  ratio painter / ceiling (medians): {:.2f} (aim: at least 0.70){}\n\n", ratio,
                   ratio >= 0.7 ? "" : "  -- below the aim");
    }
    return 0;
}
