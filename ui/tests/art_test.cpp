#include "vlk_ui/art.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "support/pictures.hpp"
#include "support/toolkit_fixture.hpp"
#include "vlk_platform/env.hpp"
#include "vlk_platform/process.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vlk_ui::ArtCrop;
using vlk_ui::ArtPixel;
using vlk_ui::ArtRun;
using vlk_ui::PixelArt;
using vlk_ui::Rgba;
using vlk_ui_test::png;

// A w x h image, transparent but for the listed pixels.
struct Canvas {
    std::uint32_t w, h;
    std::vector<std::uint8_t> rgba;
    Canvas(std::uint32_t w_, std::uint32_t h_) : w(w_), h(h_), rgba(std::size_t(w_) * h_ * 4, 0) {}
    Canvas& set(std::uint32_t x, std::uint32_t y, Rgba c) {
        std::copy(c.begin(), c.end(), rgba.begin() + (std::size_t(y) * w + x) * 4);
        return *this;
    }
    std::vector<std::uint8_t> bytes() const { return png(w, h, rgba); }
};

constexpr Rgba RED{200, 10, 10, 255};
constexpr Rgba HALF{200, 10, 10, 128};

TEST(PixelArt, DecodeKeepsVisiblePixelsInRowOrderUpTo256) {
    auto art = PixelArt::decode(Canvas(5, 3).set(4, 0, RED).set(0, 2, HALF).set(1, 0, RED).bytes());
    ASSERT_TRUE(art);
    EXPECT_EQ(art->width, 5u);
    EXPECT_EQ(art->height, 3u);
    EXPECT_EQ(art->pixels, (std::vector<ArtPixel>{{1, 0, RED}, {4, 0, RED}, {0, 2, HALF}}));

    auto clear = PixelArt::decode(Canvas(4, 4).bytes());
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->pixels.empty());
    EXPECT_TRUE(vlk_ui::runs(*clear).empty());

    auto largest = PixelArt::decode(Canvas(256, 256).set(255, 255, RED).bytes());
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->pixels, (std::vector<ArtPixel>{{255, 255, RED}}));
    EXPECT_FALSE(PixelArt::decode(Canvas(257, 1).bytes()));
    EXPECT_FALSE(PixelArt::decode(Canvas(1, 257).bytes()));
    // Cropped or resized down to 256, a larger picture is fine.
    EXPECT_TRUE(PixelArt::decode(Canvas(300, 2).bytes(), ArtCrop{10, 0, 256, 2}));
    EXPECT_TRUE(PixelArt::decode(Canvas(300, 2).bytes(), std::nullopt, 16u));

    EXPECT_FALSE(PixelArt::decode(std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(PixelArt::decode(Canvas(4, 4).bytes(), ArtCrop{2, 0, 3, 4}));
    auto cropped = PixelArt::decode(Canvas(5, 3).set(4, 2, RED).bytes(), ArtCrop{3, 1, 2, 2});
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->pixels, (std::vector<ArtPixel>{{1, 1, RED}}));
}

// The size a picture would decode to is checked before any decoding or resizing: a side of
// 60,000 would ask for 14 GB.
TEST(PixelArt, SizesAreCheckedFirst) {
    const auto small = Canvas(4, 4).set(1, 1, RED).bytes();
    const auto wide = Canvas(300, 2).bytes();
    const auto square45 = Canvas(45, 45).set(3, 4, RED).bytes();
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* bytes;
        std::optional<ArtCrop> crop;
        std::optional<std::uint32_t> side;
        bool decodes;
    };
    const std::vector<Case> cases{
        {"a side of 256", &small, {}, 256u, true},
        {"a side of 257", &small, {}, 257u, false},
        {"a side of 5,000", &small, {}, 5000u, false},
        {"a side of 60,000", &small, {}, 60000u, false},
        {"a side of 2^32 - 1", &small, {}, 0xffffffffu, false},
        {"a crop wider than 256", &wide, ArtCrop{0, 0, 257, 2}, {}, false},
        {"a crop wider than 256, resized down", &wide, ArtCrop{0, 0, 300, 2}, 16u, true},
        {"a crop past the picture", &small, ArtCrop{0, 0, 4, 5}, {}, false},
        {"45 x 45 resized to 32, which ended the process", &square45, {}, 32u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto art = PixelArt::decode(*c.bytes, c.crop, c.side);
        ASSERT_EQ(art.has_value(), c.decodes);
        if (art && c.side) {
            EXPECT_EQ(art->width, *c.side);
        }
    }
}

// The most resident memory, in MiB, of a process that decodes one picture. AddressSanitizer
// keeps a byte of shadow for every 8 bytes the program touches, resident beside them.
#if defined(__SANITIZE_ADDRESS__)
#define VLK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VLK_ADDRESS_SANITIZER)
constexpr unsigned long MOST_MIB = 256 + 256 / 8;
#else
constexpr unsigned long MOST_MIB = 256;
#endif

// The worst files for each entry point that decodes pictures, each decoded in a fresh
// process whose peak memory is read: headers that ask for 16,384 x 16,384 (1 MB on disk)
// or a 4,096 x 4,096 title-button sheet (65 KB) are refused from the header, not after
// gigabytes of decoding; a picture at the decoders' pixel bound (8,192 x 4,096, 80 KB on
// disk) decodes, within 256 MiB whatever the entry point keeps of it. A progressive 4:4:4
// JPEG near the bound, whose decoder holds 192 MiB of coefficients, decodes where the entry
// point keeps little beside them and is refused from its header where it would keep the
// whole picture too; a 16 x 16 JPEG whose header says 5,792 x 5,792 is refused as soon as
// its data runs out. A texture is made of any baseline picture within the bounds, and of a
// progressive 4:2:0 one at the pixel bound (96 MiB of coefficients beside the driver's
// copy); its rows measure what the picture adds to a process that already has a device.
TEST(PixelArt, EveryEntryPointBoundsItsWorkByTheHeader) {
    namespace pictures = vlk_graphics_test::pictures;
    vorlix_testing::TempDir t;
    auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        EXPECT_LT(bytes.size(), std::size_t(10) << 20) << name;
        vorlix_testing::write_file(t / name, std::string(bytes.begin(), bytes.end()));
        return t / name;
    };
    const fs::path huge = put("huge.png", pictures::blank_png(16384, 16384));
    const fs::path big_sheet = put("sheet4096.png", pictures::blank_png(4096, 4096));
    const fs::path sheet = put("sheet2048.png", pictures::blank_png(2048, 2048));
    const fs::path bound = put("bound.png", pictures::blank_png(8192, 4096));
    const std::uint32_t side = 5792;
    std::vector<std::uint8_t> smooth(std::size_t(side) * side * 3);
    for (std::size_t i = 0; i < smooth.size(); ++i) smooth[i] = std::uint8_t(i / 3 % side / 23 + i % 3 * 40);
    const fs::path progressive = put("progressive444.jpg", pictures::jpeg(side, side, smooth, true, false));
    smooth.resize(std::size_t(8192) * 4096 * 3);
    for (std::size_t i = 0; i < smooth.size(); ++i) smooth[i] = std::uint8_t(i / 3 % 8192 / 37 + i % 3 * 40);
    const fs::path progressive_bound = put("progressive420.jpg", pictures::jpeg(8192, 4096, smooth, true));
    smooth = {};
    const auto tiny = pictures::noise(16 * 16 * 3, 1);
    const fs::path enlarged = put("enlarged.jpg", pictures::jpeg_with_size(pictures::jpeg(16, 16, tiny), side, side));
    const fs::path enlarged_progressive =
        put("enlarged-progressive.jpg", pictures::jpeg_with_size(pictures::jpeg(16, 16, tiny, true), side, side));
    struct Case {
        const fs::path& file;
        const char* entry;
        bool decodes;
    };
    const Case cases[] = {
        {huge, "-", false},          {huge, "art-crop", false},  {huge, "rgba", false},
        {huge, "rgba-crop", false},  {huge, "rgba-side", false}, {huge, "cell", false},
        {huge, "half-cell", false},  {huge, "background", false}, {big_sheet, "sheet", false},
        {big_sheet, "art-crop", false}, {sheet, "sheet", true},  {sheet, "art-crop", true},
        {bound, "rgba", true},       {bound, "rgba-crop", true}, {bound, "cell", true},
        {bound, "half-cell", true},  {bound, "background", true},
        {progressive, "rgba", false}, {progressive, "rgba-crop", true}, {progressive, "cell", true},
        {enlarged, "rgba", false},   {enlarged, "cell", false},   {enlarged, "background", false},
        {enlarged_progressive, "rgba", false}, {enlarged_progressive, "cell", false},
        {enlarged_progressive, "background", false},
        // A texture holds the driver's copy of the picture and a band of its rows.
        {huge, "texture", false},    {bound, "texture", true},   {progressive, "texture", false},
        {enlarged, "texture", false}, {progressive_bound, "rgba", true}, {progressive_bound, "texture", true},
    };
    bool without_device = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " through " + c.entry);
        vlk_platform::Command cmd;
        cmd.program = VLK_ART_PROBE;
        cmd.args = {"decode", c.file.string(), c.entry};
        cmd.out = vlk_platform::Output::Capture;
        auto done = vlk_platform::run_wait(cmd);
        ASSERT_TRUE(done && done->code == 0) << (done ? done->out : done.error());
        unsigned long peak_mib = 0;
        char what[10] = {};
        ASSERT_EQ(std::sscanf(done->out.c_str(), "%9s %lu", what, &peak_mib), 2) << done->out;
        if (std::string_view(what) == "nodevice") {
            without_device = true;
            continue;
        }
        EXPECT_STREQ(what, c.decodes ? "art" : "none");
        EXPECT_LT(peak_mib, MOST_MIB) << "peak resident memory in MiB";
    }
    if (without_device) {
        if (vlk_platform::env_set("VORLIX_REQUIRE_GPU")) FAIL() << "no OpenGL device, and VORLIX_REQUIRE_GPU is set";
        GTEST_SKIP() << "the texture rows need an OpenGL device";
    }
}

TEST(PixelArt, RunsStopAtGapsColoursAndRows) {
    constexpr Rgba BLUE{10, 10, 200, 255};
    auto art = PixelArt::decode(Canvas(6, 2)
                                    .set(0, 0, RED).set(1, 0, RED).set(3, 0, RED)   // a gap splits
                                    .set(4, 0, BLUE).set(5, 0, BLUE)                // a colour splits
                                    .set(0, 1, BLUE)                                // a row splits
                                    .set(1, 1, HALF).set(2, 1, RED)                 // alpha counts
                                    .bytes());
    ASSERT_TRUE(art);
    EXPECT_EQ(vlk_ui::runs(*art), (std::vector<ArtRun>{{0, 0, 2, RED},
                                                       {3, 0, 1, RED},
                                                       {4, 0, 2, BLUE},
                                                       {0, 1, 1, BLUE},
                                                       {1, 1, 1, HALF},
                                                       {2, 1, 1, RED}}));
    EXPECT_EQ(vlk_ui::fills_rows(*art, 1, 2).size(), 3u);
    EXPECT_EQ(vlk_ui::fills_rows(*art, 0, 1).size(), 3u);
    EXPECT_TRUE(vlk_ui::fills_rows(*art, 1, 1).empty());

    struct Case {
        std::uint8_t x, y;
        std::optional<ArtRun> want;
    };
    for (const Case& c : std::vector<Case>{{0, 0, ArtRun{0, 0, 2, RED}},
                                           {1, 0, ArtRun{0, 0, 2, RED}},
                                           {2, 0, std::nullopt},
                                           {3, 0, ArtRun{3, 0, 1, RED}},
                                           {5, 0, ArtRun{4, 0, 2, BLUE}},
                                           {3, 1, std::nullopt},
                                           {0, 9, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << int(c.x) << "," << int(c.y));
        EXPECT_EQ(art->run_at(c.x, c.y), c.want);
    }
}

class ArtSetTest : public testing::Test {
protected:
    void SetUp() override { env.set("VLK_ASSETS_DIR", dir.path().string()); }
    vorlix_testing::TempDir dir;
    vorlix_testing::ScopedEnv env;
};

TEST_F(ArtSetTest, AFailureStaysAFailureAndEachCropIsItsOwnEntry) {
    auto set = vlk_ui::ArtSet::create();
    EXPECT_FALSE(set.get("ui/icon.png"));
    const auto image = Canvas(4, 2).set(3, 1, RED).bytes();
    vorlix_testing::write_file(dir / "ui/icon.png", std::string(image.begin(), image.end()));
    EXPECT_FALSE(set.get("ui/icon.png")) << "a miss is remembered";

    const auto& cropped = set.get("ui/icon.png", ArtCrop{2, 0, 2, 2});
    ASSERT_TRUE(cropped) << "another crop is another entry";
    EXPECT_EQ(cropped->pixels, (std::vector<ArtPixel>{{1, 1, RED}}));
    EXPECT_FALSE(set.get("ui/icon.png", ArtCrop{3, 0, 2, 2})) << "a crop outside the image";
    EXPECT_EQ(set.size(), 3u);

    // A loaded entry is kept when the file changes or goes.
    fs::remove(dir / "ui/icon.png");
    ASSERT_TRUE(set.get("ui/icon.png", ArtCrop{2, 0, 2, 2}));
    EXPECT_EQ(set.size(), 3u);

    vorlix_testing::write_file(dir / "ui/broken.png", "not a picture");
    EXPECT_FALSE(set.get("ui/broken.png"));
}

// A 126 x 42 sheet of 14 x 14 cells: every cell's content marks its column and frame.
Canvas sheet() {
    Canvas s(126, 42);
    for (std::uint32_t col = 0; col < 9; ++col) {
        for (std::uint32_t f = 0; f < 3; ++f) {
            const std::uint32_t x0 = col * 14, y0 = f * 14;
            s.set(x0 + 2, y0 + 2, {std::uint8_t(10 + col), std::uint8_t(20 + f), 30, 255});
            s.set(x0 + 9, y0 + 2, {std::uint8_t(40 + col), 0, 0, 255});
        }
    }
    return s;
}

TEST(TitleButtonArt, CellsAreCutTrimmedAndLookedUpByGlyph) {
    const auto art = vlk_ui::TitleButtonArt::decode(sheet().bytes());
    // Glyph g shows sheet column g, but 4 and 5 (and anything above 8) show column 0.
    const std::array<std::uint8_t, 10> column_of{0, 1, 2, 3, 0, 0, 6, 7, 8, 0};
    for (std::uint8_t g = 0; g < column_of.size(); ++g) {
        for (std::size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(testing::Message() << "glyph " << int(g) << " frame " << f);
            const PixelArt* cell = art.frame(g, f);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->width, 13u);
            EXPECT_EQ(cell->height, 13u);
            ASSERT_FALSE(cell->pixels.empty());
            EXPECT_EQ(cell->pixels[0].colour, (Rgba{std::uint8_t(10 + column_of[g]), std::uint8_t(20 + f), 30, 255}));
        }
    }
    EXPECT_EQ(art.frame(0, 3), nullptr);

    // Column 0 loses pixel column 8 and row 8: (9, 2) moves to (8, 2). Column 2 loses
    // column 7, so (9, 2) moves there too; column 7 loses column 13, so (9, 2) stays.
    for (auto [glyph, x] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 8}, {2, 8}, {7, 9}}) {
        const PixelArt* cell = art.frame(glyph, 1);
        ASSERT_EQ(cell->pixels.size(), 2u);
        EXPECT_EQ(cell->pixels[1].x, x) << "glyph " << int(glyph);
        EXPECT_EQ(cell->pixels[1].y, 2);
    }
}

TEST(TitleButtonArt, DropLineRemovesOneColumnAndOneRow) {
    struct Case {
        const char* what;
        std::uint32_t w, h, dx, dy;
        std::vector<ArtPixel> in, want;
        std::uint32_t want_w, want_h;
    };
    const std::vector<Case> cases{
        {"a sheet cell", 14, 14, 8, 8, {{8, 0, RED}, {9, 2, RED}, {2, 8, RED}, {13, 13, RED}, {7, 7, RED}},
         {{8, 2, RED}, {12, 12, RED}, {7, 7, RED}}, 13, 13},
        {"a larger cell keeps what lies past 13", 20, 20, 8, 8, {{19, 19, RED}, {0, 0, RED}},
         {{18, 18, RED}, {0, 0, RED}}, 19, 19},
        {"a line past the cell removes nothing", 5, 6, 8, 3, {{4, 5, RED}}, {{4, 4, RED}}, 5, 5},
        {"an empty cell", 0, 0, 8, 8, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PixelArt cell;
        cell.width = c.w;
        cell.height = c.h;
        cell.pixels = c.in;
        vlk_ui::drop_line(cell, c.dx, c.dy);
        EXPECT_EQ(cell.pixels, c.want);
        EXPECT_EQ(cell.width, c.want_w);
        EXPECT_EQ(cell.height, c.want_h);
    }
}

TEST(TitleButtonArt, BrightPixelsRampFromTheBaseColour) {
    struct Case {
        const char* what;
        std::optional<Rgba> base;  // the pixel at (1, 1)
        Rgba in, want;
    };
    const std::vector<Case> cases{
        {"no base: white tops the ramp", {}, {255, 255, 255, 255}, {140, 140, 144, 255}},
        {"no base: mid grey", {}, {128, 128, 128, 255}, {94, 94, 96, 255}},
        {"dark pixels keep their colour", {}, {100, 100, 100, 255}, {100, 100, 100, 255}},
        {"one bright channel is enough; alpha stays", {}, {0, 0, 128, 77}, {94, 94, 96, 77}},
        {"a bright base's ramp starts at the base", Rgba{200, 100, 50, 255}, {200, 0, 0, 255},
         {200, 100, 50, 255}},
        // Red above 223: the span is at least 1, signed; an unsigned span would wrap and
        // leave every pixel at the base.
        {"a base red above 223", Rgba{240, 10, 10, 255}, {250, 250, 250, 255}, {140, 140, 144, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PixelArt cell;
        cell.width = cell.height = 13;
        if (c.base) cell.pixels.push_back({1, 1, *c.base});
        cell.pixels.push_back({5, 5, c.in});
        vlk_ui::tint_title_glyph(cell);
        EXPECT_EQ(cell.pixels.back().colour, c.want);
    }
}

// Each case in a fresh process: the process-wide art is loaded once.
std::string probe(const std::string& which, const fs::path& assets, const fs::path& asset, const std::string& between) {
    vlk_platform::Command cmd;
    cmd.program = VLK_ART_PROBE;
    cmd.args = {which, asset.string(), between};
    cmd.env.push_back({"VLK_ASSETS_DIR", assets.string()});
    cmd.out = vlk_platform::Output::Capture;
    auto done = vlk_platform::run_wait(cmd);
    EXPECT_TRUE(done && done->code == 0);
    return done ? done->out : std::string();
}

TEST(SharedArt, LoadedOncePerProcessAlsoAfterAFailure) {
    vorlix_testing::TempDir t;
    const auto bar = Canvas(8, 2).set(0, 0, RED).bytes();
    vorlix_testing::write_file(t / "bar.png", std::string(bar.begin(), bar.end()));
    const auto buttons = sheet().bytes();
    vorlix_testing::write_file(t / "buttons.png", std::string(buttons.begin(), buttons.end()));
    vorlix_testing::write_file(t / "junk.png", "not a picture");

    struct Case {
        const char* what;
        const char* which;
        const char* file;         // under the asset folder
        const char* at_start;     // copied there before the process starts
        const char* between;      // copied there between the calls; "-" removes it
        const char* want;
    };
    const std::vector<Case> cases{
        {"progress bar missing, then present", "progressbar", "ui/progressbar.png", nullptr, "bar.png", "none none same\n"},
        {"progress bar undecodable, then good", "progressbar", "ui/progressbar.png", "junk.png", "bar.png",
         "none none same\n"},
        {"progress bar present, then removed", "progressbar", "ui/progressbar.png", "bar.png", "-", "art art same\n"},
        {"buttons missing, then present", "buttons", "ui/miniwindow_buttons.png", nullptr, "buttons.png",
         "none none same\n"},
        {"buttons present, then removed", "buttons", "ui/miniwindow_buttons.png", "buttons.png", "-", "art art same\n"},
        // A sheet that does not decode still reads: its cells are empty.
        {"buttons undecodable", "buttons", "ui/miniwindow_buttons.png", "junk.png", "-", "art art same\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vorlix_testing::TempDir assets;
        if (c.at_start) {
            fs::create_directories((assets / c.file).parent_path());
            fs::copy_file(t / c.at_start, assets / c.file);
        }
        const std::string between = std::string(c.between) == "-" ? "-" : (t / c.between).string();
        EXPECT_EQ(probe(c.which, assets.path(), assets / c.file, between), c.want);
    }
}

}  // namespace
