// Whole frames of an offscreen renderer read back from the driver: the screen order, what a
// frame consumes, the faces, the background, the offscreen frame's life and the view changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "support/pictures.hpp"
#include "support/renderer_fixture.hpp"
#include "vlk_graphics/capture.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/compose.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;
namespace fs = std::filesystem;
using Px = std::array<std::uint8_t, 4>;

constexpr Px BACKDROP{22, 22, 28, 255};
constexpr const char* VIEW = "vlk_graphics::renderer::view";

class Frames : public RendererTest {
protected:
    // Renders one frame and reads it back; saved under artifacts/ when named.
    Picture frame(const std::string& name = {}) {
        Renderer& r = *renderer;
        EXPECT_FALSE(r.render().has_value());
        auto rgba = r.offscreen_rgba();
        EXPECT_TRUE(rgba.has_value());
        Picture p{r.config.width, r.config.height, rgba ? std::move(*rgba) : std::vector<std::uint8_t>{}};
        if (!name.empty()) save_artifact("frame_" + name, p, 4);
        return p;
    }

    // A PNG of w x h whose left half is one colour and right half another.
    fs::path halves(const std::string& name, std::uint32_t w, std::uint32_t h, Px left, Px right) {
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const Px& c = x < w / 2 ? left : right;
                std::copy(c.begin(), c.end(), rgba.begin() + (std::size_t(y) * w + x) * 4);
            }
        }
        const fs::path path = dir.path() / name;
        EXPECT_TRUE(save_capture_png(path, rgba, w, h).ok());
        return path;
    }

    // How many submissions one frame makes.
    std::uint64_t submissions_of_a_frame() {
        Renderer& r = *renderer;
        auto mark = [&] {
            auto index = r.queue.submit({});
            EXPECT_TRUE(index.ok());
            return index ? *index : 0;
        };
        const std::uint64_t before = mark();
        EXPECT_FALSE(r.render().has_value());
        return mark() - before - 1;
    }

    struct Refusal {
        fs::path path;
        std::string why;  // the warning's "e"
    };

    // Loads that must each fail: false, one warning with the reason and the path as given,
    // and the background there was kept.
    void refuse(const std::vector<Refusal>& refusals) {
        Renderer& r = *renderer;
        const std::uint64_t id = r.background ? r.background->id : 0;
        for (const Refusal& bad : refusals) {
            log::Capture capture;
            EXPECT_FALSE(r.load_background(bad.path)) << bad.path;
            EXPECT_EQ(r.background ? r.background->id : 0, id) << bad.path;
            EXPECT_EQ(capture.events(VIEW),
                      (std::vector<log::Event>{{log::Level::Warn, VIEW, "background image load failed",
                                                {{"e", bad.why}, {"path", bad.path.string()}}}}))
                << bad.path;
        }
    }

    vorlix_testing::TempDir dir;
};

TEST_F(Frames, AnEmptyFrameIsTheBackdropEverywhere) {
    const Picture p = frame("empty");
    ASSERT_EQ(p.bytes.size(), 64u * 48 * 4);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) ASSERT_EQ(p.at(x, y), BACKDROP) << x << "," << y;
    }
    EXPECT_EQ(frame_backdrop(), Color::from_srgb8(22, 22, 28, 1.0f));
}

TEST_F(Frames, ScreenOrder) {
    Renderer& r = *renderer;
    // A world text queued before a world fill still lies above it; a band-35 fill lies above
    // the world text. The full block's ink fills its line.
    r.queue_world_text("\u2588\u2588", 4, 4, 40, Color{1, 1, 1, 1});
    r.queue_world_fill({0, 0, 64, 48}, Color::from_srgb8(200, 0, 0, 1.0f));
    r.layer = Layer::system();
    r.queue_fill({40, 0, 24, 48}, Color::from_srgb8(0, 0, 200, 1.0f));
    r.layer = Layer::base();
    r.queue_fill({0, 0, 64, 48}, Color::from_srgb8(0, 200, 0, 0.0f));  // transparent: no change
    const auto ink = r.text_ink_bounds(40, "\u2588\u2588");
    ASSERT_TRUE(ink.has_value());
    const Picture p = frame("order");
    const auto ix = std::uint32_t(4 + ink->x + 2), iy = std::uint32_t(4 + ink->y + ink->h / 2);
    ASSERT_LT(ix, 40u);
    EXPECT_EQ(p.at(ix, iy), (Px{255, 255, 255, 255}));  // text over the world fill
    EXPECT_EQ(p.at(50, iy), (Px{0, 0, 200, 255}));      // band 35 over the text
    EXPECT_EQ(p.at(1, 47), (Px{200, 0, 0, 255}));       // the world fill where no text is
    // The queues are retained: the next frame draws the same.
    EXPECT_EQ(frame().bytes, p.bytes);
}

TEST_F(Frames, TheLightmapIsDrawnByOneFrameOnly) {
    Renderer& r = *renderer;
    const Color dark[] = {Color{0, 0, 0, 1}, Color{0.5f, 0.5f, 0.5f, 1}};
    r.queue_lightmap(2, 1, dark, {0, 0, 64, 48}, {0, 0, 64, 24});  // only the top half passes the clip
    const Picture lit = frame("lightmap");
    EXPECT_FALSE(r.lightmap.has_value());
    EXPECT_EQ(lit.at(2, 2), (Px{0, 0, 0, 255}));  // multiplied by black
    const auto mid = lit.at(61, 2);               // by a mid grey, in linear light
    EXPECT_LT(mid[0], 22);
    EXPECT_GT(mid[0], 5);
    EXPECT_EQ(lit.at(2, 40), BACKDROP);  // below the clip
    const Picture next = frame();
    EXPECT_EQ(next.at(2, 2), BACKDROP);
    // The texture is kept for the next lightmap of the same size.
    ASSERT_TRUE(r.lightmap_texture.has_value());
    const std::uint64_t id = r.lightmap_texture->id;
    r.queue_lightmap(2, 1, dark, {0, 0, 64, 48}, {0, 0, 64, 48});
    frame();
    EXPECT_EQ(r.lightmap_texture->id, id);
}

TEST_F(Frames, MissingKeyedImagesAreSkipped) {
    Renderer& r = *renderer;
    const std::vector<std::uint8_t> green(2 * 2 * 4, 0);
    std::vector<std::uint8_t> bytes = green;
    for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i + 1] = 255, bytes[i + 3] = 255;
    r.queue_world_image(7, {0, 0, 32, 48}, {0, 0, 2, 2}, Color{1, 1, 1, 1});  // none yet: no image at all
    EXPECT_EQ(frame().at(5, 5), BACKDROP);
    r.set_image(1, 0, 2, 2, bytes);
    r.queue_world_image(1, {32, 0, 32, 48}, {0, 0, 2, 2}, Color{1, 1, 1, 1});
    const Picture p = frame("keyed_images");
    EXPECT_EQ(p.at(5, 5), BACKDROP);
    EXPECT_EQ(p.at(50, 5), (Px{0, 255, 0, 255}));
}

TEST_F(Frames, ATextOfAMissingFaceIsDrawnWithTheRegularOne) {
    vorlix_testing::TempDir assets;
    fs::create_directories(assets.path() / "fonts");
    fs::copy_file(fs::path(VLK_BUILD_ASSETS_DIR) / "fonts" / "DejaVuSans.ttf", assets.path() / "fonts" / "DejaVuSans.ttf");
    env.set("VLK_ASSETS_DIR", assets.path().string());
    auto made = Renderer::new_offscreen(64, 48);
    ASSERT_TRUE(std::holds_alternative<Renderer>(made));
    Renderer& bare = std::get<Renderer>(made);
    ASSERT_FALSE(bare.font_oblique.has_value());
    auto draw = [](Renderer& r, FontStyle style) {
        r.queue_text_styled("Ag", 4, 4, 30, style, Color{1, 1, 1, 1});
        EXPECT_FALSE(r.render().has_value());
        return r.offscreen_rgba().value_or(std::vector<std::uint8_t>{});
    };
    const auto fallback = draw(bare, FontStyle::Oblique);
    EXPECT_EQ(fallback, draw(*renderer, FontStyle::Regular));
    EXPECT_NE(fallback, draw(*renderer, FontStyle::Oblique));  // the real oblique face differs
    save_artifact("frame_oblique_fallback", Picture{64, 48, fallback}, 4);
}

TEST_F(Frames, TheBackgroundCoversTheFrame) {
    Renderer& r = *renderer;
    log::Capture capture;
    // 4 x 2 on a 64 x 48 frame: scale 24, so 96 x 48 centred, 16 cut on each side.
    ASSERT_TRUE(r.load_background(halves("wide.png", 4, 2, {250, 0, 0, 255}, {0, 0, 250, 255})));
    EXPECT_EQ(frame().at(2, 24), BACKDROP);  // loaded, not shown
    r.show_background = true;
    Picture p = frame("background_wide");
    EXPECT_EQ(p.at(0, 24), (Px{250, 0, 0, 255}));
    EXPECT_EQ(p.at(10, 0), (Px{250, 0, 0, 255}));
    EXPECT_EQ(p.at(63, 47), (Px{0, 0, 250, 255}));
    // A tall picture is cut at the top and bottom instead: 2 x 8 gives scale 32, 64 x 256.
    ASSERT_TRUE(r.load_background(halves("tall.png", 2, 8, {0, 250, 0, 255}, {250, 250, 0, 255})));
    p = frame("background_tall");
    EXPECT_EQ(p.at(0, 0), (Px{0, 250, 0, 255}));
    EXPECT_EQ(p.at(63, 47), (Px{250, 250, 0, 255}));

    // Larger than 2048 is brought inside 2048 x 2048, the aspect kept.
    ASSERT_TRUE(r.load_background(halves("big.png", 4096, 1024, {9, 9, 9, 255}, {9, 9, 9, 255})));
    EXPECT_EQ(r.background->width, 2048u);
    EXPECT_EQ(r.background->height, 512u);
    const auto loaded = capture.events(VIEW);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[2].message, "background image loaded");
    EXPECT_EQ(loaded[2].fields, (std::vector<log::Field>{{"w", "2048"}, {"h", "512"}}));

    // Failures keep the picture there is.
    fs::copy_file(dir.path() / "tall.png", dir.path() / "tall.dat");
    std::ofstream(dir.path() / "broken.png") << "not a picture";
    refuse({{dir.path() / "missing.png", "No such file or directory"},
            {dir.path() / "tall.dat", "the image format could not be determined"},
            {dir.path() / "broken.png", "Not a PNG file"}});
    EXPECT_TRUE(r.show_background);
}

TEST_F(Frames, ABackgroundThatCannotBeReadIsRefusedNotThrown) {
    ASSERT_TRUE(renderer->load_background(halves("first.png", 2, 2, {9, 9, 9, 255}, {9, 9, 9, 255})));
    fs::create_directory(dir.path() / "folder.png");
    // Reading a process's memory at address 0 fails with EIO: a real read error.
    fs::create_symlink("/proc/self/mem", dir.path() / "memory.png");
    refuse({{dir.path() / "folder.png", "Is a directory"}, {dir.path() / "memory.png", "Input/output error"}});
}

TEST_F(Frames, ABackgroundThatIsNoPlainFileOrTooLargeIsRefusedBeforeItIsRead) {
    ASSERT_TRUE(renderer->load_background(halves("first.png", 2, 2, {9, 9, 9, 255}, {9, 9, 9, 255})));
    fs::create_symlink("/dev/zero", dir.path() / "sky.png");
    const fs::path fifo = dir.path() / "pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A file larger than any picture within the limits could be: made sparse, so it costs
    // no disk.
    const std::uint64_t largest = 9 * MAX_IMAGE_PIXELS + (1u << 20);
    const fs::path huge = dir.path() / "huge.png";
    std::ofstream(huge).close();
    fs::resize_file(huge, largest + 1);
    const std::string too_large = "file larger than " + std::to_string(largest) + " bytes, the most a picture of " +
                                  std::to_string(MAX_IMAGE_PIXELS) + " pixels can take";

    // Opening a FIFO for reading waits for a writer: this one comes, so that a reader that
    // blocks fails the test instead of hanging it. At the end the writer, which waits for a
    // reader that may never have come, is let go.
    struct Writer {
        fs::path fifo;
        std::thread thread{[f = fifo] {
            const int fd = open(f.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }};
        ~Writer() {
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            thread.join();
            if (reader >= 0) close(reader);
        }
    } writer{fifo};
    refuse({{dir.path() / "sky.png", "not a regular file"}, {fifo, "not a regular file"}, {huge, too_large}});
}

TEST_F(Frames, TheExtensionAloneChoosesTheBackgroundsDecoder) {
    Renderer& r = *renderer;
    const fs::path png = halves("first.png", 4, 2, {250, 0, 0, 255}, {0, 0, 250, 255});
    std::vector<std::uint8_t> jpeg;
    const std::vector<std::uint8_t> grey(8 * 8 * 3, 128);
    auto sink = [](void* out, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        auto* to = static_cast<std::vector<std::uint8_t>*>(out);
        to->insert(to->end(), bytes, bytes + size);
    };
    ASSERT_NE(stbi_write_jpg_to_func(sink, &jpeg, 8, 8, 3, grey.data(), 90), 0);
    const fs::path photo = dir.path() / "photo.JPG";
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    ASSERT_TRUE(r.load_background(photo));
    EXPECT_EQ(r.background->width, 8u);
    ASSERT_TRUE(r.load_background(png));

    fs::copy_file(photo, dir.path() / "photo.png");
    fs::copy_file(png, dir.path() / "first.jpg");
    refuse({{dir.path() / "photo.png", "Not a PNG file"},
            {dir.path() / "first.jpg", "Not a JPEG file: starts with 0x89 0x50"}});
}

// Sizes on which the former resizer aborted the process, and a tall one: each is brought
// inside 2048 x 2048 with its aspect kept.
TEST_F(Frames, LargeBackgroundsOfEveryShapeAreBroughtInside2048) {
    Renderer& r = *renderer;
    struct Case {
        std::uint32_t w, h, fit_w, fit_h;
    };
    const Case cases[] = {{3000, 2000, 2048, 1365}, {2500, 1500, 2048, 1229}, {2600, 1950, 2048, 1536},
                          {2700, 1800, 2048, 1365}, {2500, 10, 2048, 8},      {1000, 4000, 512, 2048}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
        SCOPED_TRACE(name);
        const auto png = vlk_graphics_test::pictures::blank_png(c.w, c.h);
        std::ofstream(dir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        ASSERT_TRUE(r.load_background(dir.path() / name));
        EXPECT_EQ(r.background->width, c.fit_w);
        EXPECT_EQ(r.background->height, c.fit_h);
    }
}

// Formats no decoder here reads are refused by their extension; damaged pictures by what
// the decoder found. The 16-bit PGM and PPM read past the heap, the short TGA and PPM
// loaded pixels of stale memory, and the PNG whose first IDAT is empty (which the format
// allows) ended the sanitizer build.
TEST_F(Frames, DamagedAndUnreadBackgroundsAreRefusedInWords) {
    namespace pictures = vlk_graphics_test::pictures;
    Renderer& r = *renderer;
    auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return dir.path() / name;
    };
    const auto png = pictures::png_rgba(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200));
    ASSERT_TRUE(r.load_background(put("empty_idat.png", pictures::with_empty_first_idat(png))));
    EXPECT_EQ(r.background->width, 4u);
    auto unread = [](const char* ext) {
        return std::string("pictures of the ") + ext + " format are not read: only PNG and JPEG are";
    };
    refuse({{put("grey16.pgm", pictures::pnm_16bit('5', 3, 2)), unread(".pgm")},
            {put("colour16.ppm", pictures::pnm_16bit('6', 3, 2)), unread(".ppm")},
            {put("short.tga", pictures::tga_header_only(64, 64)), unread(".tga")},
            {put("short.ppm", pictures::ppm_cut_short()), unread(".ppm")},
            {put("cut.png", std::vector<std::uint8_t>(png.begin(), png.end() - 20)),
             "the picture's data ends before its last row"},
            {put("huge.png", pictures::blank_png(8193, 4096)),
             "picture of 8193 x 4096 pixels has more than 33554432 pixels"}});
}

TEST_F(Frames, TheOffscreenFrameIsMadeOnceAndRemadeAfterResize) {
    Renderer& r = *renderer;
    EXPECT_FALSE(r.offscreen_frame.has_value());
    frame();
    ASSERT_TRUE(r.offscreen_frame.has_value());
    const gpu::Texture first = *r.offscreen_frame;
    EXPECT_EQ(first.label(), "offscreen-frame");
    frame();
    EXPECT_TRUE(*r.offscreen_frame == first);

    r.resize(80, 60);
    EXPECT_FALSE(r.offscreen_frame.has_value());
    const Picture p = frame();
    EXPECT_EQ(p.width, 80u);
    EXPECT_EQ(r.offscreen_frame->width(), 80u);
    EXPECT_EQ(r.offscreen_frame->height(), 60u);
    EXPECT_EQ(p.at(79, 59), BACKDROP);
    r.resize(0, 0);
    EXPECT_EQ(r.config.width, 1u);
    EXPECT_EQ(r.config.height, 1u);
    EXPECT_EQ(frame().bytes.size(), 4u);
}

TEST_F(Frames, PlacedSpritesTheGodLabelAndTheCommandBuffers) {
    Renderer& r = *renderer;
    std::vector<std::uint8_t> cell(32 * 32 * 4, 255);
    ASSERT_TRUE(r.upload_sprite(5, cell).has_value());
    r.show_sprite(5, {0, 0, 16, 16}, 1.0f);
    r.god_label = std::array<float, 2>{30, 20};
    EXPECT_EQ(submissions_of_a_frame(), 1u);
    const Picture p = frame("placed_and_god");
    EXPECT_EQ(p.at(8, 8), (Px{255, 255, 255, 255}));
    int lit = 0;  // the label's ink, light, right of and below its origin
    for (std::uint32_t y = 20; y < 40; ++y) {
        for (std::uint32_t x = 30; x < 64; ++x) lit += p.at(x, y)[0] > 128;
    }
    EXPECT_GT(lit, 10);
    // With the world map composed, the composition's buffer goes first: two in all.
    r.world_view = std::pair{Rect{0, 0, 64, 48}, 32.0f};
    r.force_compose = true;
    EXPECT_EQ(submissions_of_a_frame(), 2u);
    EXPECT_EQ(frame("composed").at(8, 8), (Px{255, 255, 255, 255}));
}

TEST_F(Frames, ZoomAndVsyncChangeOnlyTheirFields) {
    Renderer& r = *renderer;
    struct Case {
        float zoom_before, factor, focus, want_zoom, want_pan;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1, 2, 100, 2, -100},
        {6, 2, 100, 8, 100 - (8.0f / 6.0f) * 100},
        {1, 0.1f, 100, 0.25f, 75},
        {1, 1, 100, 1, 0},
        // Not finite: ignored, so neither the zoom nor the pan ever becomes NaN.
        {1, inf, 100, 1, 0},
        {1, nan, 100, 1, 0},
        {1, 2, nan, 1, 0},
        {1, 2, inf, 1, 0},
        {1, 1, -inf, 1, 0},
    };
    for (const Case& c : cases) {
        r.zoom = c.zoom_before;
        r.pan = {0, 0};
        r.zoom_by(c.factor, c.focus, c.focus);
        EXPECT_FLOAT_EQ(r.zoom, c.want_zoom) << c.factor << " at " << c.focus;
        EXPECT_FLOAT_EQ(r.pan[0], c.want_pan) << c.factor << " at " << c.focus;
        EXPECT_FLOAT_EQ(r.pan[1], c.want_pan) << c.factor << " at " << c.focus;
        r.zoom_by(c.factor, 100, c.focus);
        EXPECT_FALSE(std::isnan(r.pan[0]) || std::isnan(r.pan[1]) || std::isnan(r.zoom)) << c.factor << " at " << c.focus;
    }
    const gpu::PresentMode mode = r.config.present_mode;
    r.set_vsync(false);  // no surface: nothing happens
    EXPECT_EQ(r.config.present_mode, mode);
}

}  // namespace
