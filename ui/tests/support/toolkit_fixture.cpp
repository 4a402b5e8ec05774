/*
 * Builds the plain values that the toolkit's tests compare with: a theme, PNG bytes, the text
 * metrics and colours turned back into sRGB bytes. The theme and srgb_of() work as a pair, since a
 * token's bytes go into a queued linear colour and come back out for an exact comparison. The
 * metrics are loaded once and shared by the whole test program, and loading them sets the asset
 * folder in the environment.
 */
#include "support/toolkit_fixture.hpp"

#include <cmath>
#include <cstdlib>

#include "png.hpp"
#include "vlk_graphics/color.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace vlk_ui_test {

vlk_ui::Theme test_theme() {
    vlk_ui::Theme t;
    std::uint8_t n = 10;
    // Steps by 3 so that tokens share no byte value: {10, 11, 12}, then {13, 14, 15}. The 82nd
    // token, {253, 254, 255}, is the last before n wraps.
    auto next = [&n] {
        Srgb8 c{n, std::uint8_t(n + 1), std::uint8_t(n + 2), 255};
        n += 3;
        return c;
    };
    for (Srgb8* c : {&t.panel_fill, &t.panel_light, &t.panel_dark, &t.tick_fill, &t.well_fill, &t.edge_light,
                     &t.edge_dark, &t.frame_fill, &t.frame_dark, &t.frame_light, &t.pin_outer, &t.rule, &t.hover,
                     &t.selected, &t.well_highlight, &t.signal_a, &t.signal_b, &t.signal_c, &t.field_fill,
                     &t.field_ring, &t.field_ring_alt, &t.scroll_track, &t.text_body, &t.text_alt, &t.text_muted,
                     &t.text_aside, &t.text_title})
        *c = next();
    for (auto& c : t.card_fill) c = next();
    t.card_tones = 3;
    for (auto& c : t.rarity_text) c = next();
    return t;
}

std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    vorlix_testing::TempDir dir;
    auto file = dir / "image.png";
    auto written = launcher::tools::write_png(file, rgba, int(width), int(height), 4);
    EXPECT_TRUE(written) << (written ? "" : written.error());
    // Read while dir is still in scope, since the image exists only as a file inside it.
    std::string bytes = vorlix_testing::read_file(file);
    return {bytes.begin(), bytes.end()};
}

const vlk_ui::TextMetrics& metrics() {
    static const vlk_ui::TextMetrics m = [] {
        ::setenv("VLK_ASSETS_DIR", VLK_BUILD_ASSETS_DIR, 1);
        auto loaded = vlk_ui::TextMetrics::load();
        if (!loaded) {
            ADD_FAILURE() << loaded.error();
            // The function returns a reference, and without loaded metrics there is nothing it
            // could refer to.
            std::abort();
        }
        return std::move(*loaded);
    }();
    return m;
}

Srgb8 srgb_of(const Color& c) {
    const auto& table = vlk_graphics::LINEAR();
    auto byte = [&](float v) {
        int best = 0;
        // A strict comparison over the whole table, so the lower byte wins a tie.
        for (int i = 1; i < 256; ++i)
            if (std::fabs(table[i] - v) < std::fabs(table[best] - v)) best = i;
        return std::uint8_t(best);
    };
    // Alpha does not go through the table: 0.5 gives 127.5, which rounds to 128.
    return Srgb8{byte(c.r), byte(c.g), byte(c.b), std::uint8_t(std::lround(c.a * 255.0f))};
}

void PrintTo(const Fill& f, std::ostream* os) {
    *os << "(" << f.rect.x << ", " << f.rect.y << ", " << f.rect.w << ", " << f.rect.h << ") rgba(" << int(f.colour.r)
        << ", " << int(f.colour.g) << ", " << int(f.colour.b) << ", " << int(f.colour.a) << ")";
}

Color queued(Srgb8 c) { return c.color(); }

}  // namespace vlk_ui_test
