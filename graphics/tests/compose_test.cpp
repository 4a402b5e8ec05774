// World composition on an offscreen renderer: when it composes, the debug event of the HD
// factor, the targets kept across frames, the map too large for the device, and where the
// placed sprites land in the composed picture, read back from the driver.

#include "vlk_graphics/renderer/compose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/renderer_fixture.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;

// The log target that compose_events filters by; with any other string the event counts below
// would stay at zero.
constexpr const char* kTarget = "vlk_graphics::renderer::compose";

class ComposeTest : public RendererTest {
protected:
    // A 32 x 32 sprite of one opaque colour.
    void upload(std::uint64_t id, std::array<std::uint8_t, 3> rgb) {
        // 32 * 32 * 4 gives 4096 bytes, four for each pixel.
        std::vector<std::uint8_t> px(32 * 32 * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = rgb[0], px[i + 1] = rgb[1], px[i + 2] = rgb[2], px[i + 3] = 255;
        ASSERT_TRUE(renderer->upload_sprite(id, px).has_value());
    }

    std::vector<log::Event> compose_events(const log::Capture& c) { return c.events(kTarget); }
};

TEST_F(ComposeTest, NothingIsComposedOrLoggedWithoutAWorldViewToCompose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each entry spoils one thing: no view at all, an empty or negative side, or a tile size that
    // is zero, negative or NaN. NaN needs its own cases because every ordered comparison with it
    // is false, so a plain "<= 0" test would let it through.
    const std::optional<std::pair<Rect, float>> views[] = {
        std::nullopt,
        std::pair{Rect{0, 0, 0, 360}, 64.0f},
        std::pair{Rect{0, 0, 640, 0}, 64.0f},
        std::pair{Rect{0, 0, 640, 360}, 0.0f},
        std::pair{Rect{0, 0, 640, 360}, -32.0f},
        std::pair{Rect{0, 0, -640, 360}, 64.0f},
        std::pair{Rect{0, 0, 640, 360}, nan},
        std::pair{Rect{0, 0, nan, 360}, 64.0f},
    };
    // A filter is wanted and composition is forced, so only the view itself can be the reason that
    // nothing is composed.
    renderer->hd_mode = HdMode::Xbr;
    renderer->force_compose = true;
    log::Capture capture;
    for (const auto& v : views) {
        renderer->world_view = v;
        EXPECT_FALSE(compose_smooth_map(*renderer).has_value());
    }
    EXPECT_TRUE(compose_events(capture).empty());
    // The starting value is still there, which shows that these calls returned before any factor
    // was recorded.
    EXPECT_EQ(renderer->last_hd_scale, 0xFFFFFFFFu);
    EXPECT_FALSE(renderer->map_target.has_value());
}

TEST_F(ComposeTest, TheScaleEventComesOnTheFirstFrameAndThenOnlyWhenTheScaleChanges) {
    log::Capture capture;
    renderer->hd_mode = HdMode::Xbr;
    struct Step {
        float tile;
        bool software;
        std::optional<std::string> scale;  // the event's scale; none when the logged value stays
    };
    // The steps depend on their order, since an event is due only when the factor differs from the
    // one before. 64 / 32 gives 2, and 48 keeps that 2. 160 / 32 would be 5 but is held to 4, and
    // to 2 with software set. 20 lies below 32 and gives 1.
    const Step steps[] = {
        {32.0f, false, "1"},  {32.0f, false, std::nullopt}, {64.0f, false, "2"},  {48.0f, false, std::nullopt},
        {64.0f, false, std::nullopt}, {160.0f, false, "4"}, {160.0f, true, "2"}, {20.0f, true, "1"},
    };
    std::size_t seen = 0;
    for (const auto& [tile, software, scale] : steps) {
        renderer->software = software;
        renderer->world_view = std::pair{Rect{0, 0, 640, 360}, tile};
        const bool composed = compose_smooth_map(*renderer).has_value();
        const auto events = compose_events(capture);
        // The capture keeps its events over all steps, so the count is compared with the total
        // seen so far.
        if (scale) {
            ASSERT_EQ(events.size(), seen + 1) << "tile " << tile;
            const auto& e = events.back();
            EXPECT_EQ(e.level, log::Level::Debug);
            EXPECT_EQ(e.message, "HD filter scale");
            // A whole tile size is logged without decimals, "64" and not the "64.000000" that
            // std::to_string makes of a float.
            const std::string tile_text = tile == std::floor(tile) ? std::to_string(int(tile)) : std::to_string(tile);
            const std::vector<log::Field> want{{"mode", "Xbr"},
                                               {"scale", *scale},
                                               {"tile", tile_text},
                                               {"software", renderer->software ? "true" : "false"},
                                               {"view_formats_ok", renderer->view_formats_ok ? "true" : "false"},
                                               {"format", "Rgba8UnormSrgb"}};
            EXPECT_EQ(e.fields, want);
            seen = events.size();
        } else {
            EXPECT_EQ(events.size(), seen) << "tile " << tile;
        }
        // The event says scale 1 when no filter runs, but last_hd_scale then holds 0. This test
        // does not force composition, so a map is expected exactly when the stored factor is not
        // 0.
        EXPECT_EQ(composed, renderer->last_hd_scale != 0) << "tile " << tile;
    }
}

TEST_F(ComposeTest, AnSrgbFrameWithoutViewFormatsIsNotFiltered) {
    renderer->view_formats_ok = false;
    renderer->hd_mode = HdMode::Xbr;
    // A tile of 64 would otherwise ask for factor 2, so the scale of 1 below comes from the
    // missing view formats.
    renderer->world_view = std::pair{Rect{0, 0, 640, 360}, 64.0f};
    log::Capture capture;
    EXPECT_FALSE(compose_smooth_map(*renderer).has_value());
    const auto events = compose_events(capture);
    ASSERT_EQ(events.size(), 1u);
    // The fields keep the order listed in the test above, where scale comes second.
    EXPECT_EQ(events[0].fields[1], (log::Field{"scale", "1"}));
    EXPECT_EQ(renderer->last_hd_scale, 0u);
    EXPECT_FALSE(renderer->hd_target.has_value());

    // Forced, the map is composed at 32 pixels per tile without the linear view format.
    renderer->force_compose = true;
    const auto map = compose_smooth_map(*renderer);
    ASSERT_TRUE(map.has_value());
    EXPECT_FALSE(map->hd);
    // 64 / 32 = 2 screen pixels share one map pixel, so 640 x 360 shrinks to 320 x 180. Without a
    // filter there is no border, and src starts at 0, 0.
    EXPECT_EQ(map->src, (Rect{0, 0, 320, 180}));
}

// One way of composing the same three sprites. The expected screen positions do not depend on
// scroll, so a scroll that shifted the picture would make the probes miss.
struct Placement {
    const char* what;
    HdMode mode;
    float tile;
    bool force;
    std::array<float, 2> scroll;
    std::uint32_t scale;  // expected HD factor; 1 composes at 32 pixels per tile only
};

TEST_F(ComposeTest, PlacedSpritesLandWhereTheyWouldWithoutComposition) {
    upload(1, {255, 0, 0});
    upload(2, {0, 200, 0});
    // The grey must not show up anywhere: this sprite is drawn as a silhouette, which takes only
    // its shape and gets its blue from the call.
    upload(3, {40, 40, 40});
    // The view does not start at 0, 0, so forgetting to subtract its origin would move every
    // sprite in the composed picture.
    const Rect view{100, 50, 640, 384};
    // Screen rectangles of three sprites; the third is a blue silhouette.
    const Rect red{164, 114, 64, 64}, green{420, 250, 128, 96}, blue{600, 300, 64, 64};
    const std::array<std::uint8_t, 3> backdrop{22, 22, 28};
    const Placement cases[] = {
        {"forced, no filter", HdMode::Off, 64, true, {0, 0}, 1},
        {"forced, no filter, scroll ignored", HdMode::Off, 64, true, {10, 6}, 1},
        {"xbr x2", HdMode::Xbr, 64, false, {0, 0}, 2},
        {"xbr x2 scrolled", HdMode::Xbr, 64, false, {10, -6}, 2},
        {"omni x4", HdMode::Omni, 128, false, {0, 0}, 4},
        {"omni x3 scrolled", HdMode::Omni, 96, false, {-20, 12}, 3},
    };
    // Factors above 2 are for GPUs; the test's CPU driver may stand in for one here.
    renderer->software = false;
    for (const auto& c : cases) {
        // All cases share one renderer, so the sprites of the case before must go and every
        // setting is assigned again.
        renderer->clear_sprites();
        renderer->world_view = std::pair{view, c.tile};
        renderer->hd_mode = c.mode;
        renderer->force_compose = c.force;
        renderer->scroll_offset = c.scroll;
        renderer->show_sprite(1, red, 1.0f);
        renderer->show_sprite(2, green, 1.0f);
        renderer->show_sprite_silhouette(3, blue, Color::from_srgb8(0, 0, 255, 1.0f));
        const auto map = compose_smooth_map(*renderer);
        ASSERT_TRUE(map.has_value()) << c.what;
        EXPECT_EQ(map->hd, c.scale > 1) << c.what;
        EXPECT_EQ(map->dst, view) << c.what;

        // k is the number of screen pixels per map pixel. For a tile of 96 it is 3, and 640 / 3 =
        // 213.3 rounds to a map 213 wide.
        const float k = c.tile / 32.0f;
        const auto mw = static_cast<std::uint32_t>(std::round(view.w / k)),
                   mh = static_cast<std::uint32_t>(std::round(view.h / k));
        // A filtered map is 64 pixels larger in each direction. At tile 64 that makes 320 + 64 =
        // 384 by 192 + 64 = 256, and factor 2 gives an HD target of 768 x 512.
        const std::uint32_t pad = c.scale > 1 ? 64 : 0;
        ASSERT_TRUE(renderer->map_target.has_value());
        EXPECT_EQ(renderer->map_target->width, mw + pad) << c.what;
        EXPECT_EQ(renderer->map_target->height, mh + pad) << c.what;
        if (c.scale > 1) {
            ASSERT_TRUE(renderer->hd_target.has_value());
            EXPECT_EQ(renderer->hd_target->width, c.scale * (mw + pad)) << c.what;
            EXPECT_EQ(renderer->hd_target->height, c.scale * (mh + pad)) << c.what;
        }
        // The filter writes to a texture of its own, so the picture to check is the HD target when
        // a filter ran and the plain map otherwise.
        const Picture pic = read(c.scale > 1 ? renderer->hd_target->texture : renderer->map_target->texture);
        save_artifact(std::string("compose_") + std::to_string(&c - cases), pic);

        // Points on screen, each carried through dst -> src into the composed texture.
        struct Probe {
            float x, y;
            std::array<std::uint8_t, 3> want;
        };
        // Gives the point at a fraction of the rectangle's width and height; its colour is left
        // for the caller to fill in.
        auto inside = [](const Rect& s, float fx, float fy) { return Probe{s.x + s.w * fx, s.y + s.h * fy, {}}; };
        std::vector<Probe> probes;
        for (const auto& [rect, colour] : {std::pair{red, std::array<std::uint8_t, 3>{255, 0, 0}},
                                           std::pair{green, std::array<std::uint8_t, 3>{0, 200, 0}},
                                           std::pair{blue, std::array<std::uint8_t, 3>{0, 0, 255}}}) {
            // The centre and four points a fifth of the way in from the edges, clear of the
            // borders where a filter may blend colours.
            for (auto [fx, fy] : {std::pair{0.5f, 0.5f}, {0.2f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.8f}}) {
                Probe p = inside(rect, fx, fy);
                p.want = colour;
                probes.push_back(p);
            }
            // Just outside each edge, by a quarter of a tile.
            const float o = c.tile / 4;
            // A quarter of a tile is 8 map pixels at any tile size: at 64 it is 16 screen pixels,
            // so red's left probe lies at x = 164 - 16 = 148.
            for (const auto& p : {Probe{rect.x - o, rect.y + rect.h / 2, backdrop},
                                  Probe{rect.x + rect.w + o, rect.y + rect.h / 2, backdrop},
                                  Probe{rect.x + rect.w / 2, rect.y - o, backdrop},
                                  Probe{rect.x + rect.w / 2, rect.y + rect.h + o, backdrop}}) {
                probes.push_back(p);
            }
        }
        for (const auto& p : probes) {
            // The centre of red, screen (196, 146), lies 96 pixels right of and below the view's
            // corner. In the first case 96 * 320 / 640 = 48, and likewise 48 downwards, so texel
            // (48, 48) is read.
            const float tx = map->src.x + (p.x - map->dst.x) * map->src.w / map->dst.w;
            const float ty = map->src.y + (p.y - map->dst.y) * map->src.h / map->dst.h;
            const auto px = pic.at(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty));
            // Alpha is not compared. A difference of 2 out of 255 is allowed for rounding in the
            // colour conversions.
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_LE(std::abs(int(px[ch]) - int(p.want[ch])), 2)
                    << c.what << ": screen " << p.x << "," << p.y << " -> texture " << tx << "," << ty << " reads "
                    << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
            }
        }
    }
}

TEST_F(ComposeTest, TargetsAreKeptAcrossFramesAndRemadeOnlyWhenTheSizeChanges) {
    upload(1, {255, 255, 255});
    renderer->hd_mode = HdMode::Omni;
    renderer->world_view = std::pair{Rect{0, 0, 320, 200}, 64.0f};
    renderer->show_sprite(1, {64, 64, 64, 64}, 1.0f);
    ASSERT_TRUE(compose_smooth_map(*renderer).has_value());
    // The ids are noted here because the renderer's members are replaced in place when a target is
    // remade.
    const std::uint64_t map_id = renderer->map_target->id, hd_id = renderer->hd_target->id;
    ASSERT_TRUE(renderer->hd_views.has_value() && renderer->hd_filter.has_value());
    const gpu::TextureView first_view = renderer->hd_views->first;
    const gpu::RenderPipeline omni = renderer->hd_filter->omni;

    ASSERT_TRUE(compose_smooth_map(*renderer).has_value());
    EXPECT_EQ(renderer->map_target->id, map_id);
    EXPECT_EQ(renderer->hd_target->id, hd_id);
    EXPECT_TRUE(renderer->hd_views->first == first_view);
    EXPECT_TRUE(renderer->hd_filter->omni == omni);

    // A larger view remakes both targets and their views; the filter stays.
    renderer->world_view = std::pair{Rect{0, 0, 400, 200}, 64.0f};
    ASSERT_TRUE(compose_smooth_map(*renderer).has_value());
    EXPECT_NE(renderer->map_target->id, map_id);
    EXPECT_NE(renderer->hd_target->id, hd_id);
    EXPECT_FALSE(renderer->hd_views->first == first_view);
    // The pipeline does not depend on the size of the view, so it must survive the change that
    // replaced both targets.
    EXPECT_TRUE(renderer->hd_filter->omni == omni);

    // Factor 1 with composition forced leaves the HD target as it was.
    const std::uint64_t hd_now = renderer->hd_target->id;
    renderer->hd_mode = HdMode::Off;
    renderer->force_compose = true;
    const auto map = compose_smooth_map(*renderer);
    ASSERT_TRUE(map.has_value());
    EXPECT_FALSE(map->hd);
    EXPECT_EQ(renderer->hd_target->id, hd_now);
    // 400 / 2 = 200 without the 64 pixels of border. The map target thus follows the unfiltered
    // size while the HD target is left alone.
    EXPECT_EQ(renderer->map_target->width, 200u);
}

TEST_F(ComposeTest, AMapLargerThanTheDeviceAllowsIsDrawnAsPlainSpritesWithOneWarning) {
    // The limit is asked of the device, so the sizes below sit right at the edge on whatever
    // driver runs the test.
    const std::uint32_t max_side = renderer->device.limits().max_texture_dimension_2d;
    renderer->force_compose = true;
    log::Capture capture;
    auto warnings = [&] {
        std::size_t n = 0;
        for (const auto& e : compose_events(capture)) n += e.level == log::Level::Warn;
        return n;
    };
    // At 32 pixels per tile the map is the view's own size.
    const float too_wide = static_cast<float>(max_side) + 1.0f;
    // A float holds whole numbers exactly up to 16777216, so one more than a side such as 16384 is
    // not rounded away.
    renderer->world_view = std::pair{Rect{0, 0, too_wide, 100}, 32.0f};
    EXPECT_FALSE(compose_smooth_map(*renderer).has_value());
    // The same view again must fail quietly; otherwise every frame would log the warning.
    EXPECT_FALSE(compose_smooth_map(*renderer).has_value());
    EXPECT_EQ(warnings(), 1u);
    EXPECT_FALSE(renderer->map_target.has_value());

    // Exactly the largest side is still allowed.
    renderer->world_view = std::pair{Rect{0, 0, static_cast<float>(max_side), 100}, 32.0f};
    EXPECT_TRUE(compose_smooth_map(*renderer).has_value());
    EXPECT_EQ(renderer->map_target->width, max_side);

    // A view so wide that its size saturates warns again, and asks for no texture.
    renderer->world_view = std::pair{Rect{0, 0, 1e30f, 1e30f}, 32.0f};
    EXPECT_FALSE(compose_smooth_map(*renderer).has_value());
    EXPECT_EQ(warnings(), 2u);
    // The refused request leaves the target of the last good frame in place.
    EXPECT_EQ(renderer->map_target->width, max_side);

    // With a filter wanted, the factor drops to 1 first: the padded map never exceeds the side.
    renderer->hd_mode = HdMode::Xbr;
    // For a side of 16384 the map is 16352 wide and fits, but with its border it would be 16416
    // and would not. The filter is given up, and since composition is still forced the map is
    // composed without one.
    renderer->world_view = std::pair{Rect{0, 0, static_cast<float>(max_side - 32) * 2, 100}, 64.0f};
    const auto map = compose_smooth_map(*renderer);
    ASSERT_TRUE(map.has_value());
    EXPECT_FALSE(map->hd);
}

}  // namespace
