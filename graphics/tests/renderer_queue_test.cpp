// The renderer's retained queues on an offscreen renderer: bands, clips captured at queue
// time, strokes and panels, texts and their faces, sprites, auras and the atlas, keyed
// images, the lightmap, the clears and the text metrics.

#include "vlk_graphics/renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/renderer_fixture.hpp"
#include "vlk_graphics/log.hpp"

namespace {

using namespace vlk_graphics;
using namespace vlk_graphics_test;

// Fills the retained queues of one offscreen renderer and reads the entries back from its tables.
// A queue call stores its entry in the band of the current layer, in a world table or in a fixed
// band, together with the clip active at that moment. Layer and clips persist from call to call,
// so tests that loop start each round with the clears. Sprites must be in the atlas before they
// can be shown, while keyed images own a texture each. Only the keyed image test draws pixels.
const Color red{1, 0, 0, 1};
const Color green{0, 1, 0, 1};
const Color blue{0, 0, 1, 1};
// NaN equals nothing, itself included, so a NaN that leaked into a stored clip would make the
// rectangle comparisons fail.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One 32 x 32 RGBA sprite with each byte set to v: 4,096 bytes, the length upload_sprite accepts.
std::vector<std::uint8_t> sprite_bytes(std::uint8_t v) { return std::vector<std::uint8_t>(32 * 32 * 4, v); }

using RendererQueues = RendererTest;

TEST_F(RendererQueues, BandedOperationsGoToTheBandOfTheCurrentLayer) {
    Renderer& r = *renderer;
    const auto order = layers::paint_order();
    for (std::size_t i = 0; i < order.size(); ++i) {
        r.layer = order[i];
        // The x coordinate carries the band's index, so a fill that lands in the wrong band is
        // recognised by its position.
        r.queue_fill({float(i), 0, 1, 1}, red);
    }
    r.layer = Layer::stack(200);  // shares band 33 with Stack(31)
    r.queue_fill({100, 0, 1, 1}, red);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto fills = r.queued_band_fills(order[i]);
        ASSERT_EQ(fills.size(), i == 33 ? 2u : 1u) << i;
        EXPECT_EQ(fills[0].area.x, float(i));
    }
    // Comparing data pointers shows that the accessors are views of the bands' own storage, not
    // copies: base is band 0, modal 2, overlay 34 and system 35.
    EXPECT_EQ(r.queued_fills().data(), r.bands[0].fills.data());
    EXPECT_EQ(r.queued_modal_fills().data(), r.bands[2].fills.data());
    EXPECT_EQ(r.queued_overlay_fills().data(), r.bands[34].fills.data());
    EXPECT_EQ(r.queued_system_fills().data(), r.bands[35].fills.data());

    // Fixed bands whatever the layer; the overlay text is always style 0 in the regular face.
    r.layer = Layer::raised();
    r.queue_overlay_fill({1, 2, 3, 4}, blue);
    r.queue_overlay_text("over", 5, 6, 14, green);
    EXPECT_EQ(r.queued_overlay_fills().back().area, (Rect{1, 2, 3, 4}));
    ASSERT_EQ(r.queued_overlay_texts().size(), 1u);
    EXPECT_EQ(r.queued_band_text_styles(Layer::overlay())[0], FontStyle::Regular);
    // Raised was the current layer, yet its band holds no text: the overlay calls ignored it.
    EXPECT_TRUE(r.queued_band_texts(Layer::raised()).empty());
}

// The active clip is the intersection of the pushed rectangles. An entry takes a copy of it when
// queued, so neither earlier entries nor later pushes affect each other.
TEST_F(RendererQueues, ClipsIntersectAndAreCapturedWhenQueued) {
    struct Case {
        const char* name;
        std::vector<Rect> pushes;
        Rect active;
    };
    // Nested: 0 to 100 meets 50 to 150 across and 60 to 160 down, leaving 50 x 40 at (50, 60).
    // Disjoint clips keep the larger left and top and get size 0, never a negative one, and a
    // later large clip does not reopen them. A NaN drops out of the edges it touches: with x NaN
    // the sides stay 0 and 10, while y still cuts to 2 up to 7; with the width NaN only the right
    // edge stays at 10, giving 2 to 10.
    const Case cases[] = {
        {"one", {{10, 20, 30, 40}}, {10, 20, 30, 40}},
        {"nested", {{0, 0, 100, 100}, {50, 60, 100, 100}}, {50, 60, 50, 40}},
        {"disjoint", {{0, 0, 10, 10}, {20, 30, 5, 5}}, {20, 30, 0, 0}},
        {"NaN x ignored", {{0, 0, 10, 10}, {nan, 2, 5, 5}}, {0, 2, 10, 5}},
        {"NaN width ignored", {{0, 0, 10, 10}, {2, 2, nan, 3}}, {2, 2, 8, 3}},
        {"disjoint then inside", {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 100, 100}}, {20, 20, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer& r = *renderer;
        // Also empties the clip stack, which the previous case left filled.
        r.clear_fills();
        // Queued before the first push, so its clip must stay empty.
        r.queue_fill({0, 0, 1, 1}, red);
        for (const Rect& p : c.pushes) r.push_clip(p);
        EXPECT_EQ(r.clips.size(), c.pushes.size());
        EXPECT_EQ(r.active_clip(), c.active);
        r.queue_fill({1, 1, 1, 1}, red);
        r.queue_world_fill({2, 2, 2, 2}, red);
        // This test sets no image for key 5; the entry is queued by key all the same.
        r.queue_world_image(5, {0, 0, 1, 1}, {0, 0, 1, 1}, red);
        r.queue_text("t", 0, 0, 12, red);
        r.push_clip({0, 0, 1, 1});  // later clips leave queued entries alone
        const auto fills = r.queued_fills();
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0].clip, std::nullopt);
        EXPECT_EQ(fills[1].clip, c.active);
        EXPECT_EQ(r.world_fills.back().clip, c.active);
        EXPECT_EQ(r.world_images.back().clip, c.active);
        EXPECT_EQ(r.queued_texts().back().clip, c.active);
        // clear_fills leaves the texts of band 0 in place, so they need their own clear before the
        // next case.
        r.clear_texts();
    }
    renderer->clear_fills();
    EXPECT_TRUE(renderer->clips.empty());
}

TEST_F(RendererQueues, StrokesAndPanelFrames) {
    Renderer& r = *renderer;
    // Top, bottom, left, right. The far edges sit inside the rectangle: 20 + 50 - 3 = 67 and 10 +
    // 100 - 3 = 107. The upright edges run the full height, so they overlap the level ones in the
    // 3 x 3 corners.
    const std::vector<Rect> edges = {{10, 20, 100, 3}, {10, 67, 100, 3}, {10, 20, 3, 50}, {107, 20, 3, 50}};
    r.stroke_rect({10, 20, 100, 50}, 3, red);
    r.stroke_world_rect({10, 20, 100, 50}, 3, blue);
    ASSERT_EQ(r.queued_fills().size(), 4u);
    ASSERT_EQ(r.world_fills.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.queued_fills()[i].area, edges[i]);
        EXPECT_EQ(r.world_fills[i].area, edges[i]);
        EXPECT_EQ(r.world_fills[i].color, blue);
    }

    // Six different reds, so a swapped colour shows up in the comparison.
    const PanelStyle style{{0.1f, 0, 0, 1}, {0.2f, 0, 0, 1}, {0.3f, 0, 0, 1}, {0.4f, 0, 0, 1}, {0.5f, 0, 0, 1},
                           {0.6f, 0, 0, 1}};
    r.clear_fills();
    r.layer = Layer::stack(0);
    r.draw_panel_frame({100, 200, 50, 40}, style, "");
    // An empty caption leaves out both the divider and the text: five fills instead of six.
    EXPECT_EQ(r.queued_modal_fills().size(), 5u);
    EXPECT_TRUE(r.queued_modal_texts().empty());

    r.clear_fills();
    // clear_fills has put the layer back to base, so it must be chosen again.
    r.layer = Layer::stack(0);
    r.push_clip({0, 0, 500, 500});
    r.draw_panel_frame({100, 200, 50, 40}, style, "Bag");
    // The light edges come first, on the top and left, then the dark ones at 200 + 40 - 2 = 238
    // and 100 + 50 - 2 = 148. The body is inset by the 2 pixel border on each side, 46 x 36, and
    // the divider is painted after it, or the body would cover it. The order is part of the check,
    // since the vectors are compared entry by entry.
    const std::vector<FillEntry> want = {
        {{100, 200, 50, 2}, style.light, Rect{0, 0, 500, 500}},  {{100, 200, 2, 40}, style.light, Rect{0, 0, 500, 500}},
        {{100, 238, 50, 2}, style.dark, Rect{0, 0, 500, 500}},   {{148, 200, 2, 40}, style.dark, Rect{0, 0, 500, 500}},
        {{102, 202, 46, 36}, style.body, Rect{0, 0, 500, 500}},  {{102, 216, 46, 1}, style.divider, Rect{0, 0, 500, 500}},
    };
    const auto fills = r.queued_modal_fills();
    EXPECT_EQ(std::vector<FillEntry>(fills.begin(), fills.end()), want);
    ASSERT_EQ(r.queued_modal_texts().size(), 1u);
    // The caption starts 6 to the right and 3 below the panel's corner and takes the active clip
    // like the fills.
    EXPECT_EQ(r.queued_modal_texts()[0], (TextEntry{"Bag", 106, 203, style.caption, 12, Rect{0, 0, 500, 500}}));
    EXPECT_EQ(r.queued_band_text_styles(Layer::stack(0))[0], FontStyle::Regular);
}

// Queuing a text also caches its glyphs in the face that will draw it. Each call here uses a size
// of its own, so a cached glyph points back to one call.
TEST_F(RendererQueues, TextsKeepTheirStyleAndPrepareTheirFace) {
    Renderer& r = *renderer;
    const std::uint16_t a = r.font.glyph_id(U'A');

    // World texts take the colour before the style.
    r.queue_world_text_styled("A", 1, 2, 20, green, FontStyle::Bold);
    r.queue_world_text("A", 3, 4, 21, red);
    ASSERT_EQ(r.world_texts.size(), 2u);
    EXPECT_EQ(r.world_texts[0], (TextEntry{"A", 1, 2, green, 20, std::nullopt}));
    // Styles live in a list beside the entries, matched by index, so both must grow together.
    EXPECT_EQ(r.world_text_styles, (std::vector<FontStyle>{FontStyle::Bold, FontStyle::Regular}));
    EXPECT_TRUE(r.font_bold->glyph(20, r.font_bold->glyph_id(U'A')).has_value());
    // The bold text was queued at 20, and the regular face must not have been filled for it.
    EXPECT_FALSE(r.font.glyph(20, a).has_value());
    EXPECT_TRUE(r.font.glyph(21, a).has_value());

    // Oblique that loaded prepares in the oblique face; without it the regular face
    // prepares, and the style stays 1.
    r.queue_text_styled("A", 0, 0, 30, FontStyle::Oblique, red);
    EXPECT_TRUE(r.font_oblique->glyph(30, r.font_oblique->glyph_id(U'A')).has_value());
    EXPECT_FALSE(r.font.glyph(30, a).has_value());
    // Stands for a renderer whose oblique face did not load.
    r.font_oblique.reset();
    r.layer = Layer::raised();
    r.queue_text_styled("A", 0, 0, 31, FontStyle::Oblique, red);
    EXPECT_TRUE(r.font.glyph(31, a).has_value());
    EXPECT_EQ(r.queued_band_text_styles(Layer::raised())[0], FontStyle::Oblique);
    EXPECT_EQ(&r.face(FontStyle::Oblique), &r.font);
    EXPECT_EQ(&r.face(FontStyle::Bold), &*r.font_bold);
    // A value outside the enumerators falls back to the regular face instead of failing.
    EXPECT_EQ(&r.face(static_cast<FontStyle>(7)), &r.font);
}

TEST_F(RendererQueues, TheClearsEmptyTheirTable) {
    // One bit for each table a clear may empty. A row's mask names the ones it must empty; the
    // rest must keep their entries.
    enum : unsigned {
        BAND0_FILLS = 1u << 0,
        BAND0_SPRITES = 1u << 1,
        BAND0_TEXTS = 1u << 2,
        BAND34_TEXTS = 1u << 3,
        BAND35_TEXTS = 1u << 4,
        BAND35_FILLS = 1u << 5,
        WORLD_FILLS = 1u << 6,
        WORLD_SPRITES = 1u << 7,
        WORLD_IMAGES = 1u << 8,
        WORLD_TEXTS = 1u << 9,
        PLACED = 1u << 10,
        LIGHTMAP = 1u << 11,
        CLIPS_AND_LAYER = 1u << 12,
    };
    struct Case {
        const char* name;
        std::function<void(Renderer&)> clear;
        unsigned emptied;
    };
    // The masks are not symmetric. clear_fills also takes the overlay and system texts, the clips
    // and the layer, but leaves band 0's texts and the placed sprites. clear_sprites drops the
    // lightmap as well.
    const Case cases[] = {
        {"clear_fills", &Renderer::clear_fills,
         BAND0_FILLS | BAND0_SPRITES | BAND34_TEXTS | BAND35_TEXTS | BAND35_FILLS | WORLD_FILLS | WORLD_SPRITES |
             WORLD_IMAGES | CLIPS_AND_LAYER},
        {"clear_texts", &Renderer::clear_texts, BAND0_TEXTS | BAND34_TEXTS | BAND35_TEXTS | WORLD_TEXTS},
        {"clear_sprites", &Renderer::clear_sprites, PLACED | LIGHTMAP},
        {"clear_lights", &Renderer::clear_lights, LIGHTMAP},
    };
    Renderer& r = *renderer;
    // Uploaded once, before the loop: the show calls queue nothing for an id the atlas lacks, and
    // none of these clears removes it.
    ASSERT_TRUE(r.upload_sprite(1, sprite_bytes(200)).has_value());
    const Color light[] = {red};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Between them these three empty every table that has a bit, so each case starts from
        // nothing.
        r.clear_fills();
        r.clear_texts();
        r.clear_sprites();
        // The layer is base again after clear_fills, so this and the next two calls fill band 0.
        r.queue_fill({0, 0, 1, 1}, red);
        r.show_hud_sprite(1, {0, 0, 32, 32}, 1);
        r.queue_text("t", 0, 0, 12, red);
        r.queue_overlay_text("o", 0, 0, 12, red);
        r.layer = Layer::system();
        r.queue_fill({0, 0, 1, 1}, red);
        r.queue_text("s", 0, 0, 12, red);
        r.queue_world_fill({0, 0, 1, 1}, red);
        r.show_world_sprite(1, {0, 0, 32, 32}, 1);
        r.queue_world_image(3, {0, 0, 1, 1}, {0, 0, 1, 1}, red);
        r.queue_world_text("w", 0, 0, 12, red);
        r.show_sprite(1, {0, 0, 32, 32}, 1);
        r.queue_lightmap(1, 1, light, {0, 0, 1, 1}, {0, 0, 1, 1});
        // Pushed last: it only has to leave the clip stack non-empty for the clear under test.
        r.push_clip({0, 0, 5, 5});

        c.clear(r);
        // Emptiness is compared with the bit in both directions, so clearing too much fails just
        // like clearing too little.
        auto emptied = [&](unsigned bit) { return (c.emptied & bit) != 0; };
        EXPECT_EQ(r.bands[0].fills.empty(), emptied(BAND0_FILLS));
        EXPECT_EQ(r.bands[0].sprites.empty(), emptied(BAND0_SPRITES));
        EXPECT_EQ(r.bands[0].texts.empty(), emptied(BAND0_TEXTS));
        // Whether cleared or kept, texts and styles must stay the same length, or later texts
        // would pair with the wrong style.
        EXPECT_EQ(r.bands[0].text_styles.size(), r.bands[0].texts.size());
        EXPECT_EQ(r.bands[34].texts.empty(), emptied(BAND34_TEXTS));
        EXPECT_EQ(r.bands[34].text_styles.size(), r.bands[34].texts.size());
        EXPECT_EQ(r.bands[35].texts.empty(), emptied(BAND35_TEXTS));
        EXPECT_EQ(r.bands[35].fills.empty(), emptied(BAND35_FILLS));
        EXPECT_EQ(r.world_fills.empty(), emptied(WORLD_FILLS));
        EXPECT_EQ(r.world_sprites.empty(), emptied(WORLD_SPRITES));
        EXPECT_EQ(r.world_images.empty(), emptied(WORLD_IMAGES));
        EXPECT_EQ(r.world_texts.empty(), emptied(WORLD_TEXTS));
        EXPECT_EQ(r.world_text_styles.size(), r.world_texts.size());
        EXPECT_EQ(r.placed.empty(), emptied(PLACED));
        EXPECT_EQ(!r.lightmap.has_value(), emptied(LIGHTMAP));
        EXPECT_EQ(r.clips.empty(), emptied(CLIPS_AND_LAYER));
        // The layer was system before the clear, so finding base here means it was really reset.
        EXPECT_EQ(r.layer == Layer::base(), emptied(CLIPS_AND_LAYER));
        // Nothing clears the atlas but its own clear.
        EXPECT_TRUE(r.has_sprite(1));
    }
}

TEST_F(RendererQueues, SpritesAurasAndTheirWarnings) {
    Renderer& r = *renderer;
    const auto rect = r.upload_sprite(7, sprite_bytes(255));
    ASSERT_TRUE(rect.has_value());
    EXPECT_TRUE(r.has_sprite(7));
    // Three bytes are far too short for a sprite, but a known id gets its rectangle back without
    // the length counting against it.
    EXPECT_EQ(r.upload_sprite(7, std::vector<std::uint8_t>(3)), rect);  // a known id keeps its cell

    log::Capture capture;
    r.show_sprite(7, {1, 2, 64, 64}, 0.5f);
    r.show_sprite_silhouette(7, {3, 4, 64, 64}, blue);
    r.show_aura({5, 6, 7, 8}, green);
    r.show_aura_part({9, 10, 11, 12}, {0.5f, 0, 0.5f, 1}, red);
    // Id 8 was never uploaded. Of these five calls, the three that would add to placed warn each
    // time, even on a repeat; the HUD and world versions skip the sprite silently.
    r.show_sprite(8, {0, 0, 1, 1}, 1);
    r.show_sprite_silhouette(8, {0, 0, 1, 1}, red);
    r.show_sprite(8, {0, 0, 1, 1}, 1);
    r.show_hud_sprite(8, {0, 0, 1, 1}, 1);
    r.show_world_sprite(8, {0, 0, 1, 1}, 1);
    // The last value is the mode: 0 for the sprite itself, its opacity stored as the alpha of
    // white, 1 for a silhouette, 2 for an aura. An aura's first rectangle is a part of the glow,
    // not an atlas cell: the whole of it, or here its right half.
    const std::vector<PlacedSprite> want = {
        {*rect, {1, 2, 64, 64}, {1, 1, 1, 0.5f}, 0},
        {*rect, {3, 4, 64, 64}, blue, 1},
        {{0, 0, 1, 1}, {5, 6, 7, 8}, green, 2},
        {{0.5f, 0, 0.5f, 1}, {9, 10, 11, 12}, red, 2},
    };
    EXPECT_EQ(r.placed, want);
    // The pairs put the destination first and the part of the glow second, the reverse of the
    // placed entries.
    EXPECT_EQ(r.queued_auras(), (std::vector<std::pair<Rect, Rect>>{{{5, 6, 7, 8}, {0, 0, 1, 1}},
                                                                   {{9, 10, 11, 12}, {0.5f, 0, 0.5f, 1}}}));
    EXPECT_TRUE(r.queued_band_sprites(Layer::base()).empty());
    EXPECT_TRUE(r.world_sprites.empty());
    const auto events = capture.events("vlk_graphics::renderer::sprites");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].message, "show_sprite: sprite not uploaded");
    EXPECT_EQ(events[1].message, "show_sprite_silhouette: sprite not uploaded");
    EXPECT_EQ(events[2].message, "show_sprite: sprite not uploaded");
    for (const auto& e : events) {
        EXPECT_EQ(e.level, log::Level::Warn);
        EXPECT_EQ(e.fields, (std::vector<log::Field>{{"id", "8"}}));
    }

    r.layer = Layer::overlay();
    r.push_clip({0, 0, 10, 10});
    r.show_hud_sprite(7, {1, 1, 32, 32}, 0.25f);
    r.show_world_sprite(7, {2, 2, 32, 32}, 0.75f);
    // These entries store the opacity as a number and capture the clip, unlike the placed sprites
    // above.
    EXPECT_EQ(r.queued_band_sprites(Layer::overlay())[0], (SpriteEntry{*rect, {1, 1, 32, 32}, 0.25f, Rect{0, 0, 10, 10}}));
    EXPECT_EQ(r.world_sprites[0], (SpriteEntry{*rect, {2, 2, 32, 32}, 0.75f, Rect{0, 0, 10, 10}}));
}

TEST_F(RendererQueues, AtlasOverflowAndItsClear) {
    Renderer& r = *renderer;
    // One byte short of 32 x 32 x 4 = 4,096. A wrong length raises the same flag as a full atlas.
    EXPECT_FALSE(r.upload_sprite(1, std::vector<std::uint8_t>(4095)).has_value());
    EXPECT_TRUE(r.atlas_overflow);
    EXPECT_FALSE(r.has_sprite(1));
    r.clear_sprite_atlas();
    EXPECT_FALSE(r.atlas_overflow);

    // Fill the atlas: every upload after the last free cell overflows.
    const auto bytes = sprite_bytes(9);
    // Each sprite takes a cell of 34 per side. With the side of 2,048 checked in the init tests,
    // the division gives 60 cells per row, so 3,600 uploads fit and 8 pixels are left over at the
    // edge.
    const std::uint32_t per_side = r.sprite_atlas.side / 34;
    const std::uint64_t cells = std::uint64_t(per_side) * per_side;
    std::optional<Rect> first;
    for (std::uint64_t id = 0; id < cells; ++id) {
        auto placed = r.upload_sprite(id, bytes);
        ASSERT_TRUE(placed.has_value()) << id;
        if (id == 0) first = placed;
    }
    EXPECT_FALSE(r.atlas_overflow);
    // The id has to be a new one: an id already in the atlas would get its old cell back even when
    // no cell is free.
    EXPECT_FALSE(r.upload_sprite(cells, bytes).has_value());
    EXPECT_TRUE(r.atlas_overflow);
    r.clear_sprite_atlas();
    EXPECT_FALSE(r.atlas_overflow);
    EXPECT_FALSE(r.has_sprite(0));
    EXPECT_EQ(r.upload_sprite(cells, bytes), first);  // packing starts at the top left again
}

// Setting a key again with the same size writes into the existing texture and changes only the tag
// and the bytes. Another size replaces the texture, and a refused call leaves the stored image as
// it was.
TEST_F(RendererQueues, KeyedImagesKeepTheirTextureOnTheSameSize) {
    Renderer& r = *renderer;
    std::vector<std::uint8_t> half(4 * 3 * 2, 128);
    r.set_image(42, 1, 4, 3, half);
    EXPECT_FALSE(r.image_tag(42).has_value());  // 24 bytes for 4 x 3: refused

    std::vector<std::uint8_t> a(4 * 3 * 4, 128);
    // Opaque alpha, so the clear colour does not mix into the value read back.
    for (std::size_t i = 3; i < a.size(); i += 4) a[i] = 255;
    r.set_image(42, 1, 4, 3, a);
    ASSERT_EQ(r.image_tag(42), 1u);
    const std::uint64_t id = r.images.at(42).second.id;
    std::vector<std::uint8_t> b(4 * 3 * 4, 255);
    r.set_image(42, 2, 4, 3, b);
    EXPECT_EQ(r.image_tag(42), 2u);
    EXPECT_EQ(r.images.at(42).second.id, id);

    // The bytes are linear values: 128 reads back as about 188 through an sRGB target, and
    // the second write replaced the first.
    auto draw = [&] {
        gpu::Texture t = target(4, 3);
        // begin drops the quads of the previous draw, which lets this lambda run twice on the same
        // painter.
        r.painter.begin(4, 3);
        r.painter.draw_texture(r.images.at(42).second, {0, 0, 4, 3}, {0, 0, 4, 3}, {1, 1, 1, 1});
        auto enc = device.create_command_encoder();
        {
            // The block closes the pass before the encoder is submitted.
            auto view = t.create_view();
            auto pass = enc.begin_render_pass({"pass", {*view, gpu::LoadOp::Clear, {0, 0, 0, 1}}});
            EXPECT_TRUE(r.painter.flush(pass).ok());
        }
        submit(enc);
        return read(t);
    };
    EXPECT_EQ(draw().at(3, 2)[0], 255);
    r.set_image(42, 3, 4, 3, a);
    const Picture linear = draw();
    // 128 / 255 is about 0.502; the sRGB curve gives 1.055 x 0.502^(1 / 2.4) - 0.055, about 0.737,
    // and times 255 that is 188.
    EXPECT_NEAR(linear.at(0, 0)[0], 188, 1);
    EXPECT_EQ(r.images.at(42).second.id, id);

    // A new size makes a new texture with a new id.
    std::vector<std::uint8_t> c(2 * 2 * 4, 10);
    r.set_image(42, 4, 2, 2, c);
    EXPECT_EQ(r.image_tag(42), 4u);
    EXPECT_NE(r.images.at(42).second.id, id);
    EXPECT_EQ(r.images.at(42).second.width, 2u);

    // Refused sizes and byte counts change nothing and warn.
    log::Capture capture;
    const std::uint32_t max = r.max_image_side();
    struct Bad {
        std::uint32_t w, h;
        std::size_t bytes;
    };
    // Each row breaks one rule where it can: a zero side, a side one over the limit with a
    // matching byte count, and one byte less or more than the 16 that 2 x 2 needs. In the last,
    // the byte count of the sides does not even fit in 64 bits, so a wrapped product must not
    // pass.
    for (const Bad bad : {Bad{0, 2, 0}, Bad{2, 0, 0}, Bad{max + 1, 1, std::size_t(max + 1) * 4}, Bad{2, 2, 15},
                          Bad{2, 2, 17}, Bad{0xFFFFFFFFu, 0xFFFFFFFFu, 0}}) {
        std::vector<std::uint8_t> bytes(bad.bytes, 1);
        r.set_image(42, 99, bad.w, bad.h, bytes);
        // Key 42 holds an image that must survive, key 43 none that may appear. Six sizes on two
        // keys make the 12 warnings below.
        r.set_image(43, 99, bad.w, bad.h, bytes);
    }
    EXPECT_EQ(r.image_tag(42), 4u);
    EXPECT_FALSE(r.image_tag(43).has_value());
    EXPECT_EQ(r.images.at(42).second.width, 2u);
    EXPECT_EQ(capture.events("vlk_graphics::renderer::sprites").size(), 12u);
    EXPECT_FALSE(r.image_tag(7).has_value());
}

TEST_F(RendererQueues, LightmapBytesReplacementAndRefusals) {
    Renderer& r = *renderer;
    // Channels are clamped to 0 to 1, scaled by 255 and rounded, with no sRGB curve: 0.5 gives
    // 127.5 and so 128, 0.25 gives 63.75 and so 64. -1 and NaN become 0, and 2 becomes 255.
    const Color first[] = {{1, 0.5f, 0, 1}, {-1, 2, nan, 0.25f}};
    r.queue_lightmap(2, 1, first, {0, 0, 64, 32}, {1, 1, 10, 10});
    ASSERT_TRUE(r.lightmap.has_value());
    EXPECT_EQ(r.lightmap->pixels, (std::vector<std::uint8_t>{255, 128, 0, 255, 0, 255, 0, 64}));
    EXPECT_EQ(r.lightmap->width, 2u);
    EXPECT_EQ(r.lightmap->height, 1u);
    EXPECT_EQ(r.lightmap->dst, (Rect{0, 0, 64, 32}));
    EXPECT_EQ(r.lightmap->clip, (Rect{1, 1, 10, 10}));

    const Color second[] = {{0.2f, 0.2f, 0.2f, 1}};
    // There is one lightmap, not a list: the second call replaces the first, pixels and rectangles
    // alike. 0.2 x 255 = 51.
    r.queue_lightmap(1, 1, second, {0, 0, 8, 8}, {0, 0, 8, 8});
    EXPECT_EQ(r.lightmap->pixels, (std::vector<std::uint8_t>{51, 51, 51, 255}));

    log::Capture capture;
    // A zero width, two colours where 2 x 2 needs four, and a zero height: each warns once and
    // leaves the lightmap queued before in place.
    r.queue_lightmap(0, 1, {}, {0, 0, 1, 1}, {0, 0, 1, 1});
    r.queue_lightmap(2, 2, first, {0, 0, 1, 1}, {0, 0, 1, 1});
    r.queue_lightmap(1, 0, second, {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(capture.events("vlk_graphics::renderer::queue").size(), 3u);
    EXPECT_EQ(r.lightmap->pixels, (std::vector<std::uint8_t>{51, 51, 51, 255}));
    EXPECT_EQ(r.lightmap->dst, (Rect{0, 0, 8, 8}));
}

TEST_F(RendererQueues, TextMetricsAreTheFacesOwn) {
    const Renderer& r = *renderer;
    const std::string text = "Vorlix mounts a quick brown fox";
    EXPECT_EQ(r.measure_text(16, text), r.font.measure(16, text));
    EXPECT_EQ(r.measure_text_styled(16, FontStyle::Bold, text), r.font_bold->measure(16, text));
    // Makes sure the bold face really answered; a fall back to the regular one would give equal
    // widths.
    EXPECT_NE(r.measure_text_styled(16, FontStyle::Bold, text), r.measure_text(16, text));
    EXPECT_EQ(r.measure_text_styled(16, FontStyle::Regular, text), r.measure_text(16, text));
    EXPECT_EQ(r.text_line_height(20), r.font.line_height(20));
    EXPECT_EQ(r.text_ink_bounds(20, text), r.font.ink_bounds(20, text));
    EXPECT_EQ(r.wrap(16, text, 80), wrap_text(r.font, 16, text, 80));
    EXPECT_EQ(r.wrap_styled(16, FontStyle::Oblique, text, 80), wrap_text(*r.font_oblique, 16, text, 80));
    // Without a real break at width 80, the wrap comparisons above could pass on a single line.
    EXPECT_GT(r.wrap(16, text, 80).size(), 1u);
}

}  // namespace
