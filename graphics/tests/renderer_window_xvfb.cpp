// The renderer made on a window under X (Xvfb in CI): the back-end fallback and its warning,
// the adapter event, and the configuration chosen from each scripted list of surface facts.

#include <gtest/gtest.h>

#include <memory>

#include "support/scripted_facts.hpp"
#include "support/window_fixture.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;

// Each test reads the log through this one target, so it must match the target the renderer logs
// under. With a mismatch `capture.events(INIT)` would come back empty, and the checks that expect
// no warning would pass without proving anything.
constexpr const char* INIT = "vlk_graphics::renderer::init";

class RendererWindow : public WindowTest {
protected:
    RendererWindow() : WindowTest("renderer test") {}

    // Keeps the order of the captured events and drops the other levels, so the Info event about
    // the adapter never counts as a warning. The result holds copies and can be indexed after the
    // capture has moved on.
    std::vector<log::Event> warnings(const log::Capture& capture) const {
        std::vector<log::Event> out;
        for (auto& e : capture.events(INIT)) {
            if (e.level == log::Level::Warn) out.push_back(e);
        }
        return out;
    }
};

TEST_F(RendererWindow, AutoOnTheWindow) {
    log::Capture capture;
    auto made = Renderer::create(window);
    // The streamed `std::get` is evaluated only when the assertion fails, that is, when the
    // variant holds the error; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<Renderer>(made)) << std::get<RendererError>(made).display();
    Renderer& r = std::get<Renderer>(made);
    const auto events = capture.events(INIT);
    // Exactly one event also rules out a warning, and the assertion guards the `events[0]` reads
    // below.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Info);
    EXPECT_EQ(events[0].message, "graphics adapter");
    EXPECT_EQ(events[0].fields, (std::vector<log::Field>{{"backend", "Gl"}}));

    EXPECT_EQ(r.device.label(), "renderer-device");
    ASSERT_TRUE(r.surface.has_value());
    // The platform's lists: the first sRGB format, the first alpha mode, copy source offered.
    EXPECT_EQ(r.config.format, gpu::TextureFormat::Bgra8UnormSrgb);
    EXPECT_EQ(r.config.usage, gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC);
    EXPECT_EQ(r.config.width, 64u);
    EXPECT_EQ(r.config.height, 48u);
    EXPECT_EQ(r.config.present_mode, gpu::PresentMode::Fifo);
    EXPECT_EQ(r.config.desired_maximum_frame_latency, 1u);
    EXPECT_EQ(r.config.alpha_mode, gpu::CompositeAlphaMode::Opaque);
    EXPECT_TRUE(r.config.view_formats.empty());
    EXPECT_EQ(r.present_modes, (std::vector<gpu::PresentMode>{gpu::PresentMode::Fifo, gpu::PresentMode::Immediate}));
    const std::uint32_t max_side = r.device.limits().max_texture_dimension_2d;
    // The side is the device's limit held between 2048 and 4096, then cut back to the limit
    // itself. A limit of 8192 gives 4096 and one of 3000 gives 3000; one of 1024 is raised to 2048
    // by the clamp and brought back to 1024 by the outer `min`.
    EXPECT_EQ(r.sprite_atlas.side, std::min(std::clamp(max_side, 2048u, 4096u), max_side));
    // The surface was configured for the window: it hands out a frame of that size.
    auto frame = r.facts->get_current_texture(*r.surface);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(frame->status, gpu::SurfaceStatus::Good);
    EXPECT_EQ(frame->texture.width(), 64u);
    EXPECT_EQ(frame->texture.format(), gpu::TextureFormat::Bgra8UnormSrgb);
}

TEST_F(RendererWindow, AnUnavailableApiFallsBackToAutoWithOneWarning) {
    for (GraphicsApi api : {GraphicsApi::Vulkan, GraphicsApi::DirectX12}) {
        SCOPED_TRACE(debug_name(api));
        // A fresh capture for each API, open before the renderer is made, keeps the first round's
        // warning out of the second round's count.
        log::Capture capture;
        auto made = Renderer::new_with_api(window, api);
        ASSERT_TRUE(std::holds_alternative<Renderer>(made)) << std::get<RendererError>(made).display();
        const auto warned = warnings(capture);
        ASSERT_EQ(warned.size(), 1u);
        ASSERT_EQ(warned[0].fields.size(), 2u);
        EXPECT_EQ(warned[0].fields[0], (log::Field{"api", debug_name(api)}));
        EXPECT_EQ(warned[0].fields[1].name, "error");
        // `rfind` with position 0 can match only at the start, so this is a prefix test; the rest
        // of the error text is left free.
        EXPECT_EQ(warned[0].fields[1].value.rfind("CreateSurface(", 0), 0u) << warned[0].fields[1].value;
        const auto events = capture.events(INIT);
        // The adapter event comes last, after the warning: the requested API failed first, and the
        // second attempt then found an adapter.
        EXPECT_EQ(events.back().message, "graphics adapter");
    }
    // OpenGL itself is there: no warning.
    log::Capture capture;
    auto made = Renderer::new_with_api(window, GraphicsApi::OpenGl);
    ASSERT_TRUE(std::holds_alternative<Renderer>(made));
    EXPECT_TRUE(warnings(capture).empty());
}

TEST_F(RendererWindow, NoAdapterIsTheErrorOfAutoWithoutAWarning) {
    auto facts = std::make_shared<ScriptedFacts>();
    facts->no_adapter = true;
    {
        log::Capture capture;
        auto made = Renderer::new_with_api(window, GraphicsApi::Auto, facts);
        ASSERT_TRUE(std::holds_alternative<RendererError>(made));
        EXPECT_EQ(std::get<RendererError>(made), RendererError::no_adapter());
        // Auto has nothing further to fall back to, so the failure is only returned: neither a
        // warning nor an adapter event is logged.
        EXPECT_TRUE(capture.events(INIT).empty());
    }
    {
        // The fallback's own error is returned; the first is only in the warning.
        log::Capture capture;
        auto made = Renderer::new_with_api(window, GraphicsApi::Vulkan, facts);
        ASSERT_TRUE(std::holds_alternative<RendererError>(made));
        EXPECT_EQ(std::get<RendererError>(made), RendererError::no_adapter());
        EXPECT_EQ(warnings(capture).size(), 1u);
    }
}

TEST_F(RendererWindow, TheConfigurationFollowsTheScriptedSurfaceLists) {
    using F = gpu::TextureFormat;
    using A = gpu::CompositeAlphaMode;
    using P = gpu::PresentMode;
    constexpr std::uint32_t all_usages = gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC;
    // Each row pairs the lists a surface offers with the configuration expected from them. Where
    // `ok` is false the loop stops at the error kind, so the format, alpha, usage and warning
    // count of that row are fillers that are never compared.
    struct Case {
        const char* name;
        gpu::SurfaceCapabilities caps;
        bool ok;
        F format;
        A alpha;
        std::uint32_t usage;
        std::size_t warnings;
    };
    // The order inside each list matters. In the second row the linear Bgra8Unorm is passed over
    // and Rgba8UnormSrgb wins over the later Bgra8UnormSrgb; in the first there is no sRGB format,
    // so the head of the list, Rgba8Unorm, is taken and one warning is due.
    const Case cases[] = {
        {"linear only: the first, with the warning", {{F::Rgba8Unorm, F::Bgra8Unorm}, {P::Fifo}, {A::Opaque}, all_usages},
         true, F::Rgba8Unorm, A::Opaque, all_usages, 1},
        {"the first sRGB format", {{F::Bgra8Unorm, F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}, {P::Fifo}, {A::Opaque}, all_usages},
         true, F::Rgba8UnormSrgb, A::Opaque, all_usages, 0},
        {"the first alpha mode", {{F::Bgra8UnormSrgb}, {P::Mailbox, P::Fifo}, {A::PreMultiplied, A::Opaque}, all_usages},
         true, F::Bgra8UnormSrgb, A::PreMultiplied, all_usages, 0},
        {"no copy source: frames cannot be captured",
         {{F::Bgra8UnormSrgb}, {P::Fifo}, {A::Opaque}, gpu::TextureUsage::RENDER_ATTACHMENT}, true, F::Bgra8UnormSrgb,
         A::Opaque, gpu::TextureUsage::RENDER_ATTACHMENT, 0},
        {"no format", {{}, {P::Fifo}, {A::Opaque}, all_usages}, false, F::Rgba8Unorm, A::Opaque, 0, 0},
        {"no alpha mode", {{F::Bgra8UnormSrgb}, {P::Fifo}, {}, all_usages}, false, F::Rgba8Unorm, A::Opaque, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = std::make_shared<ScriptedFacts>();
        // Set before the renderer is made, because the configuration is chosen during creation.
        facts->capabilities_ = c.caps;
        log::Capture capture;
        auto made = Renderer::new_with_api(window, GraphicsApi::Auto, facts);
        // Fatal on a mismatch, since both branches below call `std::get` for the alternative that
        // `ok` promises.
        ASSERT_EQ(std::holds_alternative<Renderer>(made), c.ok);
        if (!c.ok) {
            EXPECT_EQ(std::get<RendererError>(made).kind(), RendererError::Kind::CreateSurface);
            continue;
        }
        const Renderer& r = std::get<Renderer>(made);
        EXPECT_EQ(r.config.format, c.format);
        EXPECT_EQ(r.config.alpha_mode, c.alpha);
        EXPECT_EQ(r.config.usage, c.usage);
        // The offered present modes are kept whole and in order, Mailbox before Fifo in the third
        // row, not reduced to the configured one.
        EXPECT_EQ(r.present_modes, c.caps.present_modes);
        const auto warned = warnings(capture);
        ASSERT_EQ(warned.size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(warned[0].message, "no sRGB surface format available; sprite colors may render too dark");
            EXPECT_TRUE(warned[0].fields.empty());
        }
        // The painter draws in the chosen format.
        EXPECT_TRUE(r.painter.pipeline);
    }
}

TEST_F(RendererWindow, ScriptedAcquireOutcomesComeBackInOrder) {
    auto facts = std::make_shared<ScriptedFacts>();
    // Outcomes are handed out one for each acquire. Creating the renderer must not use one up, or
    // Outdated would be missing from the front of `seen`.
    facts->acquire = {gpu::SurfaceStatus::Outdated, gpu::SurfaceStatus::Suboptimal, gpu::SurfaceStatus::Occluded};
    auto made = Renderer::create(window, facts);
    ASSERT_TRUE(std::holds_alternative<Renderer>(made));
    Renderer& r = std::get<Renderer>(made);
    std::vector<gpu::SurfaceStatus> seen;
    // Four acquires against three scripted outcomes: the last shows that a spent script answers
    // Good.
    for (int i = 0; i < 4; ++i) {
        auto got = r.facts->get_current_texture(*r.surface);
        ASSERT_TRUE(got.ok());
        seen.push_back(got->status);
        // Outdated and Occluded are still `ok()` results but carry no texture, so a caller has to
        // look at the status before drawing; Suboptimal does come with one.
        EXPECT_EQ(bool(got->texture), got->status == gpu::SurfaceStatus::Suboptimal || got->status == gpu::SurfaceStatus::Good);
    }
    EXPECT_EQ(seen, (std::vector<gpu::SurfaceStatus>{gpu::SurfaceStatus::Outdated, gpu::SurfaceStatus::Suboptimal,
                                                     gpu::SurfaceStatus::Occluded, gpu::SurfaceStatus::Good}));
}

}  // namespace
