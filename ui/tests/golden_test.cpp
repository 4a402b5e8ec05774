// Golden-image checks: the comparison's limits, the artifacts and messages of a failed
// check, blessing and its refusal under CI, and the design kit's sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "support/toolkit_fixture.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_ui/golden.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace golden = vlk_ui::golden;
using golden::Difference;
using Bytes = std::vector<std::uint8_t>;

// Four bytes a pixel with alpha last: each colour byte is v, and every fourth byte is set to
// opaque. The cast of w makes the product run in size_t and not in 32 bits.
Bytes plain(std::uint32_t w, std::uint32_t h, std::uint8_t v = 100) {
    Bytes px(std::size_t(w) * h * 4, v);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

// The picture with `count` pixels along the diagonal changed in one channel by `by`.
Bytes touched(Bytes px, std::uint32_t w, int count, int channel = 0, int by = 3) {
    // Pixel (i, i) starts at byte (i * w + i) * 4, so with w = 100 and i = 5 that is byte 2020.
    // The changed pixels span a box of count x count from the corner, which is what the expected
    // differences rely on. Count may not exceed the width or the height.
    for (int i = 0; i < count; ++i) {
        auto& b = px[(std::size_t(i) * w + std::size_t(i)) * 4 + std::size_t(channel)];
        // The sum is cut back to a byte, so it wraps: raising an alpha of 255 by 3 would give 2.
        // That is why the alpha case goes down by 3.
        b = std::uint8_t(int(b) + by);
    }
    return px;
}

TEST(Golden, CompareCountsPixelsPastTheTolerance) {
    const Bytes base = plain(100, 100);
    struct Case {
        const char* what;
        Bytes render;
        std::optional<Difference> want;
    };
    // Difference holds the box as x, y, width and height, then the number of pixels; no value
    // means a match. The second row changes 100 pixels, far past the 5 allowed, so it matches only
    // because a step of 2 is within the channel tolerance. The helper's usual step of 3 is the
    // first that counts.
    const std::vector<Case> cases{
        {"identical", base, std::nullopt},
        {"a difference of 2 everywhere matches", touched(base, 100, 100, 1, 2), std::nullopt},
        {"5 of 10,000 differ: exactly the allowed count", touched(base, 100, 5), std::nullopt},
        {"6 differ: one past it", touched(base, 100, 6), Difference{0, 0, 6, 6, 6}},
        {"alpha counts too", touched(base, 100, 7, 3, -3), Difference{0, 0, 7, 7, 7}},
        {"blue, downwards", touched(base, 100, 100, 2, -50), Difference{0, 0, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(golden::compare(base, c.render, 100, 100, golden::ALLOWED_FRACTION, golden::CHANNEL_TOLERANCE),
                  c.want);
    }
    // An allowed fraction that is no number or below 0 counts as 0, as it does everywhere.
    for (const float fraction : {std::nanf(""), -1.0f, -INFINITY}) {
        SCOPED_TRACE(fraction);
        EXPECT_EQ(golden::compare(base, base, 100, 100, fraction, 2), std::nullopt);
        // One differing pixel in 10,000 already fails here, which shows that the fraction was
        // taken as 0. The parentheses keep the macro from splitting the braces at their commas.
        EXPECT_EQ(golden::compare(base, touched(base, 100, 1), 100, 100, fraction, 2), (Difference{0, 0, 1, 1, 1}));
    }
    // The box of scattered pixels.
    Bytes two = base;
    // These are the red bytes of the pixels (70, 10) and (20, 40). The box takes its left edge
    // from one and its top from the other, and counts both ends: 70 - 20 + 1 = 51 wide, 40 - 10 +
    // 1 = 31 high.
    two[(10 * 100 + 70) * 4] = 0;
    two[(40 * 100 + 20) * 4] = 0;
    EXPECT_EQ(golden::compare(base, two, 100, 100, 0, 2), (Difference{20, 10, 51, 31, 2}));
    // Sizes that do not hold width x height pixels stop the caller.
    EXPECT_THROW(
        {
            try {
                golden::compare(Bytes(12), base, 100, 100, 0, 2);
            } catch (const golden::CheckFailed& e) {
                // The text is checked inside and the exception thrown on, so that the outer macro
                // can still see its type. The text also tells which of the two pictures had the
                // wrong size.
                EXPECT_STREQ(e.what(), "expected size");
                throw;
            }
        },
        golden::CheckFailed);
    EXPECT_THROW(
        {
            try {
                golden::compare(base, Bytes(12), 100, 100, 0, 2);
            } catch (const golden::CheckFailed& e) {
                EXPECT_STREQ(e.what(), "actual size");
                throw;
            }
        },
        golden::CheckFailed);
}

TEST(Golden, DiffImageMarksDifferencesRedOverAThirdOfTheGolden) {
    // The first pixel is off by 2, within the tolerance, and is drawn as the golden divided by
    // three and rounded down: 30, 61, 92 become 10, 20, 30. The second differs only in alpha, by
    // 3, and turns opaque red.
    const Bytes g{30, 61, 92, 255, 200, 100, 50, 0};
    const Bytes r{32, 61, 92, 255, 200, 100, 50, 3};
    EXPECT_EQ(golden::diff_image(g, r, 2, 1, 2), (Bytes{10, 20, 30, 255, 255, 0, 0, 255}));
}

// Runs golden checks against a temporary folder of its own for each test, so no golden or artifact
// carries over from one test to the next. The folder is declared before the paths because they are
// built from it. A check yields true when it blessed the picture, false when the picture matched,
// and otherwise an error with the message for the developer.
class CheckAt : public testing::Test {
protected:
    vorlix_testing::TempDir dir;
    golden::Dirs dirs{dir / "goldens/ui", dir / "artifacts/ui"};
    const Bytes base = plain(100, 100);

    vlk_platform::Result<bool> check(const std::string& name, const Bytes& render, std::uint32_t w = 100,
                                     std::uint32_t h = 100, bool bless = false) {
        return golden::check_at(dirs, name, render, w, h, golden::ALLOWED_FRACTION, golden::CHANNEL_TOLERANCE, bless);
    }
};

TEST_F(CheckAt, MissingGoldenTellsHowToBlessIt) {
    auto r = check("w", base);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (dirs.goldens / "w.png").string() +
                             ": No such file or directory \u2014 render it, compare it with the gallery, and bless it "
                             "on the CI workstation with VORLIX_BLESS_GOLDENS=1");
    // A golden that exists but cannot be decoded ends in the same advice. Only the file name and
    // the advice are checked here, which leaves the decoder's own wording free.
    vorlix_testing::write_file(dirs.goldens / "w.png", "not a picture");
    r = check("w", base);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("w.png: "), std::string::npos);
    EXPECT_NE(r.error().find(" \u2014 render it"), std::string::npos);
    // With no golden to compare with, no artifact is written.
    EXPECT_FALSE(fs::exists(dirs.artifacts));
}

TEST_F(CheckAt, BlessMatchAndMismatch) {
    // The steps below build on each other: this golden is what the next checks compare with, and
    // the artifacts of one failure are still there at the next.
    auto r = check("w", base, 100, 100, true);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r);
    ASSERT_TRUE(fs::exists(dirs.goldens / "w.png"));

    // Within tolerance: false, and nothing written.
    r = check("w", touched(base, 100, 5));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(*r);
    // This has to come before the first mismatch, which creates the folder.
    EXPECT_FALSE(fs::exists(dirs.artifacts));

    // One past: the render and the difference image as artifacts, and the message.
    const Bytes six = touched(base, 100, 6);
    r = check("w", six);
    ASSERT_FALSE(r.ok());
    const fs::path actual = dirs.artifacts / "w.actual.png", diff = dirs.artifacts / "w.diff.png";
    EXPECT_EQ(r.error(), "w: 6 pixels differ in (0, 0, 6, 6) \u2014 see " + actual.string());
    ASSERT_TRUE(fs::exists(actual));
    ASSERT_TRUE(fs::exists(diff));
    // The artifacts hold the render and the marked difference.
    const auto read = [](const fs::path& p) {
        // The file is read as characters and the decoder wants unsigned bytes, hence the cast.
        auto bytes = vorlix_testing::read_file(p);
        return vlk_graphics::decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    // PNG is lossless, so the artifact must give back the render byte for byte.
    EXPECT_EQ(read(actual)->rgba, six);
    const auto marked = read(diff);
    ASSERT_TRUE(marked);
    // The first pixel of the top row was changed and is red. The second was not, and shows a third
    // of the golden: 100 / 3 = 33.
    EXPECT_EQ(Bytes(marked->rgba.begin(), marked->rgba.begin() + 4), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Bytes(marked->rgba.begin() + 4, marked->rgba.begin() + 8), (Bytes{33, 33, 33, 255}));

    // Another size: the whole render is the box, a note, no difference image; the stale one goes.
    r = check("w", plain(40, 20), 40, 20);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "w: 800 pixels differ in (0, 0, 40, 20) (golden is (100, 100), render is 40x20) \u2014 see " +
                             actual.string());
    EXPECT_EQ(read(actual)->width, 40u);
    // The golden is still 100 x 100 at this point, so the two pictures have no pixels to pair up,
    // and the difference image left by the previous failure would mislead.
    EXPECT_FALSE(fs::exists(diff));

    // Blessing overwrites without comparing.
    r = check("w", plain(40, 20), 40, 20, true);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    // A match at 40 x 20 shows that the new size replaced the 100 x 100 golden.
    r = check("w", plain(40, 20), 40, 20);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
}

TEST_F(CheckAt, ArtifactFolderThatCannotBeMade) {
    // A golden must exist first, or the check would stop at the missing file and never reach the
    // artifacts.
    ASSERT_TRUE(check("w", base, 100, 100, true).ok());
    vorlix_testing::write_file(dir / "artifacts", "a file where the folder should be");
    auto r = check("w", touched(base, 100, 50));
    ASSERT_FALSE(r.ok());
    // rfind from position 0 can only match at the start, so this tests the prefix: the message
    // must begin with the folder that could not be made. The system's reason after it is left
    // open.
    EXPECT_EQ(r.error().rfind((dir / "artifacts/ui").string() + ": ", 0), 0u) << r.error();
    // And blessing into a folder that cannot be made.
    auto w = golden::write_png(dir / "artifacts/x/y.png", base, 100, 100);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().rfind((dir / "artifacts/x").string() + ": ", 0), 0u) << w.error();
}

TEST_F(CheckAt, AnEmptyPictureIsRefusedAsEmpty) {
    // One side of 0 is enough to make the picture empty. No bytes is then exactly the right amount
    // for the size, so a comparison of byte counts alone would let it through.
    for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {0, 5}, {5, 0}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const fs::path path = dir / "empty/e.png";
        auto written = golden::write_png(path, {}, w, h);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), path.string() + ": the picture is empty");
        EXPECT_FALSE(fs::exists(path.parent_path())) << "nothing is made for it";
        auto blessed = check("e", {}, w, h, true);
        ASSERT_FALSE(blessed.ok());
        EXPECT_EQ(blessed.error(), (dirs.goldens / "e.png").string() + ": the picture is empty");
    }
    // Bytes that do not fit a size still say so.
    auto short_bytes = golden::write_png(dir / "s.png", Bytes(12), 2, 2);
    // A 2 x 2 picture needs 16 bytes and gets 12.
    ASSERT_FALSE(short_bytes.ok());
    EXPECT_NE(short_bytes.error().find("do not match the size 2x2"), std::string::npos) << short_bytes.error();
}

// Sets or removes a variable for the life of the value.
class EnvVar {
public:
    // The old value is copied before the change, since the pointer from getenv may not outlive
    // setenv. A null value removes the variable, while "" sets it to empty. The name is kept as a
    // pointer and must live as long as this object.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    // Without a value when the variable was not set before, which the destructor must tell apart
    // from one that was set to an empty string.
    std::optional<std::string> old_;
};

// Turns the outcome of a check, which reports failure by throwing, into text that can be compared.
// Other exceptions pass through.
std::string check_message(const std::string& name, const Bytes& px, std::uint32_t w, std::uint32_t h) {
    try {
        golden::check(name, px, w, h);
    } catch (const golden::CheckFailed& e) {
        return e.what();
    }
    return "passed";
}

// Works in the repository's own goldens folder, so the process id in the name keeps parallel runs
// apart. The blocks depend on their order: the first two must leave no file, the third writes it
// and the last compares with it. The expectations are all non-fatal so that the removal at the end
// is reached.
TEST(GoldenEnv, BlessingOnlyWhenSetAndNotUnderCi) {
    const std::string name = "selftest-" + std::to_string(::getpid());
    const fs::path golden_file = golden::Dirs::repo().goldens / (name + ".png");
    const Bytes px = plain(4, 4);
    {
        // An empty value counts as not set, for the blessing variable here and for CI further
        // down.
        EnvVar bless("VORLIX_BLESS_GOLDENS", ""), ci("CI", nullptr);
        EXPECT_FALSE(golden::blessing());
        EXPECT_NE(check_message(name, px, 4, 4).find("No such file or directory"), std::string::npos);
        EXPECT_FALSE(fs::exists(golden_file));
    }
    {
        EnvVar bless("VORLIX_BLESS_GOLDENS", "1"), ci("CI", "true");
        // Under CI the request is an error of its own: the check does not quietly fall back to
        // comparing.
        EXPECT_FALSE(golden::blessing());
        EXPECT_EQ(check_message(name, px, 4, 4),
                  name + ": VORLIX_BLESS_GOLDENS is refused under CI; bless goldens on a workstation");
        EXPECT_FALSE(fs::exists(golden_file));
    }
    {
        EnvVar bless("VORLIX_BLESS_GOLDENS", "1"), ci("CI", "");
        EXPECT_TRUE(golden::blessing());
        // check_message catches the failure, so the capture is ended even when the check does not
        // pass.
        testing::internal::CaptureStderr();
        const std::string message = check_message(name, px, 4, 4);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, "passed");
        EXPECT_EQ(err, "BLESSED goldens/ui/" + name + ".png\n");
        EXPECT_TRUE(fs::exists(golden_file));
    }
    {
        // Without the variable the check compares with the golden just blessed and prints nothing.
        // CI is left as the surroundings have it.
        EnvVar bless("VORLIX_BLESS_GOLDENS", nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_message(name, px, 4, 4), "passed");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    std::error_code ignored;
    fs::remove(golden_file, ignored);
}

TEST(KitSprites, CandidatesInOrder) {
    using golden::KitSprites;
    using V = std::vector<std::string>;
    // Candidates run from the most specific name to the general one. Ids from 1000 up are items
    // and try a file with the second number first, even when it is 0; ids below are outfits, where
    // that number plays no part.
    EXPECT_EQ(KitSprites::candidates({3031, 2}), (V{"item-3031-c2.png", "item-3031.png"}));
    EXPECT_EQ(KitSprites::candidates({128, 2}), (V{"outfit-128.png"}));
    EXPECT_EQ(KitSprites::candidates({999, 0}), (V{"outfit-999.png"}));
    EXPECT_EQ(KitSprites::candidates({1000, 0}), (V{"item-1000-c0.png", "item-1000.png"}));
}

TEST(KitSprites, CommittedSpritesAreWhatTheProgramDraws) {
    vorlix_testing::TempDir dir;
    // The program gets the folder to draw into as its argument. A fatal check is needed, as there
    // would be nothing sound to compare after a failed run.
    ASSERT_EQ(std::system((std::string(VLK_KIT_SPRITES) + " " + dir.path().string()).c_str()), 0);
    const fs::path kit = golden::repo_root() / "docs/design/client-draft/kit/sprites";
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        SCOPED_TRACE(e.path().filename().string());
        const auto drawn = vorlix_testing::read_file(e.path());
        const auto committed = vorlix_testing::read_file(kit / e.path().filename());
        auto a = vlk_graphics::decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(drawn.data()), drawn.size()));
        auto b = vlk_graphics::decode_png_rgba(
            std::span(reinterpret_cast<const std::uint8_t*>(committed.data()), committed.size()));
        ASSERT_TRUE(a && b);
        // Decoded pixels are compared and not file bytes, so a different PNG compression does not
        // matter.
        EXPECT_EQ(a->rgba, b->rgba);
        ++files;
    }
    // Without the count, a program that drew nothing would pass, as the loop would have no files
    // to visit.
    EXPECT_EQ(files, 5);
}

class KitPaint : public vlk_ui_test::PaintTest {
protected:
    vorlix_testing::TempDir kit;
};

TEST_F(KitPaint, OneFillPerArtPixel) {
    // A 32 x 32 sprite with three pixels: opaque red at (0, 0), half-transparent green at
    // (31, 0), white at (5, 7).
    Bytes px(32 * 32 * 4, 0);
    // Rows follow each other from the top, so (5, 7) is pixel 7 * 32 + 5 = 229 and starts at byte
    // 916.
    const auto put = [&](int x, int y, Bytes c) { std::copy(c.begin(), c.end(), px.begin() + (y * 32 + x) * 4); };
    put(0, 0, {255, 0, 0, 255});
    put(31, 0, {0, 255, 0, 128});
    put(5, 7, {255, 255, 255, 255});
    const auto file = vlk_ui_test::png(32, 32, px);
    // Written without a variant in its name, so the first case, which asks for variant 2, has to
    // fall back to this file.
    vorlix_testing::write_file(kit / "item-3031.png", std::string(file.begin(), file.end()));
    vorlix_testing::write_file(kit / "outfit-128.png", "not a picture");
    golden::KitSprites sprites(kit.path());
    auto& r = *renderer_;
    using vlk_ui_test::Fill;
    using vlk_graphics::Rect;

    struct Case {
        const char* what;
        vlk_ui::ItemSprite sprite;
        Rect rect;
        std::vector<Fill> want;
    };
    const auto alpha = [](float a) { return std::uint8_t(std::lround(a * 255)); };
    // Fills are expected row by row, and the transparent pixels give none. At 48 x 48 an art pixel
    // is 1.5 wide: (31, 0) starts at 46.5, rounded down to 46, and the side is rounded up to 2 so
    // that no gaps open. The greyscale row also sets the dim flag, yet its alpha has no factor of
    // 0.8. Its 54 and 182 are the luma of pure red and green, 255 times 0.2126 and 0.7152.
    const std::vector<Case> cases{
        {"64 x 64: 2 x 2 fills, the variant file missing", {3031, 2}, {10, 20, 64, 64},
         {{{10, 20, 2, 2}, {255, 0, 0, 255}}, {{72, 20, 2, 2}, {0, 255, 0, 128}}, {{20, 34, 2, 2}, {255, 255, 255, 255}}}},
        {"48 x 48: side 2 at steps of 1.5, rounded down", {3031, 0}, {0, 0, 48, 48},
         {{{0, 0, 2, 2}, {255, 0, 0, 255}}, {{46, 0, 2, 2}, {0, 255, 0, 128}}, {{7, 10, 2, 2}, {255, 255, 255, 255}}}},
        {"dim: alpha times 0.8", {3031, 0, 0, false, true}, {0, 0, 32, 32},
         {{{0, 0, 1, 1}, {255, 0, 0, alpha(0.8f)}},
          {{31, 0, 1, 1}, {0, 255, 0, alpha(128.0f / 255 * 0.8f)}},
          {{5, 7, 1, 1}, {255, 255, 255, alpha(0.8f)}}}},
        {"greyscale: luma, alpha (0.35 a)^2.2", {3031, 0, 0, true, true}, {0, 0, 32, 32},
         {{{0, 0, 1, 1}, {54, 54, 54, alpha(std::pow(0.35f, 2.2f))}},
          {{31, 0, 1, 1}, {182, 182, 182, alpha(std::pow(0.35f * 128 / 255, 2.2f))}},
          {{5, 7, 1, 1}, {255, 255, 255, alpha(std::pow(0.35f, 2.2f))}}}},
        {"an outfit file that does not decode: nothing", {128, 0}, {0, 0, 32, 32}, {}},
        {"no file at all: nothing", {4000, 1}, {0, 0, 32, 32}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case lists its complete fills, so those of the case before must be gone.
        reset();
        sprites.item(r, c.sprite, c.rect);
        EXPECT_EQ(fills(), c.want);
    }
    reset();
    sprites.host(r, 7, {0, 0, 32, 32});
    EXPECT_TRUE(fills().empty());
}

}  // namespace
