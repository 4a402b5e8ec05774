// Grid atlases, the shelf packer, and the sprite atlas on the real driver.

#include "vlk_graphics/atlas.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/gpu_fixture.hpp"

namespace vlk_graphics {
void PrintTo(const Rect& r, std::ostream* os);  // in lib_test.cpp
}  // namespace vlk_graphics

namespace {

using namespace vlk_graphics_test;
using vlk_graphics::Rect;
using vlk_graphics::ShelfPacker;
using At = std::optional<std::array<std::uint32_t, 2>>;

TEST(ShelfPacker, PlacesLeftToRightThenOnNewShelves) {
    ShelfPacker p{64, 64, 0, 0, 0};
    struct Step {
        std::uint32_t w, h;
        At want;
        ShelfPacker after;
    };
    const Step steps[] = {
        {40, 10, At{{0, 0}}, {64, 64, 40, 0, 10}},
        {30, 5, At{{0, 10}}, {64, 64, 30, 10, 5}},         // does not fit the rest: new shelf
        {65, 1, At{}, {64, 64, 30, 10, 5}},                // wider than the packer: nothing changes
        {34, 8, At{{30, 10}}, {64, 64, 64, 10, 8}},        // shelf grows to the tallest
        {1, 50, At{}, {64, 64, 0, 18, 0}},                 // new shelf kept although it then fails
        {64, 46, At{{0, 18}}, {64, 64, 64, 18, 46}},       // exactly to the bottom
        {1, 1, At{}, {64, 64, 0, 64, 0}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(p.alloc(s.w, s.h), s.want) << s.w << " x " << s.h;
        EXPECT_EQ(p, s.after) << s.w << " x " << s.h;
    }
    // The glyph atlas: a glyph 511 wide and high fits an empty atlas with its gutter; 512 never.
    ShelfPacker glyphs{512, 512, 0, 0, 0};
    EXPECT_EQ(glyphs.alloc(511 + 1, 511 + 1), (At{{0, 0}}));
    ShelfPacker empty{512, 512, 0, 0, 0};
    EXPECT_EQ(empty.alloc(512 + 1, 1), At{});
    // Sizes near the top of 32 bits cannot wrap the checks round.
    ShelfPacker q{512, 512, 10, 10, 5};
    EXPECT_EQ(q.alloc(UINT32_MAX - 5, 1), At{});
    EXPECT_EQ(q.alloc(1, UINT32_MAX - 5), At{});
    EXPECT_EQ(q.alloc(1, 1), (At{{10, 10}}));  // neither request moved the cursor
}

class AtlasGpu : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        layout = vlk_graphics::texture_bind_group_layout(device);
    }
    gpu::BindGroupLayout layout;
};

TEST_F(AtlasGpu, GridCellsWrap) {
    auto t = vlk_graphics::Texture::empty(device, queue, layout, 100, 50);
    ASSERT_TRUE(t.ok());
    auto a = vlk_graphics::Atlas::grid(std::move(*t), 32, 32);
    EXPECT_EQ(a.columns, 3u);
    EXPECT_EQ(a.rows, 1u);
    EXPECT_EQ(a.cell(0), (Rect{0, 0, 32, 32}));
    EXPECT_EQ(a.cell(2), (Rect{64, 0, 32, 32}));
    EXPECT_EQ(a.cell(4), (Rect{32, 0, 32, 32}));  // the row wraps to 0
    EXPECT_EQ(a.cell_xy(4, 7), (Rect{32, 0, 32, 32}));
    EXPECT_EQ(a.cell(UINT32_MAX), (Rect{0, 0, 32, 32}));

    auto u = vlk_graphics::Texture::empty(device, queue, layout, 10, 4);
    ASSERT_TRUE(u.ok());
    auto b = vlk_graphics::Atlas::grid(std::move(*u), 0, 2);  // width 0 counts as 1
    EXPECT_EQ(b.cell_width, 1u);
    EXPECT_EQ(b.columns, 10u);
    EXPECT_EQ(b.rows, 2u);
    EXPECT_EQ(b.cell(13), (Rect{3, 2, 1, 2}));

    auto w = vlk_graphics::Texture::empty(device, queue, layout, 8, 8);
    ASSERT_TRUE(w.ok());
    auto big = vlk_graphics::Atlas::grid(std::move(*w), 32, 32);  // cells larger than the texture
    EXPECT_EQ(big.columns, 1u);
    EXPECT_EQ(big.rows, 1u);
}

TEST_F(AtlasGpu, SpritesKeepTheirCells) {
    auto made = vlk_graphics::SpriteAtlas::create(device, queue, layout, 128);
    ASSERT_TRUE(made.ok()) << made.error();
    auto& atlas = *made;
    auto sprite = [](std::uint8_t r, std::uint8_t g) {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 32 * 32; ++i) px.insert(px.end(), {r, g, std::uint8_t(i % 32 * 8), 255});
        return px;
    };
    EXPECT_EQ(atlas.insert(queue, 7, sprite(255, 0)), (Rect{1, 1, 32, 32}));
    EXPECT_EQ(atlas.insert(queue, 8, sprite(0, 255)), (Rect{35, 1, 32, 32}));
    // A known id keeps its rectangle and pixels.
    EXPECT_EQ(atlas.insert(queue, 7, sprite(9, 9)), (Rect{1, 1, 32, 32}));
    EXPECT_EQ(atlas.insert(queue, 9, std::vector<std::uint8_t>(4095)), std::nullopt);
    EXPECT_EQ(atlas.insert(queue, 9, std::vector<std::uint8_t>(4097)), std::nullopt);
    EXPECT_EQ(atlas.get(8), (Rect{35, 1, 32, 32}));
    EXPECT_EQ(atlas.get(9), std::nullopt);

    // Three sprites fit a row of 128 (3 x 34 = 102); 128 holds 3 x 3.
    for (std::uint64_t id = 100; id < 107; ++id) EXPECT_TRUE(atlas.insert(queue, id, sprite(40, 40))) << id;
    EXPECT_EQ(atlas.insert(queue, 200, sprite(1, 1)), std::nullopt);
    atlas.clear();
    EXPECT_EQ(atlas.get(7), std::nullopt);
    EXPECT_EQ(atlas.insert(queue, 300, sprite(0, 0)), (Rect{1, 1, 32, 32}));
}

TEST_F(AtlasGpu, AFullSizeAtlasHolds3600Sprites) {
    auto made = vlk_graphics::SpriteAtlas::create(device, queue, layout, 2048);
    ASSERT_TRUE(made.ok());
    const std::vector<std::uint8_t> px(4096, 0x80);
    std::uint64_t placed = 0;
    while (made->insert(queue, placed + 1000, px)) ++placed;
    EXPECT_EQ(placed, 3600u);
}

}  // namespace
