#pragma once
// What the toolkit's tests share: a theme of distinct tokens, PNG bytes made from pixels,
// the text metrics over the build's fonts, and an offscreen renderer with a recording
// sprite painter whose band queues the tests read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "vlk_ui/paint.hpp"

namespace vlk_ui_test {

using vlk_graphics::Color;
using vlk_graphics::Rect;
using vlk_ui::Srgb8;

// Every token different, so a read-back tells which token a fill took.
vlk_ui::Theme test_theme();

// An image encoded as PNG: RGBA rows top first.
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

// Points VLK_ASSETS_DIR at the build's assets, where the DejaVu faces lie.
const vlk_ui::TextMetrics& metrics();

// The colour the context queues for a token at a fade.
Color queued(Srgb8 c);

struct SpriteCall {
    bool item = true;  // else host
    vlk_ui::ItemSprite sprite;
    std::uint32_t id = 0;
    Rect rect;
};

// Records what the context hands the host.
class RecordingPainter : public vlk_ui::SpritePainter {
public:
    void item(vlk_graphics::Renderer&, vlk_ui::ItemSprite sprite, const Rect& r) override {
        calls.push_back({true, sprite, 0, r});
    }
    void host(vlk_graphics::Renderer&, std::uint32_t id, const Rect& r) override { calls.push_back({false, {}, id, r}); }
    std::vector<SpriteCall> calls;
};

// A fill as a test expects it: a physical rectangle and the colour's sRGB bytes.
struct Fill {
    Rect rect;
    Srgb8 colour;
    friend bool operator==(const Fill&, const Fill&) = default;
};
void PrintTo(const Fill& f, std::ostream* os);

// One painting and the fills it must queue, in order.
struct PaintCase {
    const char* what;
    float scale;
    std::function<void(vlk_ui::PaintCx&)> paint;
    std::vector<Fill> want;
};

// An offscreen renderer on the machine's driver; skipped without one, unless
// VORLIX_REQUIRE_GPU is set. The fixture's device is the renderer's.
class PaintTest : public vlk_graphics_test::GpuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Empty queues, the current layer Raised.
    void reset();
    // A context at the scale over a fresh set of queues in the Raised layer.
    vlk_ui::PaintCx& cx(float scale = 1);
    // Each case on empty queues.
    void run(const std::vector<PaintCase>& cases);
    // Fills queued so far, their colours turned back into sRGB bytes.
    std::vector<Fill> fills() const;
    std::span<const vlk_graphics::TextEntry> texts() const;
    std::span<const vlk_graphics::FontStyle> styles() const;

    // The queued fills and texts of the band drawn through the renderer's painter into a
    // w x h target over a dark backdrop, and read back.
    vlk_graphics_test::Picture draw(std::uint32_t w, std::uint32_t h);

    // The driver's threads end with the renderer while the test program still runs, not
    // among the static destructors that the leak check at exit runs beside.
    static void TearDownTestSuite() { renderer_.reset(); }

    static inline std::unique_ptr<vlk_graphics::Renderer> renderer_;
    vlk_ui::Theme theme = test_theme();
    RecordingPainter painter;
    std::optional<vlk_ui::PaintCx> cx_;
};

// The sRGB bytes of a queued linear colour: the nearest byte of each channel through the
// renderer's table, alpha times 255 rounded.
Srgb8 srgb_of(const Color& c);

}  // namespace vlk_ui_test
