// Image decoding, and textures on the real driver: uploads, region writes, raw views and
// the checks of every size and byte count.

#include "vlk_graphics/texture.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "support/pictures.hpp"
#include "support/sampled.hpp"
#include "vlk_graphics/atlas.hpp"

namespace {

using namespace vlk_graphics_test;
using vlk_graphics::Crop;
using vlk_graphics::Texture;
using Rgba = std::array<std::uint8_t, 4>;

std::vector<std::uint8_t> encode_png(std::uint32_t w, std::uint32_t h, int channels,
                                     const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        auto* p = static_cast<std::uint8_t*>(data);
        o->insert(o->end(), p, p + size);
    };
    EXPECT_NE(stbi_write_png_to_func(sink, &out, int(w), int(h), channels, pixels.data(), int(w) * channels), 0);
    return out;
}

// A picture whose every pixel differs: red counts columns, green rows, blue is fixed, alpha
// falls along the rows; so any flip, transpose or shift shows.
std::vector<std::uint8_t> asymmetric(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            px.insert(px.end(), {std::uint8_t(x * 40 + 10), std::uint8_t(y * 60 + 5), 200, std::uint8_t(255 - y * 20)});
        }
    }
    return px;
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba c) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
    return px;
}

// Rows stacked top to bottom, each of one colour.
std::vector<std::uint8_t> rows(std::uint32_t w, const std::vector<Rgba>& colours) {
    std::vector<std::uint8_t> px;
    for (const Rgba& c : colours) {
        auto row = solid(w, 1, c);
        px.insert(px.end(), row.begin(), row.end());
    }
    return px;
}

bool all_pixels(const std::vector<std::uint8_t>& px, Rgba c) {
    for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
        if (!std::equal(c.begin(), c.end(), px.begin() + std::ptrdiff_t(i))) return false;
    }
    return true;
}

TEST(Decode, CropsAndSides) {
    const auto px = asymmetric(4, 3);
    const auto png = encode_png(4, 3, 4, px);
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        return std::vector<std::uint8_t>(px.begin() + (y * 4 + x) * 4, px.begin() + (y * 4 + x) * 4 + 4);
    };
    struct Case {
        const char* what;
        std::optional<Crop> crop;
        std::optional<std::uint32_t> side;
        std::optional<std::array<std::uint32_t, 2>> size;  // none: no result
    };
    const Case cases[] = {
        {"whole", {}, {}, {{4, 3}}},
        {"crop of the whole image", Crop{0, 0, 4, 3}, {}, {{4, 3}}},
        {"crop one wider than the image", Crop{0, 0, 5, 3}, {}, {}},
        {"crop one higher than the image", Crop{0, 1, 4, 3}, {}, {}},
        {"crop inside", Crop{1, 1, 2, 2}, {}, {{2, 2}}},
        {"crop whose x + w wraps in 32 bits", Crop{UINT32_MAX, 0, 2, 1}, {}, {}},
        {"crop whose y + h wraps in 32 bits", Crop{0, 2, 1, UINT32_MAX}, {}, {}},
        {"crop of zero width", Crop{1, 1, 0, 2}, {}, {}},
        {"side, aspect not kept", {}, 5u, {{5, 5}}},
        {"crop then side", Crop{1, 0, 1, 1}, 3u, {{3, 3}}},
        {"side 0", {}, 0u, {}},
        {"side past the largest", {}, vlk_graphics::MAX_IMAGE_SIDE + 1, {}},
        {"side of 60,000", Crop{0, 0, 1, 1}, 60000u, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = vlk_graphics::decode_png_rgba(png, c.crop, c.side);
        ASSERT_EQ(got.has_value(), c.size.has_value());
        if (!got) continue;
        EXPECT_EQ(got->width, (*c.size)[0]);
        EXPECT_EQ(got->height, (*c.size)[1]);
        EXPECT_EQ(got->rgba.size(), std::size_t(got->width) * got->height * 4);
    }
    // Pixels come back as stored, rows from the top; a crop cuts out exactly its rectangle.
    EXPECT_EQ(vlk_graphics::decode_png_rgba(png)->rgba, px);
    auto cut = vlk_graphics::decode_png_rgba(png, Crop{1, 1, 2, 2});
    std::vector<std::uint8_t> want;
    for (auto [x, y] : {std::pair{1u, 1u}, {2u, 1u}, {1u, 2u}, {2u, 2u}}) {
        auto p = pixel(x, y);
        want.insert(want.end(), p.begin(), p.end());
    }
    EXPECT_EQ(cut->rgba, want);
    // A crop of one pixel resized keeps that pixel's colour everywhere.
    auto one = vlk_graphics::decode_png_rgba(png, Crop{3, 2, 1, 1}, 3u);
    auto p = pixel(3, 2);
    EXPECT_TRUE(all_pixels(one->rgba, {p[0], p[1], p[2], p[3]}));
}

TEST(Decode, AnyChannelsBecomeRgbaAndJunkGivesNothing) {
    const std::vector<std::uint8_t> grey{0, 128, 255, 7};
    auto got = vlk_graphics::decode_png_rgba(encode_png(2, 2, 1, grey));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 7, 7, 7, 255}));
    const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(vlk_graphics::decode_png_rgba(junk));
    EXPECT_FALSE(vlk_graphics::decode_png_to_cell(junk));
    EXPECT_FALSE(vlk_graphics::decode_png_half_to_cell(junk, false));
    EXPECT_FALSE(vlk_graphics::decode_image(junk).ok());
    EXPECT_FALSE(vlk_graphics::decode_png_rgba({}));
}

TEST(Decode, APictureWhoseHeaderGivesASidePastTheLargestGivesNothing) {
    const std::uint32_t max = vlk_graphics::MAX_IMAGE_SIDE;
    struct Case {
        std::uint32_t w, h;
        bool decodes;
    };
    for (const Case& c : {Case{max, 2, true}, Case{max + 1, 2, false}, Case{2, max + 1, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const auto png = encode_png(c.w, c.h, 1, std::vector<std::uint8_t>(std::size_t(c.w) * c.h, 90));
        EXPECT_EQ(vlk_graphics::decode_png_rgba(png).has_value(), c.decodes);
        EXPECT_EQ(vlk_graphics::decode_png_rgba(png, Crop{0, 0, 1, 1}).has_value(), c.decodes);
        EXPECT_EQ(vlk_graphics::decode_png_to_cell(png).has_value(), c.decodes);
        EXPECT_EQ(vlk_graphics::decode_png_half_to_cell(png, true).has_value(), c.decodes);
        EXPECT_EQ(vlk_graphics::decode_image(png).ok(), c.decodes);
    }
}

TEST(Decode, Cells) {
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    auto cell = vlk_graphics::decode_png_to_cell(encode_png(7, 5, 4, solid(7, 5, green)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->size(), 4096u);
    EXPECT_TRUE(all_pixels(*cell, green));

    // Three rows: the upper half is the first row, the lower half the second; the last row
    // of an odd height belongs to neither.
    auto three = encode_png(3, 3, 4, rows(3, {red, green, blue}));
    auto upper = vlk_graphics::decode_png_half_to_cell(three, false);
    auto lower = vlk_graphics::decode_png_half_to_cell(three, true);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->size(), 4096u);
    EXPECT_TRUE(all_pixels(*upper, red));
    EXPECT_TRUE(all_pixels(*lower, green));
    EXPECT_FALSE(vlk_graphics::decode_png_half_to_cell(encode_png(4, 1, 4, solid(4, 1, red)), false));
    EXPECT_FALSE(vlk_graphics::decode_png_half_to_cell(encode_png(4, 1, 4, solid(4, 1, red)), true));
}

namespace pictures = vlk_graphics_test::pictures;

// Every layout a PNG stores, as 2 x 1 pictures: 8-bit RGBA comes back, low depths scaled
// up, 16-bit samples keeping their high byte, palettes looked up, transparency keys
// becoming alpha. An interlaced picture and one whose first IDAT is empty (which the
// format allows) decode as their plain twins.
TEST(Decode, EveryPngLayoutBecomesRgba) {
    using L = pictures::PngLayout;
    struct Case {
        const char* what;
        L layout;
        std::vector<std::uint8_t> samples;
        std::vector<std::uint8_t> rgba;
    };
    const std::vector<std::uint8_t> palette{10, 20, 30, 40, 50, 60};
    const Case cases[] = {
        {"grey, 1 bit", L(2, 1, 0, 1), {0x80}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey, 2 bits", L(2, 1, 0, 2), {0xd0}, {255, 255, 255, 255, 85, 85, 85, 255}},
        {"grey, 4 bits", L(2, 1, 0, 4), {0xf5}, {255, 255, 255, 255, 85, 85, 85, 255}},
        {"grey, 8 bits", L(2, 1, 0, 8), {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {"grey, 16 bits", L(2, 1, 0, 16), {0x12, 0x34, 0xab, 0xcd}, {0x12, 0x12, 0x12, 255, 0xab, 0xab, 0xab, 255}},
        {"grey and alpha, 8 bits", L(2, 1, 4, 8), {10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}},
        {"grey and alpha, 16 bits", L(2, 1, 4, 16), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 3, 5, 5, 5, 7}},
        {"RGB, 8 bits", L(2, 1, 2, 8), {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"RGB, 16 bits", L(2, 1, 2, 16), {1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6, 9}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"RGBA, 16 bits", L(2, 1, 6, 16), {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"palette, 1 bit", L(2, 1, 3, 1, false, palette), {0x40}, {10, 20, 30, 255, 40, 50, 60, 255}},
        {"palette with alpha", L(2, 1, 3, 8, false, palette, {128}), {1, 0}, {40, 50, 60, 255, 10, 20, 30, 128}},
        {"grey with a transparent key", L(2, 1, 0, 8, false, {}, {0, 7}), {7, 200}, {7, 7, 7, 0, 200, 200, 200, 255}},
        {"RGB with a transparent key", L(2, 1, 2, 8, false, {}, {0, 1, 0, 2, 0, 3}), {1, 2, 3, 4, 5, 6},
         {1, 2, 3, 0, 4, 5, 6, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = vlk_graphics::decode_picture(pictures::png(c.layout, c.samples));
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->width, 2u);
        EXPECT_EQ(got->height, 1u);
        EXPECT_EQ(got->rgba, c.rgba);
    }
    const auto px = asymmetric(5, 4);
    const auto plain = pictures::png_rgba(5, 4, px);
    EXPECT_EQ(vlk_graphics::decode_png_rgba(pictures::png(pictures::PngLayout(5, 4, 6, 8, true), px))->rgba, px);
    EXPECT_EQ(vlk_graphics::decode_png_rgba(pictures::with_empty_first_idat(plain))->rgba, px);
    EXPECT_EQ(vlk_graphics::decode_png_rgba(pictures::with_empty_first_idat(plain), Crop{1, 1, 2, 2}, 3u)->width, 3u);
}

// A JPEG lacking only its end marker FF D9 has every row, and decodes as the whole file does.
TEST(Decode, JpegBaselineAndProgressive) {
    const std::vector<std::uint8_t> grey(16 * 8 * 3, 128);
    const auto textured = pictures::noise(40 * 24 * 3, 7);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        auto got = vlk_graphics::decode_picture(pictures::jpeg(16, 8, grey, progressive));
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->width, 16u);
        EXPECT_EQ(got->height, 8u);
        for (std::size_t i = 0; i < got->rgba.size(); i += 4) {
            EXPECT_NEAR(got->rgba[i], 128, 2);
            EXPECT_EQ(got->rgba[i + 3], 255);
        }
        auto whole = pictures::jpeg(40, 24, textured, progressive);
        auto want = vlk_graphics::decode_picture(whole);
        ASSERT_TRUE(want) << want.error();
        whole.resize(whole.size() - 2);
        auto unended = vlk_graphics::decode_picture(whole);
        ASSERT_TRUE(unended) << unended.error();
        EXPECT_EQ(unended->rgba, want->rgba);
    }
}

// Damaged files, formats no decoder here reads, and pictures past the limits: every entry
// point refuses them, and the reason says what failed in words. The 16-bit PNM, the short
// TGA and the short PPM used to decode (reading past the heap, or into stale memory).
TEST(Decode, DamagedUnsupportedAndOversizedPicturesAreRefusedInWords) {
    const auto png = pictures::png_rgba(64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 90));
    const auto jpeg = pictures::jpeg(64, 64, std::vector<std::uint8_t>(64 * 64 * 3, 90));
    auto cut = [](const std::vector<std::uint8_t>& b, std::size_t keep) {
        return std::vector<std::uint8_t>(b.begin(), b.begin() + std::ptrdiff_t(keep));
    };
    auto bad_crc = png;
    bad_crc[29] ^= 1;  // the IHDR's CRC
    // The JPEG's frame header says 8193 x 4096: 33,558,528 pixels, one row past the bound.
    auto big_jpeg = jpeg;
    for (std::size_t i = 0; i + 8 < big_jpeg.size(); ++i) {
        if (big_jpeg[i] == 0xff && big_jpeg[i + 1] == 0xc0) {
            big_jpeg[i + 5] = 0x10, big_jpeg[i + 6] = 0x00, big_jpeg[i + 7] = 0x20, big_jpeg[i + 8] = 0x01;
            break;
        }
    }
    // Interlaced, decoded whole before its first row is complete: 1-bit grey, so that it is
    // quick to write.
    const auto interlaced_big = pictures::png(pictures::PngLayout(4097, 2048, 0, 1, true),
                                              std::vector<std::uint8_t>(std::size_t(513) * 2048, 0));
    const std::string neither = "the data is neither a PNG nor a JPEG picture";
    const std::string short_data = "the picture's data ends before its last row";
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
        std::string why;
        bool top_decodes = false;  // the damage lies below the first rows, which a crop of them still gets
    };
    std::vector<Case> cases = {
        {"16-bit PGM", pictures::pnm_16bit('5', 3, 2), neither},
        {"16-bit PPM", pictures::pnm_16bit('6', 3, 2), neither},
        {"TGA whose header says 64 x 64, 21 bytes", pictures::tga_header_only(64, 64), neither},
        {"PPM of 16 bytes", pictures::ppm_cut_short(), neither},
        {"nothing", {}, neither},
        {"PNG cut inside its data", cut(png, png.size() - 20), short_data},
        {"PNG cut inside its header", cut(png, 20), short_data},
        {"JPEG cut in half", cut(jpeg, jpeg.size() / 2), short_data},
        {"PNG with a damaged header", bad_crc, "IHDR: CRC error"},
        {"PNG past the side bound", pictures::blank_png(16385, 1),
         "Invalid IHDR data: Image width exceeds user limit in IHDR"},
        {"PNG past the pixel bound", pictures::blank_png(8193, 4096),
         "picture of 8193 x 4096 pixels has more than 33554432 pixels"},
        {"JPEG past the pixel bound", big_jpeg, "picture of 8193 x 4096 pixels has more than 33554432 pixels"},
        {"interlaced PNG past its bound, a quarter of the others'", interlaced_big,
         "interlaced picture of 4097 x 2048 pixels has more than 8388608 pixels, the most an interlaced picture "
         "may have"},
    };
    // JPEGs whose data ends early yet in the end marker FF D9: the decoder would make up
    // the missing rows in grey. A small picture whose header claims 5,792 x 5,792 is one
    // such; at 4:4:4, progressive, its coefficients alone would pass the memory bound.
    const auto textured = pictures::noise(96 * 96 * 3, 5);
    const auto small = pictures::noise(16 * 16 * 3, 6);
    for (bool progressive : {false, true}) {
        const std::string kind = progressive ? "progressive" : "baseline";
        const auto whole = pictures::jpeg(96, 96, textured, progressive);
        for (unsigned percent : {10u, 50u, 90u}) {
            // A baseline picture's first rows come first in its one scan.
            cases.push_back({kind + " JPEG cut " + std::to_string(percent) + "% into its scans, FF D9 after",
                             pictures::jpeg_cut_in_scan(whole, percent), short_data, !progressive && percent > 10});
        }
        cases.push_back({kind + " JPEG of 16 x 16 whose header says 5792 x 5792",
                         pictures::jpeg_with_size(pictures::jpeg(16, 16, small, progressive), 5792, 5792),
                         short_data});
    }
    cases.push_back({"progressive 4:4:4 JPEG whose header says 5792 x 5792",
                     pictures::jpeg_with_size(pictures::jpeg(16, 16, small, true, false), 5792, 5792),
                     "decoding the picture of 5792 x 5792 pixels would take 322 MB, more than the 240 MB a picture "
                     "may take"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = vlk_graphics::decode_picture(c.bytes);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.why);
        EXPECT_EQ(vlk_graphics::decode_png_rgba(c.bytes, Crop{0, 0, 1, 1}, 8u).has_value(), c.top_decodes);
        EXPECT_FALSE(vlk_graphics::decode_png_to_cell(c.bytes));
        EXPECT_FALSE(vlk_graphics::decode_png_half_to_cell(c.bytes, true));
    }
}

// A crop keeps only its own rows and decoding stops after its last: the top of a picture
// whose data is cut short decodes, the whole picture and its lower half do not. (libpng
// reads a chunk's data in large pieces, so the crop lies in the first chunk.)
TEST(Decode, ACropStopsAfterItsLastRow) {
    const std::uint32_t side = 64;
    const auto px = pictures::noise(std::size_t(side) * side * 4, 3);  // incompressible
    auto png = pictures::png_rgba(side, side, px);
    png.resize(png.size() * 3 / 4);
    EXPECT_FALSE(vlk_graphics::decode_png_rgba(png));
    auto top = vlk_graphics::decode_png_rgba(png, Crop{2, 1, 3, 4});
    ASSERT_TRUE(top);
    for (std::uint32_t y = 0; y < 4; ++y) {
        const auto* from = px.data() + (std::size_t(y + 1) * side + 2) * 4;
        EXPECT_TRUE(std::equal(from, from + 12, top->rgba.begin() + std::ptrdiff_t(y) * 12)) << y;
    }
    EXPECT_FALSE(vlk_graphics::decode_png_half_to_cell(png, true));
}

// The sizes on which the former resizer aborted, through each entry point.
TEST(Decode, EntryPointsResizeSizesThatUsedToAbort) {
    auto blank = [](std::uint32_t w, std::uint32_t h) { return pictures::blank_png(w, h); };
    for (std::uint32_t side : {39u, 41u, 42u, 43u, 45u, 46u, 47u}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(vlk_graphics::decode_png_to_cell(blank(side, 32)));
        EXPECT_TRUE(vlk_graphics::decode_png_to_cell(blank(32, side)));
    }
    EXPECT_TRUE(vlk_graphics::decode_png_half_to_cell(blank(255, 90), false));
    auto wide = vlk_graphics::decode_png_rgba(blank(4099, 43), {}, 32u);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->rgba.size(), 32u * 32 * 4);
}

using TextureGpu = SampledTest;

TEST_F(TextureGpu, UploadsReadBackAsStoredRowsFromTheTop) {
    const auto px = asymmetric(5, 3);
    auto t = Texture::build(device, queue, layout, 5, 3, px, gpu::TextureFormat::Rgba8Unorm, false);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->texture.label(), "sprite-texture");
    EXPECT_EQ(t->bind_group.label(), "sprite-bind-group");
    auto pic = sampled(t->bind_group, 5, 3);
    save_artifact("texture_upload", pic, 32);
    EXPECT_EQ(pic.bytes, px);

    // sRGB bytes decode on sampling and encode again into an sRGB target: the same bytes.
    auto s = Texture::from_rgba(device, queue, layout, 5, 3, px);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(sampled(s->bind_group, 5, 3, gpu::TextureFormat::Rgba8UnormSrgb).bytes, px);
}

TEST_F(TextureGpu, RegionWritesAndRawViews) {
    auto t = Texture::empty(device, queue, layout, 4, 4);
    ASSERT_TRUE(t.ok()) << t.error();
    const Rgba grey{128, 128, 128, 255};
    ASSERT_TRUE(t->write_region(queue, 1, 2, 2, 1, solid(2, 1, grey)).ok());
    // Through its sRGB view the texture samples as linear light: 128 is about 55.
    auto decoded = sampled(t->bind_group, 4, 4);
    save_artifact("texture_region", decoded, 32);
    EXPECT_EQ(decoded.at(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(decoded.at(1, 2), (Rgba{55, 55, 55, 255}));
    EXPECT_EQ(decoded.at(2, 2), (Rgba{55, 55, 55, 255}));
    EXPECT_EQ(decoded.at(3, 2), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(decoded.at(1, 1), (Rgba{0, 0, 0, 0}));

    // The raw view reads the stored bytes.
    auto raw = t->raw_view();
    ASSERT_TRUE(raw.ok()) << raw.error();
    EXPECT_EQ(raw->label(), "raw-view");
    EXPECT_EQ(raw->format(), gpu::TextureFormat::Rgba8Unorm);
    auto group = Texture::bind(device, layout, *raw, false);
    ASSERT_TRUE(group.ok());
    EXPECT_EQ(sampled(*group, 4, 4).at(2, 2), grey);

    // A linear texture keeps its bytes as they are.
    auto lin = Texture::empty_linear(device, queue, layout, 2, 2);
    ASSERT_TRUE(lin.ok());
    EXPECT_EQ(lin->texture.format(), gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(lin->write_region(queue, 0, 0, 2, 2, solid(2, 2, grey)).ok());
    EXPECT_EQ(sampled(lin->bind_group, 2, 2).at(1, 1), grey);
}

TEST_F(TextureGpu, SizesAndByteCountsAreChecked) {
    const std::uint32_t largest = device.limits().max_texture_dimension_2d;
    const std::vector<std::uint8_t> four(4, 0xFF);
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::size_t bytes;
    };
    const Case bad_builds[] = {
        {"zero width", 0, 1, 0},
        {"zero height", 1, 0, 0},
        {"wider than the device allows", largest + 1, 1, 4ull * (largest + 1)},
        {"short bytes", 2, 2, 15},
        {"long bytes", 2, 2, 17},
        // 4 x w x h wraps to 0 in 32 bits.
        {"byte count that wraps in 32 bits", 65536, 16384, 0},
    };
    for (const auto& c : bad_builds) {
        std::vector<std::uint8_t> bytes(c.bytes);
        EXPECT_FALSE(Texture::from_rgba(device, queue, layout, c.w, c.h, bytes).ok()) << c.what;
    }
    EXPECT_FALSE(Texture::empty(device, queue, layout, largest + 1, largest + 1).ok());
    EXPECT_FALSE(Texture::empty(device, queue, layout, 0, 0).ok());

    auto t = Texture::empty(device, queue, layout, 4, 4);
    ASSERT_TRUE(t.ok());
    struct Region {
        const char* what;
        std::uint32_t x, y, w, h;
        std::size_t bytes;
    };
    const Region bad_regions[] = {
        {"past the right edge", 3, 0, 2, 1, 8},
        {"past the bottom", 0, 4, 1, 1, 4},
        {"x + w wraps in 32 bits", UINT32_MAX, 0, 2, 1, 8},
        {"short bytes", 0, 0, 2, 2, 12},
        {"empty region", 0, 0, 0, 1, 0},
    };
    for (const auto& r : bad_regions) {
        std::vector<std::uint8_t> bytes(r.bytes);
        EXPECT_FALSE(t->write_region(queue, r.x, r.y, r.w, r.h, bytes).ok()) << r.what;
    }
    EXPECT_TRUE(t->write_region(queue, 3, 3, 1, 1, four).ok());
}

TEST_F(TextureGpu, EncodedImages) {
    const auto px = asymmetric(3, 2);
    auto made = Texture::from_png_bytes(device, queue, layout, encode_png(3, 2, 4, px));
    ASSERT_TRUE(std::holds_alternative<Texture>(made));
    auto& t = std::get<Texture>(made);
    EXPECT_EQ(t.width, 3u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_EQ(sampled(t.bind_group, 3, 2, gpu::TextureFormat::Rgba8UnormSrgb).bytes, px);

    const std::vector<std::uint8_t> junk(16, 0x42);
    auto bad = Texture::from_png_bytes(device, queue, layout, junk);
    ASSERT_TRUE(std::holds_alternative<vlk_graphics::RendererError>(bad));
    const auto& e = std::get<vlk_graphics::RendererError>(bad);
    EXPECT_EQ(e.kind(), vlk_graphics::RendererError::Kind::ImageDecode);
    EXPECT_EQ(e.display().rfind("failed to decode image: ", 0), 0u) << e.display();

    // Wider than the device's largest texture: a decode error, never a texture.
    const std::uint32_t wide = device.limits().max_texture_dimension_2d + 1;
    auto too_big = Texture::from_png_bytes(device, queue, layout, encode_png(wide, 1, 1, std::vector<std::uint8_t>(wide)));
    ASSERT_TRUE(std::holds_alternative<vlk_graphics::RendererError>(too_big));
    EXPECT_EQ(std::get<vlk_graphics::RendererError>(too_big).kind(), vlk_graphics::RendererError::Kind::ImageDecode);

    // Rows are uploaded as they are decoded: data that ends after some of them is still an
    // error, never a texture with a part of the picture.
    auto tall = encode_png(64, 512, 4, asymmetric(64, 512));
    tall.resize(tall.size() * 2 / 3);
    auto cut = Texture::from_png_bytes(device, queue, layout, tall);
    ASSERT_TRUE(std::holds_alternative<vlk_graphics::RendererError>(cut));
    EXPECT_EQ(std::get<vlk_graphics::RendererError>(cut).display(),
              "failed to decode image: the picture's data ends before its last row");
}

// A picture at the decoders' pixel bound, 8,192 x 4,096, becomes a texture: the texture is
// made at the header's size and filled a band of rows at a time, so the whole picture is
// never held beside it. Every row is drawn into a narrower target, one texel of 32 a pixel,
// and read back: each says its own row, so a band put at the wrong height shows.
TEST_F(TextureGpu, APictureAtThePixelBoundBecomesATexture) {
    gpu::Instance instance;
    const auto adapter = instance.request_adapter();
    ASSERT_TRUE(adapter);
    gpu::DeviceDescriptor large{"large-textures"};
    large.required_limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
    device = headless_device(large);
    ASSERT_TRUE(device);
    queue = device.queue();
    layout = vlk_graphics::texture_bind_group_layout(device);

    constexpr std::uint32_t w = 8192, h = 4096, across = 32;
    // Red counts runs of 32 columns, green and blue the row.
    auto at = [](std::uint32_t x, std::uint32_t y) {
        return Rgba{std::uint8_t(x / across), std::uint8_t(y), std::uint8_t(y >> 8 << 4), 255};
    };
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) std::memcpy(&px[(std::size_t(y) * w + x) * 4], at(x, y).data(), 4);
    }
    const auto png = pictures::png_rgba(w, h, px);
    px = {};
    auto made = Texture::from_png_bytes(device, queue, layout, png);
    ASSERT_TRUE(std::holds_alternative<Texture>(made)) << std::get<vlk_graphics::RendererError>(made).display();
    const auto& t = std::get<Texture>(made);
    EXPECT_EQ(t.width, w);
    EXPECT_EQ(t.height, h);
    const auto pic = sampled(t.bind_group, w / across, h, gpu::TextureFormat::Rgba8UnormSrgb);
    save_artifact("texture_at_pixel_bound", pic);
    std::uint32_t wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w / across; ++x) {
            // The pixel's centre falls between two texels of the same run of 32.
            if (pic.at(x, y) != at(x * across, y) && ++wrong <= 5) {
                ADD_FAILURE() << "(" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(TextureGpu, SpriteCellsHaveATransparentRing) {
    auto atlas = vlk_graphics::SpriteAtlas::create(device, queue, layout, 68);
    ASSERT_TRUE(atlas.ok());
    const auto first = asymmetric(32, 32);
    const auto second = solid(32, 32, {30, 160, 90, 255});
    ASSERT_TRUE(atlas->insert(queue, 1, first));
    ASSERT_TRUE(atlas->insert(queue, 2, second));
    ASSERT_TRUE(atlas->insert(queue, 3, solid(32, 32, {250, 250, 250, 255})));
    auto pic = sampled(atlas->texture.bind_group, 68, 68, gpu::TextureFormat::Rgba8UnormSrgb);
    save_artifact("sprite_atlas", pic, 4);
    const Rgba clear{0, 0, 0, 0};
    auto px = [&](const std::vector<std::uint8_t>& v, std::uint32_t x, std::uint32_t y) {
        return Rgba{v[(y * 32 + x) * 4], v[(y * 32 + x) * 4 + 1], v[(y * 32 + x) * 4 + 2], v[(y * 32 + x) * 4 + 3]};
    };
    for (std::uint32_t i = 0; i < 34; ++i) {
        EXPECT_EQ(pic.at(i, 0), clear) << i;   // the ring's top row
        EXPECT_EQ(pic.at(0, i), clear) << i;   // left column
        EXPECT_EQ(pic.at(33, i), clear) << i;  // right column, between the two sprites
        EXPECT_EQ(pic.at(i, 33), clear) << i;  // bottom row
    }
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}, {7u, 19u}}) {
        EXPECT_EQ(pic.at(x + 1, y + 1), px(first, x, y));
    }
    EXPECT_EQ(pic.at(35, 1), (Rgba{30, 160, 90, 255}));
    EXPECT_EQ(pic.at(66, 32), (Rgba{30, 160, 90, 255}));
    EXPECT_EQ(pic.at(67, 32), clear);
    EXPECT_EQ(pic.at(1, 35), (Rgba{250, 250, 250, 255}));  // the third on a new shelf
}

TEST_F(TextureGpu, EveryTextureTakesTheNextId) {
    auto a = Texture::empty(device, queue, layout, 1, 1);
    auto b = Texture::empty(device, queue, layout, 1, 1);
    auto c = Texture::render_target(device, layout, 2, 2, gpu::TextureFormat::Rgba8UnormSrgb,
                                    {gpu::TextureFormat::Rgba8Unorm});
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_GE(a->id, 1u);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(c->id, b->id + 1);
    EXPECT_EQ(c->texture.label(), "map-target");
    EXPECT_TRUE(c->texture.usage() & gpu::TextureUsage::RENDER_ATTACHMENT);
    EXPECT_LT(a->id, vlk_graphics::NEXT_TEXTURE_ID.load());
}

}  // namespace
