/*
 * Checks frame capture from the padded bytes of a GPU read-back to the PNG on disk. The first
 * tests call the conversion, saving and environment functions directly. The CaptureFrames tests
 * drive a 64 x 48 renderer, where a request waits in captures.pending, is copied by a frame into
 * captures.in_flight, is written out through captures.saves and ends as a record in
 * captures.finished. These moves happen while frames are rendered, so a test calls settle before
 * it looks at the file or the final state.
 */
#include "vlk_graphics/capture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/renderer_fixture.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/texture.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;
namespace fs = std::filesystem;
using States = std::vector<std::pair<std::string, CaptureState>>;

// These must equal the targets the renderer logs under, or messages and events return empty lists.
constexpr const char* POLL = "vlk_graphics::renderer::capture_poll";
constexpr const char* QUEUE = "vlk_graphics::renderer::capture_queue";

// A failed decode only records a test failure and hands back an empty image, so a caller must
// assert the size before it indexes rgba.
DecodedImage read_png(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = decode_image(bytes);
    EXPECT_TRUE(decoded.ok()) << path;
    return decoded ? std::move(*decoded) : DecodedImage{};
}

std::vector<std::string> messages(const log::Capture& capture, const char* target) {
    std::vector<std::string> out;
    for (const auto& e : capture.events(target)) out.push_back(e.message);
    return out;
}

TEST(Capture, ReadbackDropsRowPaddingAndSwapsBgra) {
    struct Case {
        std::uint32_t width, padded;
    };
    // Four bytes per pixel, rounded up to a multiple of 256: 64 pixels fill 256 exactly and get no
    // padding, 65 need 260 and so take 512, 130 need 520 and take 768.
    for (const Case c : {Case{1, 256}, Case{64, 256}, Case{65, 512}, Case{130, 768}}) {
        EXPECT_EQ(padded_row_bytes(c.width), c.padded) << c.width;
        const std::uint32_t height = 3;
        // Each pixel's bytes say where it is; the padding holds 0xEE, which must not appear.
        std::vector<std::uint8_t> mapped(std::size_t(c.padded) * height, 0xEE);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                std::uint8_t* p = &mapped[y * c.padded + x * 4];
                // x stays below 130 and y below 3, so the constant 200 in the third byte cannot be
                // mistaken for a position when channels are swapped.
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 200, p[3] = 255;
            }
        }
        const auto rgba = readback_to_rgba(mapped, c.width, height, c.padded, false);
        const auto swapped = readback_to_rgba(mapped, c.width, height, c.padded, true);
        ASSERT_EQ(rgba.size(), std::size_t(c.width) * 4 * height);
        ASSERT_EQ(swapped.size(), rgba.size());
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // The result is tightly packed, so its rows are width * 4 bytes apart, while the
                // rows of mapped are c.padded apart.
                const std::size_t i = (std::size_t(y) * c.width + x) * 4;
                EXPECT_EQ(rgba[i], std::uint8_t(x));
                EXPECT_EQ(rgba[i + 1], std::uint8_t(y));
                EXPECT_EQ(rgba[i + 2], 200);
                EXPECT_EQ(swapped[i], 200);
                EXPECT_EQ(swapped[i + 2], std::uint8_t(x));
                EXPECT_EQ(swapped[i + 3], 255);
            }
        }
    }
    // A range shorter than its rows gives zeros for what is missing, never a read past it.
    const std::vector<std::uint8_t> short_range(260, 7);
    // Row 1 starts at byte 256 of 260, so only its first pixel is there and its second must come
    // out as four zeros.
    const auto partial = readback_to_rgba(short_range, 2, 2, 256, false);
    EXPECT_EQ(partial, (std::vector<std::uint8_t>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0}));
    EXPECT_TRUE(format_is_bgra(gpu::TextureFormat::Bgra8UnormSrgb));
    EXPECT_FALSE(format_is_bgra(gpu::TextureFormat::Rgba8UnormSrgb));
}

TEST(Capture, SavePngWritesThroughItsTemporaryFile) {
    vorlix_testing::TempDir dir;
    const fs::path path = dir.path() / "frame.png";
    // The suffix goes after the whole name, giving frame.png.part.png.
    EXPECT_EQ(capture_part_path(path), fs::path(path.string() + ".part.png"));
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    // Alpha 128 next to a blue of 255 shows that colours are not multiplied by alpha on the way to
    // the file and back. The shape differs from red's as well, 1 x 3 instead of 3 x 1.
    const std::vector<std::uint8_t> blue = {0, 0, 255, 128, 0, 0, 255, 128, 0, 0, 255, 128};

    ASSERT_TRUE(save_capture_png(path, red, 3, 1).ok());
    DecodedImage back = read_png(path);
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.rgba, red);
    // A later save replaces the file.
    ASSERT_TRUE(save_capture_png(path, blue, 1, 3).ok());
    back = read_png(path);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.rgba, blue);
    EXPECT_FALSE(fs::exists(capture_part_path(path)));

    // A missing folder fails with the file system's text and leaves nothing behind.
    const fs::path lost = dir.path() / "missing" / "frame.png";
    auto failed = save_capture_png(lost, red, 3, 1);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("No such file or directory"), std::string::npos) << failed.error();
    EXPECT_FALSE(fs::exists(capture_part_path(lost)));

    // A failed rename (the path is a folder) removes the temporary file and keeps the folder.
    fs::create_directory(dir.path() / "taken.png");
    // The inner folder lets the last check see that the contents survive, not merely that a folder
    // of that name exists.
    fs::create_directory(dir.path() / "taken.png" / "inside");
    EXPECT_FALSE(save_capture_png(dir.path() / "taken.png", red, 3, 1).ok());
    EXPECT_FALSE(fs::exists(capture_part_path(dir.path() / "taken.png")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken.png" / "inside"));
}

TEST(Capture, EnvironmentSwitches) {
    struct Case {
        const char* require;
        const char* skip;
        bool demanded, skipped;
    };
    // An empty value counts as unset, and a demand beats a skip: with both at "1" the tests are
    // demanded and not skipped.
    const Case cases[] = {
        {nullptr, nullptr, false, false}, {"", "", false, false},  {nullptr, "1", false, true},
        {"", "1", false, true},           {"1", "1", true, false}, {"1", nullptr, true, false},
    };
    for (const Case& c : cases) {
        vorlix_testing::ScopedEnv env;
        c.require ? env.set("VORLIX_REQUIRE_GPU", c.require) : env.unset("VORLIX_REQUIRE_GPU");
        c.skip ? env.set("VORLIX_SKIP_GPU_TESTS", c.skip) : env.unset("VORLIX_SKIP_GPU_TESTS");
        EXPECT_EQ(gpu_tests_demanded(), c.demanded) << (c.require ? c.require : "unset");
        EXPECT_EQ(gpu_tests_skipped(), c.skipped) << (c.skip ? c.skip : "unset");
    }
    EXPECT_EQ(capture_timeout_for(true), std::chrono::seconds(120));
    EXPECT_EQ(capture_timeout_for(false), std::chrono::seconds(5));
}

class CaptureFrames : public RendererTest {
protected:
    // Renders until every capture is read back and every save collected.
    void settle() {
        ASSERT_TRUE(renderer->drain_capture(10));
        // A finished save is collected by render, so sleeping alone would never empty the list.
        // The sleeps are bounded at 2000 x 5 ms, about 10 seconds, and the assert after the loop
        // reports a save that is still there. A failed ASSERT leaves only this helper; the calling
        // test goes on.
        for (int i = 0; i < 2000 && !renderer->captures.saves.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_FALSE(renderer->render().has_value());
        }
        ASSERT_TRUE(renderer->captures.saves.empty());
    }

    void fill(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // The old fill has to go first, so that one rectangle over the whole frame decides the
        // colour of every pixel.
        renderer->clear_fills();
        renderer->queue_fill({0, 0, 64, 48}, Color::from_srgb8(r, g, b, 1.0f));
    }

    vorlix_testing::TempDir dir;
};

TEST_F(CaptureFrames, StatesMoveOnlyWithCompletedFrames) {
    Renderer& r = *renderer;
    const std::string a = (dir.path() / "a.png").string();
    fill(200, 10, 10);
    ASSERT_TRUE(r.request_capture(a));
    EXPECT_EQ(r.capture_state(a), CaptureState::Queued);
    EXPECT_EQ(r.capture_state("other"), std::nullopt);
    EXPECT_EQ(r.capture_states(), (States{{a, CaptureState::Queued}}));
    ASSERT_FALSE(r.render().has_value());
    EXPECT_EQ(r.capture_state(a), CaptureState::InProgress);
    settle();
    EXPECT_EQ(r.capture_state(a), CaptureState::Saved);
    EXPECT_EQ(r.capture_states(), (States{{a, CaptureState::Saved}}));
    const DecodedImage saved = read_png(a);
    ASSERT_EQ(saved.width, 64u);
    ASSERT_EQ(saved.height, 48u);
    // The frame's stored sRGB bytes, unchanged.
    EXPECT_EQ(saved.rgba[0], 200);
    EXPECT_EQ(saved.rgba[1], 10);
    EXPECT_EQ(saved.rgba[3], 255);

    // Queued again while the earlier record says Saved: the pending one wins.
    ASSERT_TRUE(r.request_capture(a));
    EXPECT_EQ(r.capture_state(a), CaptureState::Queued);
    settle();
    // Records belong to requests, not to paths, so one path can be listed twice.
    EXPECT_EQ(r.capture_states(), (States{{a, CaptureState::Saved}, {a, CaptureState::Saved}}));
}

TEST_F(CaptureFrames, QueueHoldsEightAndFinishedRecordsThirtyTwo) {
    Renderer& r = *renderer;
    log::Capture capture;
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) paths.push_back((dir.path() / ("f" + std::to_string(i) + ".png")).string());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(r.request_capture(paths[i])) << i;
    EXPECT_FALSE(r.request_capture(paths[8]));
    EXPECT_EQ(messages(capture, QUEUE), (std::vector<std::string>{"capture: queue full, refusing request"}));
    // A refused request leaves no record at all, not even a failed one.
    EXPECT_EQ(r.capture_state(paths[8]), std::nullopt);
    // One capture leaves the queue per frame; then the ninth is accepted.
    ASSERT_FALSE(r.render().has_value());
    EXPECT_EQ(r.captures.pending.size(), 7u);
    EXPECT_TRUE(r.request_capture(paths[8]));

    // Finished records: the oldest goes once 32 are held.
    for (int i = 0; i < 40; ++i) r.finish_capture("old" + std::to_string(i), CaptureState::Failed);
    EXPECT_EQ(r.captures.finished.size(), 32u);
    EXPECT_EQ(r.capture_state("old7"), std::nullopt);
    EXPECT_EQ(r.capture_state("old8"), CaptureState::Failed);
    // Nine captures are still under way here, one in flight and eight pending. Their records push
    // out older ones, so the count stays at 32 and the ninth path, finished last, is still found.
    settle();
    EXPECT_EQ(r.captures.finished.size(), 32u);
    EXPECT_EQ(r.capture_state(paths[8]), CaptureState::Saved);
}

TEST_F(CaptureFrames, TwoCapturesOfOnePathLeaveTheLaterFrameWhole) {
    Renderer& r = *renderer;
    const std::string path = (dir.path() / "same.png").string();
    fill(250, 0, 0);
    ASSERT_TRUE(r.request_capture(path));
    ASSERT_TRUE(r.request_capture(path));
    ASSERT_FALSE(r.render().has_value());  // the red frame is copied
    fill(0, 0, 250);
    ASSERT_FALSE(r.render().has_value());  // the red one is saving, the blue one copied
    settle();
    const DecodedImage saved = read_png(path);
    ASSERT_EQ(saved.rgba.size(), 64u * 48 * 4);
    // Each pixel is checked for both channels, so a file mixing rows of the red and the blue frame
    // would fail.
    for (std::size_t i = 0; i < saved.rgba.size(); i += 4) {
        ASSERT_EQ(saved.rgba[i], 0) << i;
        ASSERT_EQ(saved.rgba[i + 2], 250) << i;
    }
    EXPECT_FALSE(fs::exists(capture_part_path(path)));
    EXPECT_EQ(r.capture_states(), (States{{path, CaptureState::Saved}, {path, CaptureState::Saved}}));
}

TEST_F(CaptureFrames, FailuresBecomeFailedRecords) {
    Renderer& r = *renderer;
    log::Capture capture;
    // A save into a missing folder.
    const std::string lost = (dir.path() / "missing" / "x.png").string();
    ASSERT_TRUE(r.request_capture(lost));
    settle();
    EXPECT_EQ(r.capture_state(lost), CaptureState::Failed);
    EXPECT_FALSE(fs::exists(capture_part_path(lost)));
    auto events = capture.events(POLL);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "capture: save failed");

    // A read-back the GPU never answers times out at the first completed frame after the
    // time-out; the next pending capture starts at the frame after that. The job is put in
    // flight by hand, since the driver answers too quickly to be caught waiting.
    auto in_flight = [&](std::string path, Flag mapping) {
        CaptureJob job;
        job.path = std::move(path);
        job.mapping = std::move(mapping);
        job.started = std::chrono::steady_clock::now();
        // 64 pixels take exactly 256 bytes, so these rows carry no padding and the buffer below
        // needs 256 * 48 bytes.
        job.width = 64, job.height = 48, job.padded_row_bytes = 256;
        auto buffer = r.device.create_buffer(
            {"frame-capture", 256 * 48, gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
        EXPECT_TRUE(buffer.ok());
        job.buffer = *buffer;
        r.captures.in_flight = std::move(job);
    };
    const std::string slow = (dir.path() / "slow.png").string(), next = (dir.path() / "next.png").string();
    // held must stay alive for the rest of the test. If it were destroyed, the mapping would count
    // as vanished, which is the other failure tested below, instead of unanswered.
    auto [never, held] = Flag::make();
    in_flight(slow, never);
    ASSERT_TRUE(r.request_capture(next));
    r.readback_timeout = std::chrono::milliseconds(0);
    ASSERT_FALSE(r.render().has_value());
    EXPECT_EQ(r.capture_state(slow), CaptureState::Failed);
    EXPECT_EQ(r.capture_state(next), CaptureState::Queued);
    // Without the longer limit, the read-back of next could itself time out during settle.
    r.readback_timeout = std::chrono::seconds(120);
    settle();
    EXPECT_EQ(r.capture_state(next), CaptureState::Saved);

    // A mapping whose callback vanished without answering.
    const std::string vanished = (dir.path() / "vanished.png").string();
    {
        // dropped dies at the end of this block while the job keeps its copy of gone, so the next
        // frame finds a mapping that nobody can answer any more.
        auto [gone, dropped] = Flag::make();
        in_flight(vanished, gone);
    }
    ASSERT_FALSE(r.render().has_value());
    EXPECT_EQ(r.capture_state(vanished), CaptureState::Failed);
    // The whole list is compared, so each failure must be logged exactly once and in this order,
    // with the one good save in between.
    EXPECT_EQ(messages(capture, POLL),
              (std::vector<std::string>{"capture: save failed", "capture: readback timed out, abandoning",
                                        "capture: frame saved", "capture: buffer mapping failed"}));
}

TEST_F(CaptureFrames, DrainAndTheBlockingReadback) {
    Renderer& r = *renderer;
    EXPECT_EQ(r.offscreen_rgba(), std::nullopt);  // no frame drawn yet
    EXPECT_TRUE(r.drain_capture(5));              // nothing requested: no frame needed
    EXPECT_FALSE(r.offscreen_frame.has_value());
    EXPECT_TRUE(r.drain_capture_until(std::chrono::nanoseconds(0)));

    ASSERT_TRUE(r.request_capture((dir.path() / "d.png").string()));
    // With no frames allowed the request cannot move, so the drain reports false and, as checked
    // below, draws nothing.
    EXPECT_FALSE(r.drain_capture(0));
    EXPECT_FALSE(r.drain_capture_until(std::chrono::nanoseconds(0)));
    EXPECT_FALSE(r.offscreen_frame.has_value());
    EXPECT_TRUE(r.drain_capture_until(std::chrono::seconds(60)));
    const auto rgba = r.offscreen_rgba();
    ASSERT_TRUE(rgba.has_value());
    ASSERT_EQ(rgba->size(), 64u * 48 * 4);
    // The empty frame's backdrop, sRGB (22, 22, 28).
    EXPECT_EQ((std::vector<std::uint8_t>(rgba->begin(), rgba->begin() + 4)), (std::vector<std::uint8_t>{22, 22, 28, 255}));
    // The drain waits for the read-back, but the PNG may still be being written. Settling here
    // collects that save before dir is destroyed with the fixture.
    settle();
}

}  // namespace
