// The HD pass and the world composition, frame after frame on the machine's driver.
//
// 1. The filter pass at 1280 x 720 output, factor 2 (from 640 x 360) and 4 (from 320 x 180),
//    xBR-lv2 and OmniScale, beside a plain nearest-neighbour upscale pass of the same size
//    through the same GPU layer (one full-target triangle, one texel load a pixel): what the
//    filters cost over the cheapest upscale the driver can do in the same pipeline.
// 2. compose_smooth_map for 10,000 placed sprites over a 1280 x 720 world view, at 32 pixels
//    per tile alone and with each filter at factor 2, beside the same sprites drawn straight
//    into a 1280 x 720 frame by the painter (what the frame does without composition).
//
// Each frame is recorded, submitted and waited for. The sides alternate round by round; the
// figures are milliseconds per frame (min / median / max over the rounds) and the ratio of
// the medians.
//
//   hd_bench [rounds]

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "vlk_graphics/hd.hpp"
#include "vlk_graphics/renderer/compose.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace {

using namespace vlk_graphics;
namespace gpu = vlk_graphics::gpu;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOutW = 1280, kOutH = 720;

[[noreturn]] void die(const std::string& what) {
    fmt::print(stderr, "hd_bench: {}\n", what);
    std::exit(1);
}

template <class T>
T must(vlk_platform::Result<T> r) {
    if (!r) die(r.error());
    return std::move(*r);
}

void must(vlk_platform::Result<void> r) {
    if (!r) die(r.error());
}

// Pixel art of a few colours in runs and blocks, so that the filters meet real edges.
std::vector<std::uint8_t> pixel_art(std::uint32_t w, std::uint32_t h) {
    const std::array<std::array<std::uint8_t, 4>, 5> palette{
        {{24, 28, 40, 255}, {220, 210, 180, 255}, {180, 60, 40, 255}, {60, 150, 80, 255}, {50, 90, 200, 255}}};
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t r = state >> 24;
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
            if (r < 100 && x > 0) {
                std::copy_n(p - 4, 4, p);
            } else if (r < 200 && y > 0) {
                std::copy_n(p - std::size_t{w} * 4, 4, p);
            } else {
                std::copy_n(palette[(state >> 8) % palette.size()].data(), 4, p);
            }
        }
    }
    return px;
}

std::array<double, 3> min_median_max(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

struct Side {
    std::string name;
    std::function<void()> frame;
    std::vector<double> ms_per_frame;
};

void time_frames(Side& s, std::uint32_t frames) {
    const auto t0 = Clock::now();
    for (std::uint32_t i = 0; i < frames; ++i) s.frame();
    s.ms_per_frame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
}

// Runs the sides in alternating order, round after round, and prints each and the ratios of
// every side to the last one (the peer).
void race(const std::string& title, std::vector<Side>& sides, std::uint32_t rounds, std::uint32_t frames) {
    for (auto& s : sides) s.frame();  // warm: shaders compiled, targets and pages made
    for (std::uint32_t r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const std::size_t k = r % 2 == 0 ? i : sides.size() - 1 - i;
            time_frames(sides[k], frames);
        }
    }
    fmt::print("{} ({} frames a round)\n", title, frames);
    const double peer = min_median_max(sides.back().ms_per_frame)[1];
    for (const auto& s : sides) {
        const auto m = min_median_max(s.ms_per_frame);
        fmt::print("  {:44} ms/frame min {:8.2f}  median {:8.2f}  max {:8.2f}   {:6.2f} x the peer's time\n", s.name,
                   m[0], m[1], m[2], m[1] / peer);
    }
    fmt::print("\n");
}

const char* const nearest_fragment = R"(
uniform sampler2D src_tex;
layout(std140) uniform Params { float scale; float zero0; float zero1; float zero2; } P;
layout(location = 0) out vec4 out_color;
void fs_nearest() {
    ivec2 o = ivec2(gl_FragCoord.xy);
    out_color = vec4(texelFetch(src_tex, o / int(P.scale + 0.5), 0).rgb, 1.0);
}
)";

// The filter pass alone on a device of its own.
struct FilterPass {
    gpu::Device device;
    gpu::Queue queue;
    HdFilter filter;
    gpu::RenderPipeline nearest;

    FilterPass() {
        gpu::Instance instance;
        auto adapter = instance.request_adapter();
        if (!adapter) die("no adapter");
        device = must(adapter->request_device({"hd-bench", surface_limits(*adapter)}));
        queue = device.queue();
        filter = must(HdFilter::create(device, gpu::TextureFormat::Rgba8UnormSrgb));
        auto shader = must(device.create_shader_module(
            {"nearest", HD_FILTER_VERTEX, nearest_fragment, {{"src_tex", 0, 0, std::nullopt}}, {{"Params", 0, 1}}}));
        nearest = must(device.create_render_pipeline(
            {"nearest",
             device.create_pipeline_layout({"nearest-pl", {filter.layout}}),
             shader,
             "vs",
             {},
             shader,
             "fs_nearest",
             {{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}},
             gpu::PrimitiveTopology::TriangleList}));
    }

    struct Job {
        gpu::TextureView src, dst;
        std::uint32_t scale;
    };

    Job job(std::uint32_t scale) {
        const std::uint32_t w = kOutW / scale, h = kOutH / scale;
        const auto usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::COPY_DST |
                           gpu::TextureUsage::RENDER_ATTACHMENT;
        auto src = must(device.create_texture({"bench-map", {w, h, 1}, gpu::TextureFormat::Rgba8Unorm, usage, {}}));
        must(queue.write_texture(src, {}, pixel_art(w, h), {0, 4 * w, h}, {w, h, 1}));
        auto dst = must(device.create_texture({"bench-hd", {kOutW, kOutH, 1}, gpu::TextureFormat::Rgba8Unorm, usage, {}}));
        return {must(src.create_view({})), must(dst.create_view({})), scale};
    }

    void run(const Job& j, std::optional<HdMode> mode) {
        auto enc = device.create_command_encoder({"hd-bench"});
        if (mode) {
            must(filter.record(device, queue, enc, j.src, j.dst, *mode, j.scale));
        } else {
            const std::array<float, 4> values{static_cast<float>(j.scale), 0, 0, 0};
            std::array<std::uint8_t, 16> bytes{};
            std::memcpy(bytes.data(), values.data(), 16);
            must(queue.write_buffer(filter.params, 0, bytes));
            auto group = must(device.create_bind_group(
                {"nearest-bind", filter.layout, {{0, j.src}, {1, gpu::BufferBinding{filter.params, 0, std::nullopt}}}}));
            auto pass = enc.begin_render_pass({"nearest-pass", {j.dst, gpu::LoadOp::Clear, {0, 0, 0, 1}}});
            pass.set_pipeline(nearest);
            pass.set_bind_group(0, group);
            pass.draw(0, 3, 0, 1);
            pass.end();
        }
        std::vector<gpu::CommandBuffer> list;
        list.push_back(must(enc.finish()));
        must(queue.submit(std::move(list)));
        device.poll(gpu::Maintain::Wait);
    }
};

void point_assets_at_build() {
    if (std::getenv("VLK_ASSETS_DIR")) return;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const auto assets = exe.parent_path().parent_path() / "assets";
    setenv("VLK_ASSETS_DIR", assets.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t rounds = argc > 1 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[1]))) : 7;

    FilterPass fp;
    fmt::print("driver: {} ({})\n", fp.device.adapter_info().name, fp.device.adapter_info().driver);
    fmt::print("{} rounds, sides alternating; every frame recorded, submitted and waited for\n\n", rounds);
    for (const std::uint32_t scale : {2u, 4u}) {
        const auto job = fp.job(scale);
        std::vector<Side> sides{
            {"xBR-lv2", [&] { fp.run(job, HdMode::Xbr); }, {}},
            {"OmniScale", [&] { fp.run(job, HdMode::Omni); }, {}},
            {"peer: nearest-neighbour pass", [&] { fp.run(job, std::nullopt); }, {}},
        };
        race(fmt::format("HD pass, {} x {} -> {} x {} (factor {})", kOutW / scale, kOutH / scale, kOutW, kOutH, scale),
             sides, rounds, 5);
    }

    point_assets_at_build();
    // One renderer a mode, so that no side remakes the others' targets.
    constexpr std::uint32_t kSprites = 10'000;
    const Rect view{0, 0, kOutW, kOutH};
    auto make_renderer = [&](HdMode mode) {
        auto made = Renderer::new_offscreen(kOutW, kOutH);
        if (auto* e = std::get_if<RendererError>(&made)) die(e->display());
        Renderer r = std::move(std::get<Renderer>(made));
        // 64 sprites of 32 x 32, each a ring of its own colour.
        for (std::uint64_t id = 0; id < 64; ++id) {
            std::vector<std::uint8_t> px(32 * 32 * 4);
            for (std::uint32_t y = 0; y < 32; ++y) {
                for (std::uint32_t x = 0; x < 32; ++x) {
                    const int dx = int(x) - 16, dy = int(y) - 16, d2 = dx * dx + dy * dy;
                    std::uint8_t* p = &px[(y * 32 + x) * 4];
                    p[0] = static_cast<std::uint8_t>(id * 4);
                    p[1] = static_cast<std::uint8_t>(255 - id * 3);
                    p[2] = static_cast<std::uint8_t>(x * 8);
                    p[3] = d2 < 15 * 15 ? 255 : 0;
                }
            }
            if (!r.upload_sprite(id, px)) die("sprite atlas full");
        }
        // 10,000 sprites of one 64-pixel tile over a 1280 x 720 view (20 x 11.25 tiles), overlapping.
        for (std::uint32_t i = 0; i < kSprites; ++i) {
            const float x = static_cast<float>((i * 37) % (kOutW - 64)), y = static_cast<float>((i * 53) % (kOutH - 64));
            r.show_sprite(i % 64, {x, y, 64, 64}, 1.0f);
        }
        r.world_view = std::pair{view, 64.0f};
        r.hd_mode = mode;
        r.force_compose = true;
        return r;
    };
    Renderer plain = make_renderer(HdMode::Off), xbr = make_renderer(HdMode::Xbr), omni = make_renderer(HdMode::Omni);
    auto compose = [](Renderer& r) {
        if (!compose_smooth_map(r)) die("nothing composed");
        r.device.poll(gpu::Maintain::Wait);
    };
    Renderer& r = plain;
    const gpu::Texture frame = must(r.device.create_texture(
        {"bench-frame", {kOutW, kOutH, 1}, r.config.format, gpu::TextureUsage::RENDER_ATTACHMENT, {}}));
    const gpu::TextureView frame_view = must(frame.create_view({}));
    auto direct = [&] {
        r.painter.begin(kOutW, kOutH);
        for (const auto& s : r.placed) draw_placed(r.painter, r.sprite_atlas.texture, s, s.dst);
        auto enc = r.device.create_command_encoder({"bench-direct"});
        {
            const Color bg = frame_backdrop();
            auto pass = enc.begin_render_pass({"bench-direct", {frame_view, gpu::LoadOp::Clear, {bg.r, bg.g, bg.b, bg.a}}});
            must(r.painter.flush(pass));
            pass.end();
        }
        std::vector<gpu::CommandBuffer> list;
        list.push_back(must(enc.finish()));
        must(r.queue.submit(std::move(list)));
        r.device.poll(gpu::Maintain::Wait);
    };
    std::vector<Side> sides{
        {"compose, 32 px a tile, no filter", [&] { compose(plain); }, {}},
        {"compose + xBR-lv2 x2", [&] { compose(xbr); }, {}},
        {"compose + OmniScale x2", [&] { compose(omni); }, {}},
        {"peer: the sprites drawn straight to 1280 x 720", direct, {}},
    };
    race(fmt::format("compose_smooth_map, {} placed sprites, view {} x {}, tile 64", kSprites, kOutW, kOutH), sides,
         rounds, 5);
    return 0;
}
