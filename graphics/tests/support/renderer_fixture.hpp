#pragma once
// An offscreen renderer on the machine's driver with the build's DejaVu faces.

#include <optional>

#include "support/gpu_fixture.hpp"
#include "vlk_graphics/renderer/renderer.hpp"
#include "vorlix_testing/scoped_env.hpp"

namespace vlk_graphics_test {

class RendererTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("VLK_ASSETS_DIR", VLK_BUILD_ASSETS_DIR);
        auto made = vlk_graphics::Renderer::new_offscreen(64, 48);
        if (auto* e = std::get_if<vlk_graphics::RendererError>(&made)) FAIL() << e->display();
        renderer.emplace(std::get<vlk_graphics::Renderer>(std::move(made)));
        // Targets and read-backs of the fixture go through the renderer's own device.
        device = renderer->device;
        queue = renderer->queue;
    }

    vorlix_testing::ScopedEnv env;
    std::optional<vlk_graphics::Renderer> renderer;
};

}  // namespace vlk_graphics_test
