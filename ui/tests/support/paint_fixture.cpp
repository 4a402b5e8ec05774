// The offscreen renderer of the painting tests, apart from the rest of the fixture so that
// tests that paint nothing do not link the renderer.
#include <cstdlib>

#include "support/toolkit_fixture.hpp"

namespace vlk_ui_test {

void PaintTest::SetUp() {
    GpuTest::SetUp();
    // A skip or a fatal failure in the base class returns only from the base's own function, so
    // this one has to stop by itself before it touches a device that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    // Called for its side effect: the first call sets VLK_ASSETS_DIR, which has to happen before
    // the renderer is made.
    metrics();
    // The renderer is static and shared by the tests of a suite, so only the first test to get
    // here makes it. The fixture object is new each time, which is why device and queue are
    // assigned on every run.
    if (!renderer_) {
        auto made = vlk_graphics::Renderer::new_offscreen(64, 64);
        if (auto* e = std::get_if<vlk_graphics::RendererError>(&made)) FAIL() << "no offscreen renderer: " << e->display();
        renderer_ = std::make_unique<vlk_graphics::Renderer>(std::move(std::get<vlk_graphics::Renderer>(made)));
    }
    device = renderer_->device;
    queue = renderer_->queue;
    reset();
}

vlk_graphics_test::Picture PaintTest::draw(std::uint32_t w, std::uint32_t h) {
    auto into = target(w, h);
    auto view = into.create_view({"widgets-view", std::nullopt});
    EXPECT_TRUE(view.ok());
    auto& painter = renderer_->painter;
    painter.begin(w, h);
    const auto band = vlk_graphics::Layer::raised();
    // Fills go in before texts, so text lies on top whatever order the two were queued in.
    for (const auto& f : renderer_->queued_band_fills(band)) painter.fill_rect(f.area, f.color);
    const auto texts = renderer_->queued_band_texts(band);
    const auto styles = renderer_->queued_band_text_styles(band);
    // Texts and styles are parallel lists: entry i of one belongs to entry i of the other.
    for (std::size_t i = 0; i < texts.size(); ++i)
        painter.draw_text(renderer_->face(styles[i]), texts[i].size, texts[i].text, texts[i].x, texts[i].y,
                          texts[i].color);
    const auto backdrop = Color::from_srgb8(22, 22, 28, 1);
    auto enc = device.create_command_encoder({"widgets"});
    {
        // The inner block ends the pass before the encoder is submitted below.
        auto pass = enc.begin_render_pass(
            {"widgets", {*view, vlk_graphics::gpu::LoadOp::Clear, {backdrop.r, backdrop.g, backdrop.b, 1}}});
        auto flushed = painter.flush(pass);
        EXPECT_TRUE(flushed.ok()) << (flushed ? "" : flushed.error());
    }
    submit(enc);
    return read(into);
}

void PaintTest::run(const std::vector<PaintCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.paint(cx(c.scale));
        EXPECT_EQ(fills(), c.want);
    }
}

void PaintTest::reset() {
    renderer_->clear_fills();
    renderer_->clear_texts();
    renderer_->layer = vlk_graphics::Layer::raised();
}

void PaintTest::TearDown() { cx_.reset(); }

vlk_ui::PaintCx& PaintTest::cx(float scale) {
    // Replaces the context of an earlier call, so a reference from that call must not be used any
    // more. The queues are left alone: reset() empties them.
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
