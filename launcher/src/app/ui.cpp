// The window frame: every element painted again each frame from the state, in
// a fixed order, each click handled where its control is painted.

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "app.hpp"
#include "layout.hpp"
#include "settings.hpp"
#include "swap.hpp"
#include "theme.hpp"

namespace launcher {

using theme::Anchor;
using theme::Rect;
using vlk_ui::Str;
using vlk_ui::Text;
using vlk_ui::TextSize;
namespace keys = vlk_ui::keys;

namespace {

constexpr double busy_frame_interval = 0.05;
// How often a window that another launcher kept out of the folder looks again.
constexpr double other_launcher_interval = 0.25;

float px(std::int8_t n) { return TextSize{n}.px(); }
theme::Font font(std::int8_t n) { return theme::font(TextSize{n}); }
using texts::text;
Rect rect(layout::Box b) { return {ImVec2(b.min.x, b.min.y), ImVec2(b.max.x, b.max.y)}; }

// The notes' solid scroll bar, and the gap between it and the text.
constexpr float notes_bar_size = 10;
constexpr float notes_bar_inner_margin = 3;
// A tooltip shows what fits on a screen: the start of a longer status,
// wrapped to a readable width.
constexpr std::size_t tooltip_bytes = 4096;
constexpr float tooltip_width = 600;

void status_tooltip(std::string_view line) {
    std::string shown(line.substr(0, tooltip_bytes));
    if (shown.size() < line.size()) {
        // Cut on a character boundary.
        while (!shown.empty() && (static_cast<unsigned char>(line[shown.size()]) & 0xC0) == 0x80) shown.pop_back();
        shown += "\u2026";
    }
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(tooltip_width);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

std::string status_line(const LauncherApp& app) {
    if (app.phase != Phase::Working || !app.progress) return app.status;
    const float p = std::clamp(*app.progress, 0.0f, 1.0f);
    const long percent = std::lround(p * 100.0f);
    return text(keys::status_with_percent, {{"status", app.status}, {"percent", std::to_string(percent)}});
}

namespace {

// The window's UI region in this frame; every part is placed from its corner.
struct Region {
    ImGuiWindow& window;
    ImDrawList& p;
    float x0, y0, w, h;
    float x1() const { return x0 + w; }
    float y1() const { return y0 + h; }
    layout::Point origin() const { return {x0, y0}; }
};

// The whole window as one borderless toolkit window, without padding.
Region begin_region() {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(2);
    ImGuiWindow& window = *ImGui::GetCurrentWindow();
    return {window, *window.DrawList, window.Pos.x, window.Pos.y, window.Size.x, window.Size.y};
}

// A line of text anchored at its left edge and vertical centre, on a row of the
// information lines.
void info_line(const Region& r, float row, std::int8_t size, std::string_view line, theme::Rgba color) {
    theme::outlined_text(r.p, ImVec2(r.x0 + layout::margin, r.y0 + row + px(size) / 2), Anchor::LeftCenter, line,
                         font(size), color);
}

// Ground, picture and shades; the title, and the lines about the installed and
// the latest release and this launcher.
void paint_header(const Region& r, const LauncherApp& app) {
    const Rect whole{ImVec2(r.x0, r.y0), ImVec2(r.x1(), r.y1())};
    theme::fill(r.p, whole, theme::colors::ground);
    if (app.background) {
        const layout::Box uv = layout::cover_uv({r.w, r.h}, {app.background->width, app.background->height});
        r.p.AddImage(app.background->texture, whole.min, whole.max, ImVec2(uv.min.x, uv.min.y),
                     ImVec2(uv.max.x, uv.max.y), IM_COL32_WHITE);
    }
    theme::gradient(r.p, {ImVec2(r.x0, r.y0), ImVec2(r.x1(), r.y0 + layout::top_shade_height)},
                    theme::colors::top_shade, theme::colors::clear);
    theme::gradient(r.p, {ImVec2(r.x0, r.y1() - layout::bottom_shade_height), ImVec2(r.x1(), r.y1())},
                    theme::colors::clear, theme::colors::bottom_shade);

    theme::outlined_text(r.p, ImVec2(r.x0 + r.w / 2, r.y0 + layout::rows::title + px(44) / 2), Anchor::Center,
                         text(keys::vorlix), font(44), theme::colors::bright_text);
    const std::string_view installed =
        app.installed.empty() ? vlk_ui::en(keys::not_installed) : std::string_view(app.installed);
    info_line(r, layout::rows::installed, 12, text(keys::installed_version, {{"version", installed}}),
              theme::colors::text);
    const std::string_view latest = app.latest ? std::string_view(*app.latest) : "\u2014";
    info_line(r, layout::rows::latest, 16, text(keys::latest_version, {{"version", latest}}),
              theme::colors::bright_text);
    float launcher_row = layout::rows::released;
    if (app.released) {
        info_line(r, layout::rows::released, 12,
                  text(keys::released_on, {{"date", layout::release_stamp(*app.released)}}), theme::colors::text);
        launcher_row = layout::rows::launcher;
    }
    info_line(r, launcher_row, 12, launcher_version_label(), theme::colors::faint_text);
}

// The status line and, while an install or a verify runs, the progress bar. The
// line ends before the checkbox beside it; a longer one is cut with an ellipsis
// and shows whole in a tooltip.
void paint_status(const Region& r, const LauncherApp& app, const Rect& check) {
    const theme::Rgba color = app.status_error ? theme::colors::status_bad
                              : app.status_ok  ? theme::colors::status_good
                                               : theme::colors::status_plain;
    const std::string line = status_line(app);
    const float left = r.x0 + layout::margin;
    const theme::Fitted shown = theme::fit_line(font(16), line, check.min.x - layout::status_gap - left);
    const Rect said = theme::outlined_text(r.p, ImVec2(left, r.y0 + layout::rows::status + px(16) / 2),
                                           Anchor::LeftCenter, shown.text, font(16), color);
    if (shown.cut) {
        const ImRect status_bb(said.min, said.max);
        ImGui::ItemAdd(status_bb, r.window.GetID("status"));
        if (ImGui::IsItemHovered()) status_tooltip(line);
    }
    if (app.phase == Phase::Working) {
        const Rect track = rect(layout::place(r.origin(), layout::progress_offset, layout::progress_size));
        if (app.progress) {
            theme::bar(r.p, track, 0.0f, std::clamp(*app.progress, 0.0f, 1.0f));
        } else {
            const float t = static_cast<float>(ImGui::GetTime()) * 0.9f;
            const float f = t - std::trunc(t);
            theme::bar(r.p, track, std::max(f - 0.25f, 0.0f), std::min(f, 1.0f));
        }
    }
}

void paint_main_button(const Region& r, LauncherApp& app) {
    const LauncherApp::MainButton mb = app.main_button();
    if (theme::primary(rect(layout::place(r.origin(), layout::main_button_offset, layout::main_button_size)),
                       layout::spaced_caps(vlk_ui::en(mb.key)), mb.enabled)) {
        app.press_main();
    }
}

// The close-on-play checkbox: painted with the value before this frame's click;
// each click saves the new value.
void paint_close_on_play(const Region& r, LauncherApp& app, const Rect& check, std::string_view label) {
    const ImGuiID check_id = r.window.GetID("close_on_play");
    const ImRect check_bb(check.min, check.max);
    ImGui::ItemAdd(check_bb, check_id);
    bool check_hovered = false, check_held = false;
    const bool toggled = ImGui::ButtonBehavior(check_bb, check_id, &check_hovered, &check_held);
    theme::checkbox(r.p, check, label, app.close_on_play);
    ImGui::RenderNavHighlight(check_bb, check_id);
    if (check_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (toggled) {
        app.close_on_play = !app.close_on_play;
        Settings{app.close_on_play}.save(app.install_dir);
    }
}

// Below a separator, two rows: the window's own actions from the left, the
// site's and the community's links from the right.
void paint_button_rows(const Region& r, LauncherApp& app) {
    theme::rule(r.p, {ImVec2(r.x0 + layout::margin, r.y0 + layout::rows::separator),
                      ImVec2(r.x0 + layout::margin + (r.w - 2 * layout::margin),
                             r.y0 + layout::rows::separator + layout::separator_height)});

    const float row_top = r.y0 + layout::rows::buttons, row_bottom = row_top + layout::button_height;
    float x = r.x0 + layout::margin;
    auto left_button = [&](Str key, bool enabled) {
        const std::string label = text(key);
        const float bw = theme::button_width(label);
        const bool clicked = theme::secondary({ImVec2(x, row_top), ImVec2(x + bw, row_bottom)}, label, enabled);
        x += bw + layout::button_gap;
        return clicked;
    };
    if (left_button(keys::check_for_updates_button, !busy(app.phase))) app.start_check();
    if (left_button(keys::verify_files_button, !busy(app.phase))) app.start_verify();
    if (!app.notes.empty() && left_button(keys::whats_new_button, true)) app.show_notes = !app.show_notes;

    // Right to left.
    float right = r.x0 + r.w - layout::margin;
    auto right_button = [&](Str key, theme::ButtonKind kind, const std::optional<std::string>& url, Str opened,
                            bool community) {
        const std::string label = text(key);
        const float bw = theme::button_width(label);
        if (theme::button({ImVec2(right - bw, row_top), ImVec2(right, row_bottom)}, label, kind, url.has_value())) {
            app.open_link(*url, opened, community);
        }
        right -= bw + layout::button_gap;
    };
    right_button(keys::discord_button, theme::ButtonKind::Discord, app.links.discord, keys::opening_discord, true);
    right_button(keys::create_account_button, theme::ButtonKind::Secondary, app.links.sign_up(),
                 keys::opening_account_creation, false);
    right_button(keys::reset_password_button, theme::ButtonKind::Secondary, app.links.recover(),
                 keys::opening_password_reset, false);
}

// What's New: a window of its own over the frame, while show_notes is set; its
// close control clears it.
void paint_notes(LauncherApp& app) {
    if (!app.show_notes) return;
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(view->WorkPos.x + view->WorkSize.x / 2, view->WorkPos.y + view->WorkSize.y / 2 - layout::notes_lift),
        ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(layout::notes_size.x, layout::notes_size.y), ImGuiCond_Always);
    const std::string title = text(keys::whats_new_title) + "###whats_new";
    if (ImGui::Begin(title.c_str(), &app.show_notes,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings)) {
        // A solid scroll bar: it takes its own strip at the scroll area's
        // right edge (outer margin 0), and the text wraps 3 short of it.
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, notes_bar_size);
        ImGui::BeginChild("notes", ImVec2(0, 0), false);
        ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - notes_bar_inner_margin);
        ImGui::TextUnformatted(app.notes.data(), app.notes.data() + app.notes.size());
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        ImGui::PopStyleVar();
    }
    ImGui::End();
}

}  // namespace

std::optional<double> LauncherApp::ui() {
    drain();

    const Region region = begin_region();
    paint_header(region, *this);
    // The checkbox sits at the status line's end, which stops before it.
    const std::string check_label = text(keys::close_when_game_starts);
    const Rect check =
        theme::checkbox_rect(region.x1() - layout::margin, region.y0 + layout::rows::checkbox, check_label);
    paint_status(region, *this, check);
    paint_main_button(region, *this);
    paint_close_on_play(region, *this, check, check_label);
    paint_button_rows(region, *this);
    ImGui::End();

    paint_notes(*this);

    // A closing window that waited for a swap or the recovery closes once it has ended.
    if (closing && !swap_gate().busy() && !recovering) close_requested = true;
    if (busy(phase) || closing) return busy_frame_interval;
    if (other_launcher) return other_launcher_interval;
    return std::nullopt;
}

}  // namespace launcher

