// Headless ImGui frames of the launcher window (no back-end, no GPU): what the
// frame draws for a few states, read back from ImGui's draw lists, and the
// clicks that reach the state through the real widgets.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <future>
#include <map>
#include <thread>

#include "app.hpp"
#include "app_fixture.hpp"
#include "layout.hpp"
#include "settings.hpp"
#include "install.hpp"
#include "swap.hpp"
#include "vorlix_testing/snapshot.hpp"
#include "theme.hpp"

namespace {

using launcher::LauncherApp;
using launcher::Phase;
using launcher::theme::Rgba;
using launcher::theme::rgb;
using launcher_test::Window;
namespace msg = launcher::msg;

// A run of consecutive vertices of one colour, textured (text, pictures) or not
// (fills): ImGui writes each rectangle and each glyph as four vertices in order.
struct Drawn {
    // The packed colour as the vertices carry it, so it can be compared only with another packed
    // value, such as col() gives.
    ImU32 color;
    bool textured;
    // The bounding box over the vertices of the run. A label of several glyphs thus has one box
    // around all its ink, from the left edge of the first glyph to the right edge of the last.
    ImVec2 min, max;
};

// A launcher window driven by hand: send() queues what a worker would report, frame() lets the app
// take it up and draw, and click() goes through ImGui's own mouse handling. The member w is
// declared before app, so the app made from w.start() is destroyed first.
struct Frames {
    Window w;
    std::optional<LauncherApp> app;
    double time = 1.0;

    // The default set-up has version 1.0 installed and both links configured. Passing false leaves
    // the game out, so the next msg::Checked leads to an install. Configuration and game are put
    // in place before w.start(), which comes before the app is made.
    explicit Frames(bool game = true, std::string_view cfg = "site=https://site.test\ndiscord=https://discord.gg/abc\n") {
        w.configure(cfg);
        if (game) w.install_game("1.0");
        app.emplace(w.start());
        ImGuiIO& io = ImGui::GetIO();
        // The fixed coordinates in the tests rest on this size: 480 is the middle of 960, 944 is
        // the right edge less a margin of 16, and 268 is half of 536.
        io.DisplaySize = ImVec2(960, 536);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // With no back-end to do it, this call builds the font atlas, which ImGui needs before the
        // first NewFrame. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        frame();  // the windows exist from here on, so the pointer can hover them
    }

    // The message waits in the channel until a frame runs, so a test calls frame() before it reads
    // the effect. Several messages sent in a row are taken up by one frame, in the order they were
    // sent.
    void send(launcher::Msg m) { w.recorder.tx->send(std::move(m)); }

    // One whole ImGui frame. The runs are copied out of the draw lists, so the result stays valid
    // after the next NewFrame reuses them.
    std::vector<Drawn> frame() {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui demands a positive time step on each frame after the first. A fixed one also keeps
        // the tests independent of the real clock.
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        app->ui();
        ImGui::Render();
        return runs();
    }

    // Press and release the primary button at a point, one frame each.
    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        // A frame with the pointer in place but the button up comes first, because ImGui tells a
        // click from a press that began elsewhere by what was hovered when the button went down.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        // ImGui's buttons act on release, so this is the frame in which the app handles the click,
        // and it is kept in last. The pointer stays where it is: later frames draw the widget
        // hovered until a test moves it.
        last = frame();
    }

    // Walks the draw lists in painting order and folds neighbouring vertices of equal colour and
    // kind into one box. Order is kept, so a test can ask what was painted right after a given
    // fill.
    static std::vector<Drawn> runs() {
        std::vector<Drawn> out;
        const ImDrawData* data = ImGui::GetDrawData();
        // ImGui gives untextured shapes the texture coordinate of one white pixel in the atlas. A
        // vertex with other coordinates therefore belongs to a glyph or a picture.
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawVert& v : list->VtxBuffer) {
                const bool textured = v.uv.x != white.x || v.uv.y != white.y;
                // Only the run just before is looked at. Two fills of one colour painted in
                // succession become one box around both, while the same colour met again after
                // another one starts a new run.
                if (!out.empty() && out.back().color == v.col && out.back().textured == textured) {
                    Drawn& r = out.back();
                    r.min = ImVec2(std::min(r.min.x, v.pos.x), std::min(r.min.y, v.pos.y));
                    r.max = ImVec2(std::max(r.max.x, v.pos.x), std::max(r.max.y, v.pos.y));
                } else {
                    out.push_back({v.col, textured, v.pos, v.pos});
                }
            }
        }
        return out;
    }

    // What was drawn in the release frame of the latest click(). Calls to frame() made directly by
    // a test leave it alone.
    std::vector<Drawn> last;
};

ImU32 col(Rgba c) { return launcher::theme::to_imgui(c); }

// Looks for an untextured run whose box is the given rectangle to within a hundredth of a pixel. A
// fill that merged with a neighbour of the same colour has a larger box and is not found, so a
// true result means the rectangle was painted as a run of its own.
bool has_fill(const std::vector<Drawn>& runs, Rgba c, ImVec2 min, ImVec2 max) {
    for (const Drawn& r : runs) {
        if (!r.textured && r.color == col(c) && std::fabs(r.min.x - min.x) < 0.01f && std::fabs(r.min.y - min.y) < 0.01f &&
            std::fabs(r.max.x - max.x) < 0.01f && std::fabs(r.max.y - max.y) < 0.01f) {
            return true;
        }
    }
    return false;
}

// The text runs of one colour inside a rectangle.
std::vector<Drawn> texts_in(const std::vector<Drawn>& runs, Rgba c, ImVec2 min, ImVec2 max) {
    std::vector<Drawn> out;
    for (const Drawn& r : runs) {
        // The whole box has to lie inside the rectangle, so a label that sticks out is left out
        // altogether. A test that finds exactly one run has thereby also shown that the label
        // stays within its button.
        if (r.textured && r.color == col(c) && r.min.x >= min.x && r.min.y >= min.y && r.max.x <= max.x &&
            r.max.y <= max.y) {
            out.push_back(r);
        }
    }
    return out;
}

// The width by the launcher's own measuring. Callers compare it with a tolerance of 2 or 3 pixels,
// since the glyph boxes read back from the vertices need not fill the advance width at either end.
float label_width(std::string_view text, std::int8_t size) {
    return launcher::theme::text_size(launcher::theme::font(vlk_ui::TextSize{size}), text).x;
}

// The large button is 190 wide and 30 high, and its middle is at (385 + 575) / 2 = 480, the middle
// of the window.
const ImVec2 main_min(385, 364), main_max(575, 394);

// The app starts in the checking phase, and no message has been sent yet, so the first frames show
// the disabled look.
TEST(Frame, MainButtonShowsPlayWhenReadyAndIsDisabledWhileChecking) {
    Frames f;
    auto runs = f.frame();
    // Checking: disabled fill and the grey label "CHECKING…".
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::disabled_fill, main_min, main_max));
    auto labels = texts_in(runs, launcher::theme::colors::disabled_label, main_min, main_max);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NEAR(labels[0].max.x - labels[0].min.x, label_width(launcher::layout::spaced_caps("CHECKING…"), 14), 2.0f);

    // The site names the version that is already installed, so there is nothing to download and
    // the button turns into PLAY.
    f.send(msg::Checked{std::string("1.0")});
    runs = f.frame();
    EXPECT_TRUE(has_fill(runs, rgb(179, 36, 56), main_min, main_max));
    labels = texts_in(runs, rgb(245, 237, 222), main_min, main_max);
    ASSERT_EQ(labels.size(), 1u);
    const float play = label_width(launcher::layout::spaced_caps("PLAY"), 14);
    EXPECT_NEAR(labels[0].max.x - labels[0].min.x, play, 2.0f);
    // Centred on the button.
    EXPECT_NEAR((labels[0].min.x + labels[0].max.x) / 2, 480.0f, 1.5f);
    // No progress bar is drawn once the window is ready, not even its empty trough.
    EXPECT_FALSE(has_fill(runs, launcher::theme::colors::bar_trough, ImVec2(310, 350), ImVec2(650, 356)));
}

// Reads the look of two kinds of button while the mouse button is held and again after release.
// The press and release are spelled out here instead of using click(), which would run past the
// held state.
TEST(Frame, PressedButtonsDarkenOrSwapTheirBevel) {
    Frames f;
    f.send(msg::Checked{std::string("1.0")});
    f.frame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(480, 380);
    // The hover frame that must come before the press, as in click().
    f.frame();
    io.MouseDown[0] = true;
    f.frame();
    auto runs = f.frame();
    // PLAY held: 70% of the hovered fill, border kept, label one pixel down.
    const Rgba hovered = rgb(194, 43, 64);
    // Scaling the premultiplied colour by 0.7 scales alpha as well, to about 179 of 255, so the
    // held fill lets the background through. Only the colour is searched for, not the box.
    bool dark = false;
    for (const Drawn& r : runs) {
        dark = dark || (!r.textured && r.color == launcher::theme::premultiplied_to_imgui(
                                                     launcher::theme::premultiplied_scaled(hovered, 0.7f)));
    }
    EXPECT_TRUE(dark);
    // The full hovered fill has to be gone, or the darker one would merely be painted over it.
    EXPECT_FALSE(has_fill(runs, hovered, main_min, main_max));
    auto labels = texts_in(runs, rgb(245, 237, 222), main_min, main_max);
    ASSERT_EQ(labels.size(), 1u);
    // Kept to be compared with the label at rest. Y grows downwards, so one pixel down means a
    // value larger by one.
    const float held_top = labels[0].min.y;
    io.MouseDown[0] = false;
    f.frame();  // the release is a click: the game starts
    EXPECT_EQ(f.w.recorder.count("launch"), 1u);
    // One frame more after the release frame, so the label is read with the button at rest.
    runs = f.frame();
    labels = texts_in(runs, rgb(245, 237, 222), main_min, main_max);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(held_top, labels[0].min.y + 1);

    // CHECK FOR UPDATES held: the hovered fill stays, the dark edge moves to the top.
    const float check_w = launcher::theme::button_width("CHECK FOR UPDATES");
    io.MousePos = ImVec2(30, 505);
    f.frame();
    io.MouseDown[0] = true;
    f.frame();
    runs = f.frame();
    // The bevel's first strips (top and left) follow the fill: dark while pressed.
    auto first_strips = [&](const std::vector<Drawn>& drawn) {
        // Finds the hovered fill by colour and exact box and returns the colour of the run painted
        // next. The bound i + 1 keeps drawn[i + 1] inside the list when the fill is the last run.
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
            const Drawn& r = drawn[i];
            if (!r.textured && r.color == col(rgb(35, 35, 40)) && r.min.x == 16 && r.min.y == 490 &&
                r.max.x == 16 + check_w && r.max.y == 520) {
                return drawn[i + 1].color;
            }
        }
        // Reached when the hovered fill was not drawn at all.
        return ImU32{0};
    };
    EXPECT_EQ(first_strips(runs), col(launcher::theme::colors::bevel_dark));
    io.MouseDown[0] = false;
    f.frame();
    // The release just before was a click and started a check, which would draw the button
    // disabled. Setting the phase back gives the enabled button again, still hovered but no longer
    // held.
    f.app->phase = Phase::Ready;
    runs = f.frame();
    EXPECT_EQ(first_strips(runs), col(launcher::theme::colors::bevel_light));
}

TEST(Frame, BusyWindowDisablesTheLeftRow) {
    Frames f;
    const float check_w = launcher::theme::button_width("CHECK FOR UPDATES");
    // The left row starts at x = 16 and has gaps of 8, so each position follows from the widths of
    // the buttons before it.
    const float verify_x = 16 + check_w + 8;
    const float verify_w = launcher::theme::button_width("VERIFY FILES");
    auto runs = f.frame();
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::disabled_fill, ImVec2(16, 490), ImVec2(16 + check_w, 520)));
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::disabled_fill, ImVec2(verify_x, 490),
                         ImVec2(verify_x + verify_w, 520)));
    // A click on a disabled button does nothing.
    f.w.recorder.calls.clear();
    f.click(ImVec2(20, 500));
    EXPECT_TRUE(f.w.recorder.calls.empty());
    // The cursor stays an arrow over a disabled button, with the pointer still resting on it after
    // the click.
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);

    f.send(msg::Checked{std::string("1.0")});
    // Moves the pointer off the row, so the buttons are drawn in their normal fill (26, 26, 30)
    // and not in the hovered one (35, 35, 40).
    ImGui::GetIO().MousePos = ImVec2(480, 200);
    runs = f.frame();
    EXPECT_TRUE(has_fill(runs, rgb(26, 26, 30), ImVec2(16, 490), ImVec2(16 + check_w, 520)));
    EXPECT_TRUE(has_fill(runs, rgb(26, 26, 30), ImVec2(verify_x, 490), ImVec2(verify_x + verify_w, 520)));
}

// The app changes phase while it is drawing, at the moment the clicked button reports its click.
// What is painted later in that frame already follows the new phase, which stops a second button
// from acting in the same frame.
TEST(Frame, CheckForUpdatesMakesTheWindowBusyInTheSameFrame) {
    Frames f;
    f.send(msg::Checked{std::string("1.0")});
    f.frame();
    f.w.recorder.calls.clear();
    const float check_w = launcher::theme::button_width("CHECK FOR UPDATES");
    const float verify_x = 16 + check_w + 8;
    const float verify_w = launcher::theme::button_width("VERIFY FILES");
    f.click(ImVec2(30, 505));
    // The whole list is compared, so the click started one check and nothing else.
    EXPECT_EQ(f.w.recorder.calls, (std::vector<std::string>{"check https://site.test"}));
    EXPECT_EQ(f.app->phase, Phase::Checking);
    // The clicked button was painted enabled and hovered; VERIFY FILES, painted after it, already disabled.
    EXPECT_TRUE(has_fill(f.last, rgb(35, 35, 40), ImVec2(16, 490), ImVec2(16 + check_w, 520)));
    EXPECT_TRUE(has_fill(f.last, launcher::theme::colors::disabled_fill, ImVec2(verify_x, 490),
                         ImVec2(verify_x + verify_w, 520)));
}

TEST(Frame, ProgressBarAndPercentWhileWorking) {
    // Without an installed game, the version reported next is installed right away and the phase
    // becomes Working.
    Frames f(false);
    f.send(msg::Checked{std::string("2.0")});
    f.send(msg::Progress{0.5f});
    auto runs = f.frame();
    ASSERT_EQ(f.app->phase, Phase::Working);
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::bar_trough, ImVec2(310, 350), ImVec2(650, 356)));
    // Half of a bar that is 340 wide ends at 310 + 0.5 * 340 = 480.
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::gold, ImVec2(310, 350), ImVec2(480, 356)));
    EXPECT_EQ(launcher::status_line(*f.app), "Downloading 2.0… 50%");
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::disabled_fill, main_min, main_max));

    // A fraction sent by a worker, the percentage expected in the status line and the x at which
    // the gold fill has to end.
    struct Case {
        float progress;
        const char* percent;
        float bar_end;
    };
    // Values outside 0 to 1 are clamped: 1.2 fills the bar to 650 and -0.5 leaves a fill of no
    // width at 310. The text is rounded while the bar is not, so 0.995 reads 100 with the bar
    // ending at 648.3, and 0.994 reads 99 with the bar ending at 647.96.
    for (const Case& c : {Case{1.2f, "100", 650}, Case{0.995f, "100", 310 + 0.995f * 340},
                          Case{0.994f, "99", 310 + 0.994f * 340}, Case{-0.5f, "0", 310}}) {
        f.send(msg::Progress{c.progress});
        runs = f.frame();
        EXPECT_EQ(launcher::status_line(*f.app), std::string("Downloading 2.0… ") + c.percent + "%");
        EXPECT_TRUE(has_fill(runs, launcher::theme::colors::gold, ImVec2(310, 350), ImVec2(c.bar_end, 356)))
            << c.progress;
    }

    // Indeterminate: a segment at most a quarter of the bar, the status alone.
    f.send(msg::Progress{std::nullopt});
    runs = f.frame();
    // With no fraction known, the line has no percentage, not even 0%.
    EXPECT_EQ(launcher::status_line(*f.app), "Downloading 2.0…");
    bool segment = false;
    for (const Drawn& r : runs) {
        if (!r.textured && r.color == col(launcher::theme::colors::gold) && r.min.y == 350 && r.max.y == 356) {
            // Where the segment lies is left open. It has to be inside the trough and at most 340
            // * 0.25 = 85 wide. If there are several gold runs at this height, the last one
            // decides.
            segment = r.min.x >= 310 && r.max.x <= 650 && r.max.x - r.min.x <= 340 * 0.25f + 0.01f;
        }
    }
    EXPECT_TRUE(segment);

    // Outside Working no bar, even with a progress value.
    f.app->progress = 0.5f;
    // Phase and progress are set by hand to give a pair in which a fraction is left over though
    // nothing is running.
    f.app->phase = Phase::Ready;
    runs = f.frame();
    EXPECT_FALSE(has_fill(runs, launcher::theme::colors::bar_trough, ImVec2(310, 350), ImVec2(650, 356)));
    EXPECT_EQ(launcher::status_line(*f.app), f.app->status);
}

TEST(Frame, LinkButtonsRightToLeftAndDisabledWithoutAddress) {
    Frames f;
    auto runs = f.frame();
    const float discord_w = launcher::theme::button_width("DISCORD");
    const float create_w = launcher::theme::button_width("CREATE ACCOUNT");
    const float reset_w = launcher::theme::button_width("RESET PASSWORD");
    // The row is laid out from its right edge at 944: each button ends 8 before the one to its
    // right begins, so a wider DISCORD pushes the other two left.
    const float discord_x = 944 - discord_w;
    const float create_x = discord_x - 8 - create_w;
    const float reset_x = create_x - 8 - reset_w;
    EXPECT_TRUE(has_fill(runs, rgb(88, 101, 242), ImVec2(discord_x, 490), ImVec2(944, 520)));
    EXPECT_TRUE(has_fill(runs, rgb(26, 26, 30), ImVec2(create_x, 490), ImVec2(create_x + create_w, 520)));
    EXPECT_TRUE(has_fill(runs, rgb(26, 26, 30), ImVec2(reset_x, 490), ImVec2(reset_x + reset_w, 520)));

    f.click(ImVec2(create_x + 5, 500));
    // The address opened is the configured site with the path of the sign-up page added.
    EXPECT_EQ(f.w.recorder.count("open https://site.test/sign_up"), 1u);

    // CREATE ACCOUNT and RESET PASSWORD both depend on the site address, DISCORD on its own. With
    // both addresses gone, the three are drawn disabled.
    f.app->links.site.reset();
    f.app->links.discord.reset();
    runs = f.frame();
    const auto& off = launcher::theme::colors::disabled_fill;
    EXPECT_TRUE(has_fill(runs, off, ImVec2(discord_x, 490), ImVec2(944, 520)));
    EXPECT_TRUE(has_fill(runs, off, ImVec2(create_x, 490), ImVec2(create_x + create_w, 520)));
    EXPECT_TRUE(has_fill(runs, off, ImVec2(reset_x, 490), ImVec2(reset_x + reset_w, 520)));
    f.w.recorder.calls.clear();
    // The widths are the same as before, since disabling changes neither label nor position, so
    // this click lands on DISCORD.
    f.click(ImVec2(discord_x + 5, 500));
    EXPECT_TRUE(f.w.recorder.calls.empty());
}

TEST(Frame, CheckboxTogglesAndSavesEveryClick) {
    Frames f;
    const auto box = launcher::theme::checkbox_rect(944, 448, "Close the launcher when the game starts");
    EXPECT_TRUE(f.app->close_on_play);
    // A point inside the box itself, left of the label.
    f.click(ImVec2(box.min.x + 4, box.min.y + 6));
    EXPECT_FALSE(f.app->close_on_play);
    // Read back from disk, which shows that the click saved the setting at once and did not leave
    // it to the end of the program.
    EXPECT_FALSE(launcher::Settings::load(f.w.install_dir()).close_on_play);
    // The tick shows from the next frame.
    auto runs = f.frame();
    // The tick is a gold square of 6 by 6, set 3 in from the box, whose top is at 448.
    EXPECT_FALSE(has_fill(runs, launcher::theme::colors::gold, ImVec2(box.min.x + 3, 451), ImVec2(box.min.x + 9, 457)));
    f.click(ImVec2(box.min.x + 4, box.min.y + 6));
    EXPECT_TRUE(f.app->close_on_play);
    EXPECT_TRUE(launcher::Settings::load(f.w.install_dir()).close_on_play);
    runs = f.frame();
    EXPECT_TRUE(has_fill(runs, launcher::theme::colors::gold, ImVec2(box.min.x + 3, 451), ImVec2(box.min.x + 9, 457)));
}

TEST(Frame, WhatsNewButtonAppearsWithNotesAndOpensAndClosesTheWindow) {
    Frames f;
    const float check_w = launcher::theme::button_width("CHECK FOR UPDATES");
    const float verify_w = launcher::theme::button_width("VERIFY FILES");
    const float notes_x = 16 + check_w + 8 + verify_w + 8;
    const float notes_w = launcher::theme::button_width("WHAT'S NEW");
    f.send(msg::Checked{std::string("1.0")});
    auto runs = f.frame();
    // The button is looked for at the place it would take, right of VERIFY FILES. With no notes
    // received, nothing is painted there.
    EXPECT_FALSE(has_fill(runs, rgb(26, 26, 30), ImVec2(notes_x, 490), ImVec2(notes_x + notes_w, 520)));

    f.send(msg::Notes{"Bug fixes.\nNovidades: ação, coração.", std::string("2024-05-01 18:00")});
    runs = f.frame();
    EXPECT_TRUE(has_fill(runs, rgb(26, 26, 30), ImVec2(notes_x, 490), ImVec2(notes_x + notes_w, 520)));
    f.click(ImVec2(notes_x + 5, 500));
    EXPECT_TRUE(f.app->show_notes);
    // The notes window is first created in the frame after the click, so it can be looked up only
    // after this one.
    f.frame();
    // ImGui takes the part from ### on as the window's identity. The visible title in front of it
    // could change without making it another window.
    ImGuiWindow* notes = ImGui::FindWindowByName("What's New###whats_new");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->Size.x, 520);
    EXPECT_EQ(notes->Size.y, 260);
    // The window is centred across, at 480, and its middle is 20 above the middle of the display:
    // with a size of 520 by 260 its corner is at (220, 118).
    EXPECT_NEAR(notes->Pos.x + 260, 480, 0.5);
    EXPECT_NEAR(notes->Pos.y + 130, 268 - 20, 0.5);

    // The close control in the title bar clears show_notes; WHAT'S NEW opens it again.
    const ImRect title = notes->TitleBarRect();
    // Aims at the close control through the window's real title bar and frame padding, so the
    // click follows a change of style.
    f.click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - 6, title.GetCenter().y));
    EXPECT_FALSE(f.app->show_notes);
    // The notes window reaches down to 378, so it does not cover the row of buttons at 490 and
    // this click gets through.
    f.click(ImVec2(notes_x + 5, 500));
    EXPECT_TRUE(f.app->show_notes);
}

// Release notes as people write them: currency, arrows, check marks, Greek and Cyrillic.
const std::string world_notes =
    "Preço: 4,99 € (was £5, ¥800)\nSave → Load ✓ fixed ✔ ✗\n"
    "Ελληνικά: Καλή διασκέδαση!\nРусский: Привет, мир! Українська: Ґґ Її\n"
    "Quotes „…“ — ‘ok’ • ½ × ± ≤ ≥ ∞ ♥ ★";

TEST(Frame, NotesInEveryScriptHaveTheirGlyphs) {
    Frames f;
    std::vector<ImFont*> faces;
    for (const std::int8_t n : launcher::theme::text_sizes) {
        // The faces of the body text sizes are collected. The title's size is left out, since the
        // notes are not set in it.
        if (n != launcher::theme::title_size) faces.push_back(launcher::theme::font(vlk_ui::TextSize{n}).face);
    }
    faces.push_back(launcher::theme::family(launcher::theme::Face::Bold));
    faces.push_back(launcher::theme::family(launcher::theme::Face::Oblique));
    const char* p = world_notes.data();
    const char* const end = p + world_notes.size();
    while (p < end) {
        unsigned int c = 0;
        // Returns how many bytes the character took, two for a Greek letter and three for an
        // arrow, so p moves from character to character.
        p += ImTextCharFromUtf8(&c, p, end);
        if (c == '\n') continue;
        for (ImFont* face : faces) {
            // The lookup without fallback gives null for a missing glyph, whereas the ordinary one
            // would give the replacement glyph and hide the gap.
            EXPECT_NE(face->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << c << " in " << face->GetDebugName();
        }
    }
}

// The text vertices of one window's own draw list: their horizontal extent.
std::pair<float, float> text_extent(const ImGuiWindow* window) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // The limits start reversed, so the first text vertex sets both. A window with no text returns
    // them as they are, with lo above hi.
    float lo = 1e9f, hi = -1e9f;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
        // Fills and the scroll bar are skipped, so they cannot widen the extent of the text.
        if (v.uv.x == white.x && v.uv.y == white.y) continue;
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
    }
    return {lo, hi};
}

TEST(Frame, WhatsNewScrollBarIsSolidWithItsMargins) {
    Frames f;
    // Lines whose breaks fall at many different places, so that some line runs
    // as close to the wrapping edge as a character allows.
    std::string notes;
    for (int i = 0; i < 40; ++i) {
        // The first word grows by one letter per line, from 1 to 40, which shifts the places where
        // the following words can break.
        notes += std::string(1 + i, 'l');
        for (int k = 0; k < 150; ++k) notes += " l";
        notes += "\n";
    }
    f.send(msg::Checked{std::string("1.0")});
    f.send(msg::Notes{notes, std::nullopt});
    f.frame();
    f.app->show_notes = true;
    // Two frames: the first creates the window and measures its content, and ImGui decides on the
    // scroll bar from the content size of the frame before.
    f.frame();
    f.frame();
    ImGuiWindow* window = ImGui::FindWindowByName("What's New###whats_new");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->DC.ChildWindows.Size, 1);
    const ImGuiWindow* area = window->DC.ChildWindows[0];
    ASSERT_TRUE(area->ScrollbarY);
    // The cast is needed because ImGui's function takes a pointer that is not const.
    const ImRect bar = ImGui::GetWindowScrollbarRect(const_cast<ImGuiWindow*>(area), ImGuiAxis_Y);
    // Outer margin 0: the bar ends at the scroll area's edge.
    EXPECT_EQ(bar.Max.x, area->Rect().Max.x);
    // Solid, inner margin 3: the text keeps 3 clear of the bar and uses the rest.
    const auto [lo, hi] = text_extent(area);
    EXPECT_LE(hi, bar.Min.x - 3 + 0.01f);
    // The widest line ends less than 5 short of the margin, so the text really uses the width and
    // is not wrapped far too early.
    EXPECT_GT(hi, bar.Min.x - 3 - 5);
    EXPECT_GE(lo, area->Rect().Min.x);
}

TEST(Frame, ALongStatusIsCutBeforeTheCheckboxAndShownWholeOnHover) {
    Frames f;
    f.send(msg::Checked{std::string("1.0")});
    f.frame();
    const auto box = launcher::theme::checkbox_rect(944, 448, "Close the launcher when the game starts");
    const Rgba bad = rgb(228, 100, 100);
    const std::string long_error =
        "Update failed (download failed: Could not resolve host: a-very-long-mirror-name.downloads.example.net; "
        "the mirror list says \"" + std::string(300, 'z') + "\")";
    struct Case {
        const char* name;
        std::string status;
        bool cut;
    };
    // Besides the plain cases, a single line of 9 << 20 bytes (9,437,184) has to be shortened in
    // the course of a frame, and a text with a line break counts as cut although its first line
    // would fit.
    for (const Case& c : {Case{"short", "Update failed (timeout)", false}, Case{"long", long_error, true},
                          Case{"a 9 MB line from a broken site", std::string(9 << 20, 'x'), true},
                          Case{"two lines", "first\nsecond", true}}) {
        SCOPED_TRACE(c.name);
        f.app->say(c.status, launcher::Tone::Bad);
        // The pointer is kept off the status line, so this frame has no tooltip whose text could
        // be mistaken for the status.
        ImGui::GetIO().MousePos = ImVec2(600, 250);
        auto runs = f.frame();
        const auto status = texts_in(runs, bad, ImVec2(0, 440), ImVec2(960, 470));
        ASSERT_EQ(status.size(), 1u);
        EXPECT_LE(status[0].max.x, box.min.x - 16 + 0.01f);
        // The room for the text runs from the left margin at 16 to 16 before the checkbox, which
        // gives the two subtractions.
        const auto fitted = launcher::theme::fit_line(launcher::theme::font(vlk_ui::TextSize{16}), c.status,
                                                      box.min.x - 16 - 16);
        EXPECT_EQ(fitted.cut, c.cut);
        if (c.cut) {
            EXPECT_TRUE(fitted.text.ends_with("\u2026"));
            // The ellipsis takes three bytes in UTF-8. What stands before it has to be the
            // untouched beginning of the status.
            EXPECT_EQ(c.status.substr(0, fitted.text.size() - 3), fitted.text.substr(0, fitted.text.size() - 3));
        } else {
            EXPECT_EQ(fitted.text, c.status);
        }
        EXPECT_NEAR(status[0].max.x - status[0].min.x, label_width(fitted.text, 16), 3.0f);

        // Hovering the line shows it whole, wrapped, when it was cut.
        ImGui::GetIO().MousePos = ImVec2(30, 454);
        f.frame();
        // The second frame gives the tooltip time to take its size, which ImGui works out from the
        // content of the frame before.
        f.frame();
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps a window it has once created, so a tooltip from an earlier case can still be
        // found. Active tells whether it is shown in this frame.
        const bool shown = tip != nullptr && tip->Active;
        EXPECT_EQ(shown, c.cut);
        // The line of 9 MB is left out here: its tooltip has to appear, but its layout is not
        // measured.
        if (shown && c.status.size() < 4096) {
            const auto [lo, hi] = text_extent(tip);
            // Wrapped on the screen, inside the tooltip (its border drawn with the font texture too).
            EXPECT_GE(lo, tip->Pos.x - 1.5f);
            EXPECT_LE(hi, tip->Pos.x + tip->Size.x + 1.5f);
            EXPECT_GE(tip->Pos.x, 0.0f);
            EXPECT_LE(tip->Pos.x + tip->Size.x, 960.0f);
            // Narrower than the window and, below, higher than 40: together they show that the
            // long text was wrapped and not laid out as one line.
            EXPECT_LT(tip->Size.x, 700.0f);
            EXPECT_GT(tip->Size.y, 40.0f);  // more than one line
        }
    }
}

TEST(Frame, InformationLines) {
    Frames f(false);
    auto runs = f.frame();
    const float launcher_w = label_width("Launcher v0.17.5", 12);
    const float py = vlk_ui::TextSize{12}.px();
    // Takes runs by reference, so after the second frame the same lambda looks at the new drawing.
    // The launcher's line is known by its colour, its left edge at 16, its width and its height on
    // the window.
    auto line_at = [&](float centre_y) {
        for (const Drawn& r : runs) {
            if (r.textured && r.color == col(rgb(130, 126, 118)) && std::fabs(r.min.x - 16) < 1.5f &&
                std::fabs((r.min.y + r.max.y) / 2 - centre_y) < 3.0f && std::fabs(r.max.x - r.min.x - launcher_w) < 2)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(line_at(52 + py / 2));
    f.send(msg::Notes{"Fixes.", std::string("2024-05-01")});
    runs = f.frame();
    // Notes that carry a date move the launcher's line down by 16, from a top of 52 to one of 68.
    EXPECT_TRUE(line_at(68 + py / 2));
}

TEST(Theme, FontsReplaceTheDefaultFace) {
    Window w;
    launcher::theme::apply(w.context());
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_FALSE(atlas.Fonts.empty());
    // The first font loaded is the plain face. The @ after the name keeps the bold and oblique
    // faces from matching.
    EXPECT_EQ(std::string_view(atlas.ConfigData[0].Name).substr(0, 11), "DejaVuSans@");
    for (const ImFontConfig& c : atlas.ConfigData) {
        EXPECT_NE(std::string_view(c.Name).find("DejaVuSans"), std::string_view::npos) << c.Name;
    }
    EXPECT_EQ(atlas.ConfigData.Size, 7);
    EXPECT_NE(launcher::theme::family(launcher::theme::Face::Bold), launcher::theme::family(launcher::theme::Face::Oblique));
    EXPECT_EQ(launcher::theme::font(vlk_ui::TextSize{16}).face, ImGui::GetIO().FontDefault);
    // The em size is smaller than the nominal text size: 16 gives about 13.74.
    EXPECT_NEAR(launcher::theme::em_size(vlk_ui::TextSize{16}), 16 * 0.8590604f, 1e-4);
}

TEST(Theme, SizesOfButtonsAndCheckboxes) {
    Window w;
    launcher::theme::apply(w.context());
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Builds the atlas, without which there are no glyph widths to measure.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    EXPECT_EQ(launcher::theme::button_width("A"), 96.0f);
    const std::string wide = "CHECK FOR UPDATES";
    // A button is its label plus 12, rounded up to a whole pixel, but at least 96 wide: "A" falls
    // below that and gets the minimum.
    EXPECT_EQ(launcher::theme::button_width(wide), std::ceil(label_width(wide, 14) + 12));
    EXPECT_GT(launcher::theme::button_width(wide), 96.0f);
    const auto r = launcher::theme::checkbox_rect(100, 40, "");
    // Even with an empty label the rectangle takes 18 across, from 82 to its right edge at 100,
    // and is 12 high.
    EXPECT_EQ(r.min.x, 82);
    EXPECT_EQ(r.max.x, 100);
    EXPECT_EQ(r.height(), 12);
}

TEST(Theme, ColourConversions) {
    using launcher::theme::rgba;
    // Pressed: 70% of each premultiplied channel.
    EXPECT_EQ(launcher::theme::premultiplied_scaled(rgb(179, 36, 56), 0.7f), rgba(125, 25, 39, 179));
    // Alpha 0 has to be handled apart, since undoing the premultiplication divides by alpha.
    EXPECT_EQ(launcher::theme::premultiplied_to_imgui(rgba(0, 0, 0, 0)), 0u);
    EXPECT_EQ(launcher::theme::premultiplied_to_imgui(rgb(1, 2, 3)), IM_COL32(1, 2, 3, 255));
    // Blended over black, the unmultiplied form gives back the premultiplied channels.
    const ImU32 c = launcher::theme::premultiplied_to_imgui(rgba(125, 25, 39, 179));
    // Worked through for red: 125 at alpha 179 becomes 125 * 255 / 179 = 178, and blending gives
    // 178 * 179 / 255 = 124.95, within the one step that rounding may cost.
    const float a = ((c >> IM_COL32_A_SHIFT) & 255) / 255.0f;
    EXPECT_NEAR(((c >> IM_COL32_R_SHIFT) & 255) * a, 125, 1.0);
}

// Closing in the middle of a swap could leave files half replaced, so request_close() has to
// refuse, remember the wish and let the frames carry it out once the swap has ended. The test
// stops a real swap halfway to see this.
TEST(Frame, ClosingDuringASwapWaitsForItAndSaysSo) {
    Frames f;
    f.send(msg::Checked{std::string("2.0")});  // an install starts
    f.frame();
    EXPECT_TRUE(f.app->request_close());  // no swap yet: the window would close at once

    // A real swap of two files on a thread of its own, held after its first move
    // until the window has been asked to close.
    vorlix_testing::TempDir folder;
    std::vector<std::filesystem::path> staged;
    for (const char* name : {"a.txt", "b.txt"}) {
        vorlix_testing::write_file(folder / name, std::string("old ") + name);
        // The new content lies beside its target under the staged name, as an install leaves it
        // just before the swap.
        vorlix_testing::write_file(launcher::staged_path(folder / name), std::string("new ") + name);
        staged.push_back(folder / name);
    }
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    int moves = 0;
    const launcher::Rename held = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        // The first move has already been made when the second one blocks, so the swap is really
        // under way while the window is asked to close. The counter is touched on the swap's
        // thread alone.
        if (++moves == 2) released.wait();
        return launcher::platform_rename(from, to);
    };
    // Starts as an error, so a swap that never ran cannot pass the check at the end.
    vlk_platform::Result<void> swapped = vlk_platform::err("not run");
    // Until join() the checks are EXPECTs: an ASSERT would return with the thread still joinable,
    // and its destructor would end the whole program.
    std::thread swap([&] {
        swapped = launcher::swap_staged(staged, std::nullopt, [] { return vlk_platform::Result<void>{}; }, held,
                                        launcher::JournalAt{folder.path(), std::nullopt});
    });
    while (!launcher::swap_gate().busy()) std::this_thread::yield();

    EXPECT_FALSE(f.app->request_close());
    EXPECT_TRUE(f.app->closing);
    EXPECT_EQ(f.app->status, launcher::texts::closing);
    // The same steps as in frame(), written out because the value returned by ui() is needed: it
    // has to ask for another frame, or the window would never notice that the swap has ended.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    const auto next = f.app->ui();  // frames keep coming while it waits
    ImGui::Render();
    EXPECT_TRUE(next.has_value());
    EXPECT_FALSE(f.app->close_requested);

    go.set_value();
    // After the join, swapped may be read without a race, and the swap is certainly over when the
    // next frame looks.
    swap.join();
    f.frame();  // the swap has ended: the window closes after this frame
    EXPECT_TRUE(f.app->close_requested);
    EXPECT_TRUE(f.app->request_close());
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    // The whole folder is compared, so neither staged files nor backups nor a journal may be left.
    EXPECT_EQ(vorlix_testing::snapshot(folder.path()),
              (std::map<std::string, std::string>{{"a.txt", "new a.txt"}, {"b.txt", "new b.txt"}}));
}

}  // namespace
