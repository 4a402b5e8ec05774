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
using theme::rgb;
using theme::rgba;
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
std::string text(Str key) { return std::string(vlk_ui::en(key)); }
std::string text(Str key, std::initializer_list<Text::Arg> args) {
    return Text::fmt(key, args).resolve().str();
}
Rect rect(layout::Box b) { return {ImVec2(b.min.x, b.min.y), ImVec2(b.max.x, b.max.y)}; }

// Between the end of the status line and the checkbox on its right.
constexpr float status_gap = 16;
// Between the release notes and their scroll bar.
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

std::optional<double> LauncherApp::ui() {
    drain();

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
    ImGuiWindow* region = ImGui::GetCurrentWindow();
    ImDrawList& p = *region->DrawList;
    const float x0 = region->Pos.x, y0 = region->Pos.y;
    const float w = region->Size.x, h = region->Size.y;
    const float x1 = x0 + w, y1 = y0 + h;
    const Rect whole{ImVec2(x0, y0), ImVec2(x1, y1)};

    // Ground, picture, shades.
    theme::fill(p, whole, rgb(14, 14, 17));
    if (background) {
        const layout::Box uv = layout::cover_uv({w, h}, {background->width, background->height});
        p.AddImage(background->texture, whole.min, whole.max, ImVec2(uv.min.x, uv.min.y), ImVec2(uv.max.x, uv.max.y),
                   IM_COL32_WHITE);
    }
    theme::gradient(p, {ImVec2(x0, y0), ImVec2(x1, y0 + 120)}, rgba(0, 0, 0, 170), rgba(0, 0, 0, 0));
    theme::gradient(p, {ImVec2(x0, y1 - 260), ImVec2(x1, y1)}, rgba(0, 0, 0, 0), rgba(0, 0, 0, 235));

    // Title and information lines.
    theme::outlined_text(p, ImVec2(x0 + w / 2, y0 + 28 + px(44) / 2), Anchor::Center, text(keys::vorlix), font(44),
                         rgb(244, 244, 244));
    const float left = x0 + 16;
    const std::string installed_line =
        text(keys::installed_version,
             {{"version", installed.empty() ? vlk_ui::en(keys::not_installed) : std::string_view(installed)}});
    theme::outlined_text(p, ImVec2(left, y0 + 16 + px(12) / 2), Anchor::LeftCenter, installed_line, font(12),
                         rgb(188, 184, 172));
    const std::string latest_line =
        text(keys::latest_version, {{"version", latest ? std::string_view(*latest) : "\u2014"}});
    theme::outlined_text(p, ImVec2(left, y0 + 32 + px(16) / 2), Anchor::LeftCenter, latest_line, font(16),
                         rgb(244, 244, 244));
    float launcher_y = y0 + 52;
    if (released) {
        theme::outlined_text(p, ImVec2(left, y0 + 52 + px(12) / 2), Anchor::LeftCenter,
                             text(keys::released_on, {{"date", layout::release_stamp(*released)}}), font(12),
                             rgb(188, 184, 172));
        launcher_y = y0 + 68;
    }
    theme::outlined_text(p, ImVec2(left, launcher_y + px(12) / 2), Anchor::LeftCenter, launcher_version_label(),
                         font(12), rgb(130, 126, 118));

    // Status line and progress. The line ends before the checkbox beside it; a
    // longer one is cut with an ellipsis and shows whole in a tooltip.
    const std::string check_label = text(keys::close_when_game_starts);
    const Rect check = theme::checkbox_rect(x1 - 16, y0 + 448, check_label);
    const theme::Rgba status_color =
        status_error ? rgb(228, 100, 100) : (status_ok ? rgb(102, 204, 102) : rgb(204, 198, 182));
    const std::string line = status_line(*this);
    const float status_y = y0 + 446 + px(16) / 2;
    const theme::Fitted shown = theme::fit_line(font(16), line, check.min.x - status_gap - left);
    const Rect said = theme::outlined_text(p, ImVec2(left, status_y), Anchor::LeftCenter, shown.text, font(16),
                                           status_color);
    if (shown.cut) {
        const ImRect status_bb(said.min, said.max);
        ImGui::ItemAdd(status_bb, region->GetID("status"));
        if (ImGui::IsItemHovered()) status_tooltip(line);
    }
    if (phase == Phase::Working) {
        const Rect track = rect(layout::place({x0, y0}, {310, 350}, {340, 6}));
        if (progress) {
            theme::bar(p, track, 0.0f, std::clamp(*progress, 0.0f, 1.0f));
        } else {
            const float t = static_cast<float>(ImGui::GetTime()) * 0.9f;
            const float f = t - std::trunc(t);
            theme::bar(p, track, std::max(f - 0.25f, 0.0f), std::min(f, 1.0f));
        }
    }

    // Main button.
    const MainButton mb = main_button();
    if (theme::primary(rect(layout::place({x0, y0}, {385, 364}, {190, 30})), layout::spaced_caps(vlk_ui::en(mb.key)),
                       mb.enabled)) {
        press_main();
    }

    // Close-on-play checkbox: painted with the value before this frame's click.
    const ImGuiID check_id = region->GetID("close_on_play");
    const ImRect check_bb(check.min, check.max);
    ImGui::ItemAdd(check_bb, check_id);
    bool check_hovered = false, check_held = false;
    const bool toggled = ImGui::ButtonBehavior(check_bb, check_id, &check_hovered, &check_held);
    theme::checkbox(p, check, check_label, close_on_play);
    ImGui::RenderNavHighlight(check_bb, check_id);
    if (check_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (toggled) {
        close_on_play = !close_on_play;
        Settings{close_on_play}.save(install_dir);
    }

    theme::rule(p, {ImVec2(x0 + 16, y0 + 474), ImVec2(x0 + 16 + (w - 32), y0 + 475)});

    // Left row.
    const float row_top = y0 + 490, row_bottom = y0 + 520;
    float x = x0 + 16;
    auto left_button = [&](Str key, bool enabled) {
        const std::string label = text(key);
        const float bw = theme::button_width(label);
        const bool clicked = theme::secondary({ImVec2(x, row_top), ImVec2(x + bw, row_bottom)}, label, enabled);
        x += bw + 8;
        return clicked;
    };
    if (left_button(keys::check_for_updates_button, !busy(phase))) start_check();
    if (left_button(keys::verify_files_button, !busy(phase))) start_verify();
    if (!notes.empty() && left_button(keys::whats_new_button, true)) show_notes = !show_notes;

    // Right row, right to left.
    float right = x0 + w - 16;
    auto right_button = [&](Str key, theme::ButtonKind kind, const std::optional<std::string>& url, Str opened,
                            bool community) {
        const std::string label = text(key);
        const float bw = theme::button_width(label);
        if (theme::button({ImVec2(right - bw, row_top), ImVec2(right, row_bottom)}, label, kind, url.has_value())) {
            open_link(*url, opened, community);
        }
        right -= bw + 8;
    };
    right_button(keys::discord_button, theme::ButtonKind::Discord, links.discord, keys::opening_discord, true);
    right_button(keys::create_account_button, theme::ButtonKind::Secondary, links.sign_up(),
                 keys::opening_account_creation, false);
    right_button(keys::reset_password_button, theme::ButtonKind::Secondary, links.recover(),
                 keys::opening_password_reset, false);

    ImGui::End();

    // What's New.
    if (show_notes) {
        const ImGuiViewport* view = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x + view->WorkSize.x / 2, view->WorkPos.y + view->WorkSize.y / 2 - 20),
                                ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(520, 260), ImGuiCond_Always);
        const std::string title = text(keys::whats_new_title) + "###whats_new";
        if (ImGui::Begin(title.c_str(), &show_notes,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings)) {
            // A solid scroll bar: it takes its own strip at the scroll area's
            // right edge (outer margin 0), and the text wraps 3 short of it.
            ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10.0f);
            ImGui::BeginChild("notes", ImVec2(0, 0), false);
            ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - notes_bar_inner_margin);
            ImGui::TextUnformatted(notes.data(), notes.data() + notes.size());
            ImGui::PopTextWrapPos();
            ImGui::EndChild();
            ImGui::PopStyleVar();
        }
        ImGui::End();
    }

    // A closing window that waited for a swap closes once it has ended.
    if (closing && !swap_gate().busy()) close_requested = true;
    if (busy(phase) || closing) return busy_frame_interval;
    if (other_launcher) return other_launcher_interval;
    return std::nullopt;
}

}  // namespace launcher
