// The offscreen renderer on the real driver: its configuration and initial record, what the
// adapter's facts decide, the faces through the asset folder, and the limits it asks for.

#include "vlk_graphics/renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/renderer_fixture.hpp"
#include "support/scripted_facts.hpp"
#include "vlk_graphics/log.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;
namespace fs = std::filesystem;

// Builds offscreen renderers and reads their fields straight after construction, so each test
// varies one input: the size, the scripted adapter facts or the font folder. SetUp points
// VLK_ASSETS_DIR at the build's assets before a test body runs, because construction loads the
// faces and fails without the regular one. A result is either a renderer or an error; made unwraps
// it where success is expected, and the failure tests look at the variant themselves.
class RendererInit : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        env.set("VLK_ASSETS_DIR", VLK_BUILD_ASSETS_DIR);
    }

    // On an error the failure is recorded first, for its text; std::get then throws, which ends
    // the test before it can use a renderer that does not exist.
    static Renderer made(RendererResult r) {
        if (auto* e = std::get_if<RendererError>(&r)) ADD_FAILURE() << e->display();
        return std::get<Renderer>(std::move(r));
    }

    // A member, so that it outlives every renderer a test body makes; the face test sets the same
    // variable again to point at its own folder.
    vorlix_testing::ScopedEnv env;
};

TEST_F(RendererInit, OffscreenConfigurationAndInitialRecord) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    // The two sides are raised to 1 separately: 0 x 5 becomes 1 x 5 and keeps its height.
    for (const Case c : {Case{64, 48, 64, 48}, Case{0, 5, 1, 5}, Case{7, 0, 7, 1}, Case{0, 0, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // The capture has to start before construction, or the check for silence at the end of the
        // loop would prove nothing.
        log::Capture capture;
        auto made_r = Renderer::new_offscreen(c.w, c.h);
        // The streamed message is evaluated only when the assertion fails, so std::get reads the
        // error only when there is one.
        ASSERT_TRUE(std::holds_alternative<Renderer>(made_r)) << std::get<RendererError>(made_r).display();
        const Renderer& r = std::get<Renderer>(made_r);
        EXPECT_EQ(r.config.width, c.want_w);
        EXPECT_EQ(r.config.height, c.want_h);
        EXPECT_EQ(r.config.format, gpu::TextureFormat::Rgba8UnormSrgb);
        // COPY_SRC is what allows a finished frame to be copied out of its texture for reading
        // back.
        EXPECT_EQ(r.config.usage, gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC);
        EXPECT_EQ(r.config.present_mode, gpu::PresentMode::Fifo);
        EXPECT_EQ(r.config.desired_maximum_frame_latency, 2u);
        EXPECT_EQ(r.config.alpha_mode, gpu::CompositeAlphaMode::Auto);
        EXPECT_TRUE(r.config.view_formats.empty());
        EXPECT_FALSE(r.surface.has_value());
        EXPECT_TRUE(r.present_modes.empty());
        EXPECT_FALSE(r.offscreen_frame.has_value());
        EXPECT_EQ(r.device.label(), "renderer-device-offscreen");
        EXPECT_EQ(r.sprite_atlas.side, 2048u);
        // Every face of the build's asset folder loads.
        EXPECT_TRUE(r.font_oblique.has_value());
        EXPECT_TRUE(r.font_bold.has_value());
        EXPECT_EQ(r.layer, Layer::base());
        // The queue tests index this table directly, up to 35 for the system band, so a change of
        // its size reaches them too.
        EXPECT_EQ(r.bands.size(), 36u);
        EXPECT_TRUE(r.clips.empty() && r.placed.empty() && r.images.empty() && !r.lightmap && !r.atlas_overflow);
        EXPECT_EQ(r.last_hd_scale, 0xFFFFFFFFu);
        EXPECT_EQ(r.hd_mode, HdMode::Off);
        EXPECT_EQ(r.zoom, 1.0f);
        // One check over several members: a failure says that something is already set, not which
        // one.
        EXPECT_FALSE(r.world_view || r.map_target || r.hd_target || r.hd_views || r.hd_filter || r.god_label);
        // The offscreen constructor says nothing.
        EXPECT_TRUE(capture.events("vlk_graphics::renderer::init").empty());
    }
}

TEST_F(RendererInit, TheAdapterDecidesSoftwareTimeOutAndViewFormats) {
    struct Case {
        gpu::DeviceType type;
        std::uint32_t flags;
        bool software;
        long timeout_ms;
        bool view_formats_ok;
    };
    // The time-out follows the device type, two minutes for a Cpu adapter and five seconds for the
    // others. View formats follow the flag alone: the discrete and integrated rows differ in it
    // but share the time-out.
    const Case cases[] = {
        {gpu::DeviceType::Cpu, gpu::DownlevelFlags::VIEW_FORMATS, true, 120'000, true},
        {gpu::DeviceType::DiscreteGpu, 0, false, 5'000, false},
        {gpu::DeviceType::IntegratedGpu, gpu::DownlevelFlags::VIEW_FORMATS, false, 5'000, true},
    };
    for (const Case& c : cases) {
        auto facts = std::make_shared<ScriptedFacts>();
        facts->device_type_ = c.type;
        facts->downlevel_flags_ = c.flags;
        // The facts are shared, so the test can still read the request count after the renderer
        // has used them.
        Renderer r = made(Renderer::new_offscreen(8, 8, facts));
        EXPECT_EQ(r.software, c.software);
        EXPECT_EQ(r.readback_timeout.count(), c.timeout_ms);
        EXPECT_EQ(r.view_formats_ok, c.view_formats_ok);
        EXPECT_EQ(facts->adapter_requests, 1);
    }
    // The platform's own answers for this driver.
    Renderer real = made(Renderer::new_offscreen(8, 8));
    // Without scripted facts the answers must match those of the fixture's own device.
    EXPECT_EQ(real.software, device.adapter_info().device_type == gpu::DeviceType::Cpu);
    EXPECT_EQ(real.view_formats_ok, (device.downlevel_flags() & gpu::DownlevelFlags::VIEW_FORMATS) != 0);
}

TEST_F(RendererInit, NoAdapterFailsConstruction) {
    auto facts = std::make_shared<ScriptedFacts>();
    facts->no_adapter = true;
    auto r = Renderer::new_offscreen(8, 8, facts);
    ASSERT_TRUE(std::holds_alternative<RendererError>(r));
    EXPECT_EQ(std::get<RendererError>(r), RendererError::no_adapter());
}

TEST_F(RendererInit, TheRegularFaceIsRequiredTheStyleFacesAreNot) {
    struct Case {
        std::vector<const char*> present;
        bool ok, oblique, bold;
        std::size_t warnings;
    };
    // Each missing style face costs one warning, so the regular face alone gives 2. The last row
    // has both style faces and still fails; its warning count is not compared, since the loop
    // moves on after the error.
    const Case cases[] = {
        {{REGULAR_FACE}, true, false, false, 2},
        {{REGULAR_FACE, OBLIQUE_FACE}, true, true, false, 1},
        {{REGULAR_FACE, BOLD_FACE}, true, false, true, 1},
        {{OBLIQUE_FACE, BOLD_FACE}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so no face copied for an earlier row can satisfy a later
        // one.
        vorlix_testing::TempDir dir;
        fs::create_directories(dir / "fonts");
        // copy_file creates no directories, so the fonts folder has to exist before this loop.
        for (const char* rel : c.present) fs::copy_file(fs::path(VLK_BUILD_ASSETS_DIR) / rel, dir / rel);
        env.set("VLK_ASSETS_DIR", dir.path().string());
        log::Capture capture;
        auto r = Renderer::new_offscreen(8, 8);
        ASSERT_EQ(std::holds_alternative<Renderer>(r), c.ok);
        if (!c.ok) {
            const RendererError& e = std::get<RendererError>(r);
            EXPECT_EQ(e.kind(), RendererError::Kind::Font);
            // rfind from position 0 tests for a prefix; the rest of the message is left open
            // because the folder differs from run to run.
            EXPECT_EQ(e.display().rfind("font: font asset not found: ", 0), 0u) << e.display();
            continue;
        }
        const Renderer& made_r = std::get<Renderer>(r);
        EXPECT_EQ(made_r.font_oblique.has_value(), c.oblique);
        EXPECT_EQ(made_r.font_bold.has_value(), c.bold);
        std::size_t warnings = 0;
        // Counts warnings from all log targets, so an unrelated warning during construction would
        // break the numbers too.
        for (const auto& e : capture.events()) warnings += e.level == log::Level::Warn;
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(RendererInit, SurfaceLimitsAreTheDefaultsWithTheAdaptersTextureSides) {
    gpu::Instance instance;
    auto adapter = instance.request_adapter();
    ASSERT_TRUE(adapter.has_value());
    // Only the three texture sides come from the adapter; the buffer size and the bind group count
    // below must stay at the downlevel defaults, even where the adapter offers more.
    const gpu::Limits want = surface_limits(*adapter);
    const gpu::Limits defaults = gpu::Limits::downlevel_defaults();
    EXPECT_EQ(want.max_texture_dimension_1d, adapter->limits().max_texture_dimension_1d);
    EXPECT_EQ(want.max_texture_dimension_2d, adapter->limits().max_texture_dimension_2d);
    EXPECT_EQ(want.max_texture_dimension_3d, adapter->limits().max_texture_dimension_3d);
    EXPECT_EQ(want.max_buffer_size, defaults.max_buffer_size);
    EXPECT_EQ(want.max_bind_groups, defaults.max_bind_groups);
    // The offscreen device has to be given the adapter's 2D side as well, or larger images would
    // be refused.
    Renderer r = made(Renderer::new_offscreen(8, 8));
    EXPECT_EQ(r.max_image_side(), adapter->limits().max_texture_dimension_2d);
}

}  // namespace
