/*
 * Tests the library's rectangle and zoom arithmetic, the texts of its errors and the search for
 * the asset folder. The arithmetic and error tests are tables of inputs and exact results, with
 * NaN, oversized and degenerate values among them. The asset folder needs more, because a process
 * can set it only once: run_probe starts a separate program for each case, and LookupOrder
 * prepares the files, arguments and environment which that program sees. The last test calls
 * resolve_asset directly and relies on the folder never having been set in this process.
 */
#include "vlk_graphics/lib.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vlk_platform/process.hpp"
#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace vlk_graphics {
// Lets a failing comparison show the rectangles.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
}  // namespace vlk_graphics

namespace {

using vlk_graphics::Rect;
using vlk_graphics::RendererError;
namespace fs = std::filesystem;

constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

// The corner is the larger of the two starts even when the rectangles are apart. In the third case
// x is 20, the right edge is min(10, 25) = 10, and the width of -10 is raised to 0, while the
// height keeps its real overlap of 5.
TEST(Rect, IntersectNeverGivesANegativeSize) {
    struct Case {
        Rect a, b, want;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {20, 0, 5, 5}, {20, 0, 0, 5}},    // apart side by side
        {{0, 0, 10, 10}, {0, 30, 5, 5}, {0, 30, 5, 0}},    // apart one above the other
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {10, 0, 0, 10}},  // touching edges
        {{quiet_nan, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}},  // NaN operand ignored by min and max
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlk_graphics::rect_intersect(c.a, c.b), c.want);
    }
}

// The stroke lies inside the rectangle: the bottom part starts at 20 + 50 - 3 = 67, the right one
// at 10 + 100 - 3 = 107. The side parts run the full height, so they overlap the top and bottom
// parts in the corners.
TEST(Rect, StrokePartsAreTopBottomLeftRight) {
    auto parts = vlk_graphics::stroke_rect_parts({10, 20, 100, 50}, 3);
    EXPECT_EQ(parts[0], (Rect{10, 20, 100, 3}));
    EXPECT_EQ(parts[1], (Rect{10, 67, 100, 3}));
    EXPECT_EQ(parts[2], (Rect{10, 20, 3, 50}));
    EXPECT_EQ(parts[3], (Rect{107, 20, 3, 50}));
}

TEST(Rect, ScissorIsClampedToTheTarget) {
    using Px = std::array<std::uint32_t, 4>;
    struct Case {
        Rect r;
        std::uint32_t tw, th;
        Px want;
    };
    // Far beyond what 32 bits hold; a plain cast of such a float to an unsigned integer would be
    // undefined behaviour.
    const float huge = 1e12f;
    // The second case shows that position and size are cut separately: the width 30.9 becomes 30,
    // where cutting the edges 10.7 and 41.6 would give 31. In the first case the part left of the
    // target is taken off the width, 30 - 10 = 20.
    const Case cases[] = {
        {{-10, -10, 30, 30}, 100, 100, {0, 0, 20, 20}},
        {{10.7f, 20.2f, 30.9f, 5.5f}, 100, 100, {10, 20, 30, 5}},  // truncated toward zero
        {{150, 10, 20, 20}, 100, 100, {100, 10, 0, 20}},          // right of the target
        {{50, 50, -20, -20}, 100, 100, {50, 50, 0, 0}},           // negative size
        {{quiet_nan, 10, 20, 20}, 100, 100, {0, 10, 0, 20}},      // NaN gives 0
        {{0, 0, huge, huge}, 4294967295u, 4294967295u, {0, 0, 4294967295u, 4294967295u}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlk_graphics::scissor_px(c.r, c.tw, c.th), c.want);
    }
}

TEST(Rect, ZoomFocalKeepsThePointUnderTheFocus) {
    using Z = std::array<float, 3>;
    // A factor of 1 must leave the pan exactly as it was, wherever the focus is.
    EXPECT_EQ(vlk_graphics::zoom_focal(10, 20, 2, 1, 300, 400), (Z{10, 20, 2}));
    // The new pan is focus - (focus - pan) x ratio: 100 - 100 x 2 = -100 and 50 - 50 x 2 = -50.
    EXPECT_EQ(vlk_graphics::zoom_focal(0, 0, 1, 2, 100, 50), (Z{-100, -50, 2}));
    // 6 x 2 stops at 8: the pan moves by the ratio applied, 8 / 6, not by 2.
    auto [px, py, z] = vlk_graphics::zoom_focal(0, 0, 6, 2, 60, 30);
    EXPECT_EQ(z, 8);
    // With the ratio 8 / 6 this is 60 - 80 = -20. The comparison allows for rounding, as 8 / 6 has
    // no exact float.
    EXPECT_FLOAT_EQ(px, 60 - 60 * (8.0f / 6.0f));
    EXPECT_FLOAT_EQ(py, 30 - 30 * (8.0f / 6.0f));
    // The lower limit: 0.5 x 0.1 = 0.05 is raised to 0.25.
    EXPECT_EQ(vlk_graphics::zoom_focal(0, 0, 0.5f, 0.1f, 0, 0)[2], 0.25f);
}

// Each side is raised by itself, so a valid width survives a height of 0.
TEST(Rect, SurfaceSizeIsAtLeastOne) {
    using S = std::array<std::uint32_t, 2>;
    EXPECT_EQ(vlk_graphics::clamp_surface_size(0, 0), (S{1, 1}));
    EXPECT_EQ(vlk_graphics::clamp_surface_size(640, 0), (S{640, 1}));
    EXPECT_EQ(vlk_graphics::clamp_surface_size(640, 480), (S{640, 480}));
}

// Fixes three things for each error: the number of its kind, the readable text, and the debug
// form, which puts the message in quotes and escapes quotes inside it. An empty message keeps the
// prefix, as in "font: ".
TEST(RendererError, DisplaysItsFixedTexts) {
    struct Case {
        RendererError e;
        int tag;
        const char* display;
        const char* debug;
    };
    const Case cases[] = {
        {RendererError::no_adapter(), 0, "no compatible GPU adapter found", "NoAdapter"},
        {RendererError::request_device("out of memory"), 1, "failed to request device: out of memory",
         R"(RequestDevice("out of memory"))"},
        {RendererError::create_surface("no display"), 2, "failed to create surface: no display",
         R"(CreateSurface("no display"))"},
        {RendererError::surface_lost(), 3, "surface lost", "SurfaceLost"},
        {RendererError::surface_outdated(), 4, "surface outdated", "SurfaceOutdated"},
        {RendererError::surface_out_of_memory(), 5, "surface out of memory", "SurfaceOutOfMemory"},
        {RendererError::surface_timeout(), 6, "surface acquisition timed out", "SurfaceTimeout"},
        {RendererError::surface("other"), 7, "surface error: other", R"(Surface("other"))"},
        {RendererError::image_decode("bad \"png\""), 8, "failed to decode image: bad \"png\"",
         R"(ImageDecode("bad \"png\""))"},
        {RendererError::asset_io("gone"), 9, "asset io error: gone", R"(AssetIo("gone"))"},
        {RendererError::font("font asset not found: x"), 10, "font: font asset not found: x",
         R"(Font("font asset not found: x"))"},
        {RendererError::font(""), 10, "font: ", R"(Font(""))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.e.kind()), c.tag);
        EXPECT_EQ(c.e.display(), c.display);
        EXPECT_EQ(c.e.debug(), c.debug);
    }
}

// The asset folder is process-wide and set at most once, so each case runs the probe
// program in a fresh process, copied into a temporary folder so that what lies beside
// it is under the test's control.
std::string run_probe(const fs::path& probe, const std::vector<std::string>& sets,
                      const std::optional<std::string>& env, const fs::path& cwd, const std::string& rel) {
    vlk_platform::Command cmd;
    cmd.program = probe.string();
    for (const auto& s : sets) {
        // Each setting gets its own flag and the order is kept, which the case with two settings
        // depends on.
        cmd.args.push_back("--set");
        cmd.args.push_back(s);
    }
    cmd.args.push_back(rel);
    // The fallback "assets/..." is relative, so the child is started in a folder that the test
    // made.
    cmd.cwd = cwd;
    // Added even when there is no value: the cases without a variable hold only if the child does
    // not pick one up from the environment of the test run.
    cmd.env.push_back({"VLK_ASSETS_DIR", env});
    cmd.no_input = true;
    cmd.out = vlk_platform::Output::Capture;
    auto done = vlk_platform::run_wait(cmd);
    if (!done.ok()) {
        // Records the failure without ending the test. The empty text returned next then fails the
        // caller's comparison too, and the loop goes on with the next case.
        ADD_FAILURE() << done.error();
        return {};
    }
    EXPECT_EQ(done->code, 0);
    std::string text = done->out;
    // Drops the one line end after the printed path; any further output stays and fails the
    // comparison.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// What the test puts at bin/assets, next to the copied probe.
enum class Beside { Nothing, Folder, File, DanglingLink };

// The order is: first setting, then the variable, then "assets" beside the executable, then
// "assets" in the working folder. The requested font is not created in any case, so the lookup has
// to give a path without checking that the file is there.
TEST(AssetFolder, LookupOrder) {
    const std::string rel = "fonts/DejaVuSans.ttf";
    struct Case {
        const char* what;
        std::vector<std::string> sets;  // "{T}" stands for the temporary folder
        std::optional<std::string> env;
        Beside beside;
        std::string rel;
        std::string want;
    };
    // Several cases fill more than one source at once, so that they show which one wins. The byte
    // \xff cannot occur in UTF-8, which makes that variable invalid on purpose.
    const Case cases[] = {
        {"nothing: the working folder's assets", {}, std::nullopt, Beside::Nothing, rel, "assets/" + rel},
        {"folder beside the executable", {}, std::nullopt, Beside::Folder, rel, "{T}/bin/assets/" + rel},
        {"a file beside the executable counts", {}, std::nullopt, Beside::File, rel, "{T}/bin/assets/" + rel},
        {"a dangling link counts", {}, std::nullopt, Beside::DanglingLink, rel, "{T}/bin/assets/" + rel},
        {"variable before the executable's folder", {}, "{T}/env", Beside::Folder, rel, "{T}/env/" + rel},
        {"empty variable is ignored", {}, "", Beside::Folder, rel, "{T}/bin/assets/" + rel},
        {"variable not UTF-8 is ignored", {}, "{T}/\xff", Beside::Nothing, rel, "assets/" + rel},
        {"setting before the variable", {"{T}/set"}, "{T}/env", Beside::Folder, rel, "{T}/set/" + rel},
        {"first setting wins", {"{T}/one", "{T}/two"}, "{T}/env", Beside::Nothing, rel, "{T}/one/" + rel},
        {"absolute rel replaces the folder", {"{T}/set"}, std::nullopt, Beside::Nothing, "/abs/x.png",
         "/abs/x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a folder, file or link from one case cannot affect the next.
        vorlix_testing::TempDir t;
        auto fill = [&](std::string s) {
            // Replaces every "{T}", searching from the start each time; it ends because the
            // folder's own path does not contain that marker.
            for (size_t at; (at = s.find("{T}")) != std::string::npos;) s.replace(at, 3, t.path().string());
            return s;
        };
        fs::create_directories(t / "bin");
        fs::create_directories(t / "work");
        fs::path probe = t / "bin/asset_probe";
        // A copy, because the lookup goes by the folder of the running executable, and only beside
        // a copy can the test choose what is there.
        fs::copy_file(VLK_ASSET_PROBE, probe);
        fs::permissions(probe, fs::perms::owner_all);
        switch (c.beside) {
            case Beside::Nothing: break;
            case Beside::Folder: fs::create_directories(t / "bin/assets"); break;
            case Beside::File: vorlix_testing::write_file(t / "bin/assets", "not a folder"); break;
            // The target is never created. A check that follows links, such as fs::exists, would
            // report nothing here, but the link itself has to count.
            case Beside::DanglingLink: fs::create_symlink(t / "missing", t / "bin/assets"); break;
        }
        std::vector<std::string> sets;
        for (const auto& s : c.sets) sets.push_back(fill(s));
        // Stays without a value when the case has none, as an unset variable and an empty one are
        // separate cases.
        std::optional<std::string> env;
        if (c.env) env = fill(*c.env);
        // The expected text goes through fill as well, since the probe prints the real temporary
        // path.
        EXPECT_EQ(run_probe(probe, sets, env, t / "work", c.rel), fill(c.want));
    }
}

// This process never sets the folder, so the variable is read again on every call.
TEST(AssetFolder, VariableIsReadOnEveryCall) {
    vorlix_testing::ScopedEnv env;
    env.set("VLK_ASSETS_DIR", "/first");
    EXPECT_EQ(vlk_graphics::resolve_asset("ui/a.png"), fs::path("/first/ui/a.png"));
    // A value remembered from the first call would still give /first here. Neither folder has to
    // exist.
    env.set("VLK_ASSETS_DIR", "/second");
    EXPECT_EQ(vlk_graphics::resolve_asset("ui/a.png"), fs::path("/second/ui/a.png"));
}

}  // namespace
