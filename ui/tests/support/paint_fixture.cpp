// The offscreen renderer of the painting tests, apart from the rest of the fixture so that
// tests that paint nothing do not link the renderer.
#include <cstdlib>

#include "support/toolkit_fixture.hpp"

namespace vlk_ui_test {

void PaintTest::SetUp() {
    metrics();
    if (!renderer_) {
        auto made = vlk_graphics::Renderer::new_offscreen(64, 64);
        if (auto* e = std::get_if<vlk_graphics::RendererError>(&made)) {
            const char* require = std::getenv("VORLIX_REQUIRE_GPU");
            if (require && *require) FAIL() << "no offscreen renderer: " << e->display();
            GTEST_SKIP() << "no offscreen renderer: " << e->display();
        }
        renderer_ = std::make_unique<vlk_graphics::Renderer>(std::move(std::get<vlk_graphics::Renderer>(made)));
    }
    reset();
}

void PaintTest::reset() {
    renderer_->clear_fills();
    renderer_->clear_texts();
    renderer_->layer = vlk_graphics::Layer::raised();
}

void PaintTest::TearDown() { cx_.reset(); }

vlk_ui::PaintCx& PaintTest::cx(float scale) {
    cx_.emplace(vlk_ui::PaintCx{painter, *renderer_, theme, metrics(), scale, 1.0f});
    return *cx_;
}

std::vector<Fill> PaintTest::fills() const {
    std::vector<Fill> out;
    for (const auto& f : renderer_->queued_band_fills(vlk_graphics::Layer::raised())) out.push_back({f.area, srgb_of(f.color)});
    return out;
}

std::span<const vlk_graphics::TextEntry> PaintTest::texts() const {
    return renderer_->queued_band_texts(vlk_graphics::Layer::raised());
}

std::span<const vlk_graphics::FontStyle> PaintTest::styles() const {
    return renderer_->queued_band_text_styles(vlk_graphics::Layer::raised());
}

}  // namespace vlk_ui_test
