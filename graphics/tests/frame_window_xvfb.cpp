// Frames on a window under X (Xvfb in CI): every acquire outcome through the scripted
// surface, present, resize, vsync, and the capture of the window's frame.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "support/scripted_facts.hpp"
#include "support/window_fixture.hpp"
#include "vlk_graphics/capture.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"
#include "vlk_graphics/texture.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;
using S = gpu::SurfaceStatus;
using P = gpu::PresentMode;

constexpr const char* FRAME = "vlk_graphics::renderer::frame";

class FrameWindow : public WindowTest {
protected:
    FrameWindow() : WindowTest("frame test") {}

    // Builds a renderer on the fixture's window with the shared facts. If creation fails, the
    // error is added to the test's failures and std::get then throws on the wrong alternative, so
    // the test ends here instead of going on without a renderer.
    Renderer make() {
        auto made = Renderer::create(window, facts);
        if (auto* e = std::get_if<RendererError>(&made)) ADD_FAILURE() << e->display();
        return std::get<Renderer>(std::move(made));
    }

    // Shared with the renderer that make() returns, so a test can still script the next acquires
    // after the renderer exists.
    std::shared_ptr<ScriptedFacts> facts = std::make_shared<ScriptedFacts>();
};

TEST_F(FrameWindow, AcquireOutcomes) {
    struct Case {
        const char* name;
        // What the frame's acquires report, in order; a retry takes the second entry, or finds the
        // script empty.
        std::deque<S> script;
        std::optional<RendererError> want;
        std::size_t warnings;
    };
    // One Outdated or Lost costs a warning and a second acquire, and whatever that second one
    // reports is final: Lost then Lost is surface_lost with one warning, Lost then Occluded is the
    // Occluded error. The other failures are returned at once, without a warning.
    const Case cases[] = {
        {"good", {S::Good}, std::nullopt, 0},
        {"suboptimal", {S::Suboptimal}, std::nullopt, 0},
        {"outdated once", {S::Outdated}, std::nullopt, 1},
        {"lost once", {S::Lost}, std::nullopt, 1},
        {"lost twice", {S::Lost, S::Lost}, RendererError::surface_lost(), 1},
        {"outdated, then lost", {S::Outdated, S::Lost}, RendererError::surface_lost(), 1},
        {"occluded", {S::Occluded}, RendererError::surface("Occluded"), 0},
        {"time-out", {S::Timeout}, RendererError::surface_timeout(), 0},
        {"validation", {S::Validation}, RendererError::surface_out_of_memory(), 0},
        {"out of memory", {S::OutOfMemory}, RendererError::surface_out_of_memory(), 0},
        {"lost, then occluded", {S::Lost, S::Occluded}, RendererError::surface("Occluded"), 1},
    };
    Renderer r = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        r.queue_lightmap(1, 1, std::vector<Color>{Color{0, 0, 0, 1}}, {0, 0, 64, 48}, {0, 0, 64, 48});
        facts->acquire = c.script;
        EXPECT_EQ(r.render(), c.want);
        // An empty script shows that the frame acquired as often as the case expects; a missing
        // retry would leave the second status behind for the next case.
        EXPECT_TRUE(facts->acquire.empty());
        const auto events = capture.events(FRAME);
        EXPECT_EQ(events.size(), c.warnings);
        for (const auto& e : events) EXPECT_EQ(e.message, "surface lost/outdated, reconfiguring and retrying");
        // A failed frame draws nothing and leaves the lightmap queued.
        EXPECT_EQ(r.lightmap.has_value(), c.want.has_value());
        // A failed case still holds its lightmap here, so this has to come after the check above.
        r.clear_lights();
    }
    EXPECT_EQ(RendererError::surface("Occluded").display(), "surface error: Occluded");
}

TEST_F(FrameWindow, ResizePresentAndCaptureOfTheWindow) {
    Renderer r = make();
    vorlix_testing::TempDir dir;
    // Pure red in the window's BGRA frame is saved as red, not blue.
    r.queue_fill({0, 0, 2000, 2000}, Color{1, 0, 0, 1});
    const std::string first = (dir.path() / "window.png").string();
    ASSERT_TRUE(r.request_capture(first));
    EXPECT_TRUE(r.drain_capture_until(std::chrono::seconds(60)));

    // The window grows; the renderer follows it.
    glfwSetWindowSize(window->handle(), 96, 72);
    // The X server applies the new size in its own time. The wait ends after 500 rounds of 10 ms,
    // about 5 s, so a window that never grows fails the assertion below instead of hanging.
    for (int i = 0; i < 500 && window->inner_size() != std::array<std::uint32_t, 2>{96, 72}; ++i) {
        glfwPollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(window->inner_size(), (std::array<std::uint32_t, 2>{96, 72}));
    r.resize(96, 72);
    EXPECT_EQ(r.config.width, 96u);
    const std::string second = (dir.path() / "grown.png").string();
    ASSERT_TRUE(r.request_capture(second));
    EXPECT_TRUE(r.drain_capture_until(std::chrono::seconds(60)));
    // A drained capture may still be waiting for its file. Frames go on until no save is left, for
    // at most 2000 rounds of 5 ms or more, about 10 s.
    for (int i = 0; i < 2000 && !r.captures.saves.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(r.render().has_value());
    }
    ASSERT_EQ(r.capture_state(first), CaptureState::Saved);
    ASSERT_EQ(r.capture_state(second), CaptureState::Saved);
    for (auto [path, w, h] : {std::tuple{first, 64u, 48u}, std::tuple{second, 96u, 72u}}) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto picture = decode_image(bytes);
        ASSERT_TRUE(picture.ok()) << path;
        EXPECT_EQ(picture->width, w);
        EXPECT_EQ(picture->height, h);
        // The first pixel is enough: the fill, queued once before the first capture, is larger
        // than both window sizes and is drawn again in the later frames.
        EXPECT_EQ(std::vector<std::uint8_t>(picture->rgba.begin(), picture->rgba.begin() + 4),
                  (std::vector<std::uint8_t>{255, 0, 0, 255}));
    }
    // The resize may be called with a size the window does not have: then the frame is
    // outdated after its one retry.
    r.resize(0, 0);
    EXPECT_EQ(r.config.width, 1u);
    EXPECT_EQ(r.render(), RendererError::surface_outdated());
}

TEST_F(FrameWindow, VsyncChoosesFromTheOfferedModes) {
    struct Case {
        const char* name;
        std::vector<P> offered;
        P off;
    };
    // Mailbox wins over Immediate although it is offered last, so the choice follows the
    // renderer's preference and not the order of the list. With Fifo alone, turning vsync off
    // changes nothing.
    const Case cases[] = {
        {"the platform's own: Fifo, Immediate", {}, P::Immediate},
        {"mailbox first", {P::Fifo, P::Immediate, P::Mailbox}, P::Mailbox},
        {"fifo only", {P::Fifo}, P::Fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The facts outlive each case, so the last case's capabilities are dropped first; left
        // unset, they let the platform's own modes through. Both steps come before make(), which
        // needs them when it sets up the surface.
        facts->capabilities_.reset();
        if (!c.offered.empty()) {
            facts->capabilities_ = gpu::SurfaceCapabilities{{gpu::TextureFormat::Bgra8UnormSrgb}, c.offered,
                                                            {gpu::CompositeAlphaMode::Opaque},
                                                            gpu::TextureUsage::RENDER_ATTACHMENT |
                                                                gpu::TextureUsage::COPY_SRC};
        }
        Renderer r = make();
        EXPECT_EQ(r.config.present_mode, P::Fifo);
        r.set_vsync(false);
        EXPECT_EQ(r.config.present_mode, c.off);
        // A frame after each switch shows that the surface really works in the new mode, not only
        // that the field changed.
        EXPECT_FALSE(r.render().has_value());
        r.set_vsync(true);
        EXPECT_EQ(r.config.present_mode, P::Fifo);
        EXPECT_FALSE(r.render().has_value());
    }
}

TEST_F(FrameWindow, ASurfaceWithoutCopySourceRefusesCaptures) {
    facts->capabilities_ = gpu::SurfaceCapabilities{{gpu::TextureFormat::Bgra8UnormSrgb},
                                                    {P::Fifo},
                                                    {gpu::CompositeAlphaMode::Opaque},
                                                    gpu::TextureUsage::RENDER_ATTACHMENT};
    Renderer r = make();
    log::Capture capture;
    EXPECT_FALSE(r.request_capture("never.png"));
    // A refused request leaves no state behind for its path.
    EXPECT_EQ(r.capture_state("never.png"), std::nullopt);
    const auto events = capture.events("vlk_graphics::renderer::capture_queue");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "capture: this surface cannot be read back");
    EXPECT_EQ(events[0].fields, (std::vector<log::Field>{{"path", "never.png"}}));
}

}  // namespace
