#pragma once
// The launcher window's look: fonts, colour scheme, text styles and the few
// painting primitives the window frame is made of. The definitions are plain
// data (colours, sizes, glyph ranges) so that tests can read them; `apply` and
// the primitives are the one place where they meet Dear ImGui.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>
#include <vlk_ui/scale.hpp>

namespace launcher::theme {

// 8-bit sRGB with alpha, unmultiplied unless a name says otherwise.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(Rgba, Rgba) = default;
};
constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

// ImGui blends unmultiplied colours; these two convert at that boundary.
ImU32 to_imgui(Rgba unmultiplied);
ImU32 premultiplied_to_imgui(Rgba premultiplied);
// A premultiplied colour scaled in all four channels (value x f + 0.5, clamped, truncated).
Rgba premultiplied_scaled(Rgba opaque, float f);

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Discord = 2 };

struct ButtonColors {
    Rgba fill, hovered, label;
};
constexpr ButtonColors button_colors(ButtonKind kind) {
    switch (kind) {
        case ButtonKind::Primary: return {rgb(179, 36, 56), rgb(194, 43, 64), rgb(245, 237, 222)};
        case ButtonKind::Secondary: return {rgb(26, 26, 30), rgb(35, 35, 40), rgb(188, 184, 172)};
        case ButtonKind::Discord: break;
    }
    return {rgb(88, 101, 242), rgb(71, 82, 196), rgb(255, 255, 255)};
}

namespace colors {
// The window's text: the lesser information lines and the labels; fainter, the
// launcher's own version and disabled labels.
inline constexpr Rgba text = rgb(188, 184, 172);
inline constexpr Rgba faint_text = rgb(130, 126, 118);
inline constexpr Rgba disabled_fill = rgb(20, 20, 23);
inline constexpr Rgba disabled_label = faint_text;
inline constexpr Rgba primary_border = rgb(201, 74, 91);
inline constexpr Rgba bevel_light = rgb(44, 44, 48);
inline constexpr Rgba bevel_dark = rgb(4, 4, 5);
inline constexpr Rgba bar_frame = rgb(44, 44, 48);
inline constexpr Rgba bar_trough = rgb(10, 10, 12);
inline constexpr Rgba gold = rgb(226, 199, 127);  // bar segment, checkbox tick
inline constexpr Rgba checkbox_box = rgb(16, 16, 19);
inline constexpr Rgba checkbox_sunken_dark = rgb(4, 4, 6);
inline constexpr Rgba checkbox_sunken_light = rgb(60, 55, 46);
inline constexpr Rgba checkbox_label = text;
inline constexpr Rgba rule = rgb(42, 42, 46);
inline constexpr Rgba outline = rgb(0, 0, 0);
inline constexpr float pressed_factor = 0.7f;

// The window frame: the ground under the background picture, the shades over it
// (dark at the window's edge, clear towards its middle), the bright text of the
// title and the latest release, and the status line by its tone.
inline constexpr Rgba ground = rgb(14, 14, 17);
inline constexpr Rgba top_shade = rgba(0, 0, 0, 170);
inline constexpr Rgba bottom_shade = rgba(0, 0, 0, 235);
inline constexpr Rgba clear = rgba(0, 0, 0, 0);
inline constexpr Rgba bright_text = rgb(244, 244, 244);
inline constexpr Rgba status_plain = rgb(204, 198, 182);
inline constexpr Rgba status_bad = rgb(228, 100, 100);
inline constexpr Rgba status_good = rgb(102, 204, 102);
}  // namespace colors

// The colour scheme installed by `apply`.
struct WidgetState {
    Rgba background, foreground;
};
struct Visuals {
    Rgba text, text_entry_bg, window_stroke, window_fill, panel_fill, selection_stroke, selection_bg, hyperlink,
        faint_bg, extreme_bg, code_bg, warning, error;
    WidgetState noninteractive, inactive, hovered, active, open;
    Rgba widget_stroke;  // the background stroke of every widget state
    float stroke_width, corner_radius;
};
constexpr Visuals visuals() {
    return {
        .text = rgb(188, 184, 172),
        .text_entry_bg = rgb(14, 13, 16),
        .window_stroke = rgb(44, 44, 48),
        .window_fill = rgb(14, 14, 17),
        .panel_fill = rgb(14, 14, 17),
        .selection_stroke = rgb(0, 0, 0),
        .selection_bg = rgb(200, 198, 192),
        .hyperlink = rgb(122, 162, 224),
        .faint_bg = rgb(22, 22, 25),
        .extreme_bg = rgb(16, 16, 19),
        .code_bg = rgb(16, 16, 19),
        .warning = rgb(217, 165, 32),
        .error = rgb(228, 100, 100),
        .noninteractive = {rgb(14, 14, 17), rgb(188, 184, 172)},
        .inactive = {rgb(26, 26, 30), rgb(188, 184, 172)},
        .hovered = {rgb(35, 35, 40), rgb(244, 244, 244)},
        .active = {rgb(38, 26, 28), rgb(226, 199, 127)},
        .open = {rgb(38, 26, 28), rgb(226, 199, 127)},
        .widget_stroke = rgb(44, 44, 48),
        .stroke_width = 1.0f,
        .corner_radius = 0.0f,
    };
}

// ---- Fonts ----

// The faces built into the program, under the names the theme registers them by.
enum class Face : std::uint8_t { Regular = 0, Bold = 1, Oblique = 2 };
inline constexpr std::array<std::string_view, 3> face_names{"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique"};

// The text sizes the window draws in; each is baked at start-up under the text
// zoom of that moment. Size 16 is also the body text of the toolkit's own windows.
inline constexpr std::array<std::int8_t, 5> text_sizes{10, 12, 14, 16, 44};
inline constexpr std::int8_t body_size = 16;

// A size n stands for a font whose em is px(n) x 128/149: DejaVu Sans is 2384
// units from ascender to descender on a 2048-unit em, so the drawn text is px(n)
// pixels from ascender to descender. ImGui sizes a font by exactly that height,
// so its pixel size for n is px(n) itself.
inline constexpr float em_per_px = 128.0f / 149.0f;
float em_size(vlk_ui::TextSize n);
float pixel_height(vlk_ui::TextSize n);

// Code-point ranges baked for every size but the title's: what DejaVu Sans has
// of the scripts and signs that release notes, written by people, and messages
// carry. Latin with its extensions and diacritics, Greek, Cyrillic, punctuation
// (ellipsis, dashes, hair space, quotes), super- and subscripts, currency signs,
// letter-like signs and number forms, arrows, mathematical operators, geometric
// shapes, common symbols and dingbats (check marks), and the replacement character.
inline constexpr std::array<ImWchar, 29> text_glyphs{
    0x0020, 0x036F,  // Latin, Latin-1, Extended-A and -B, IPA, modifier letters, combining marks
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x206F,  // general punctuation
    0x2070, 0x209F,  // super- and subscripts
    0x20A0, 0x20CF,  // currency signs
    0x2100, 0x218F,  // letter-like signs, number forms
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x25A0, 0x25FF,  // geometric shapes
    0x2600, 0x26FF,  // miscellaneous symbols
    0x2700, 0x27BF,  // dingbats
    0xFFFD, 0xFFFD,  // replacement character
    0,
};
// The title is drawn only in capitals of basic Latin.
inline constexpr std::array<ImWchar, 3> title_glyphs{0x0020, 0x007E, 0};
inline constexpr std::int8_t title_size = 44;

struct Font {
    ImFont* face = nullptr;
    float size = 0.0f;  // ImGui pixel height
};
// The regular face at size n: the baked font nearest to that size, drawn at it.
Font font(vlk_ui::TextSize n);
// A baked face of one of the three families at body size.
ImFont* family(Face face);

// Installs the fonts (into the context's atlas; the renderer builds its texture
// afterwards), the colour scheme and the text styles.
void apply(ImGuiContext& context);

// ---- Primitives ----

struct Rect {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
};

enum class Anchor : std::uint8_t { LeftCenter, Center };

ImVec2 text_size(const Font& f, std::string_view text);

// The text as one line at most `width` wide: whole when it fits, else its
// longest start that fits with "…" after it (a line break also ends it there).
// Reads no further into the text than the width reaches.
struct Fitted {
    std::string text;
    bool cut = false;
};
Fitted fit_line(const Font& f, std::string_view text, float width);

// A button over the current ImGui window, identified by that window's id stack
// and the label. True when enabled and clicked (pointer or keyboard activation).
bool button(Rect r, std::string_view label, ButtonKind kind, bool enabled);
inline bool primary(Rect r, std::string_view label, bool enabled) { return button(r, label, ButtonKind::Primary, enabled); }
inline bool secondary(Rect r, std::string_view label, bool enabled) {
    return button(r, label, ButtonKind::Secondary, enabled);
}
inline bool discord(Rect r, std::string_view label, bool enabled) { return button(r, label, ButtonKind::Discord, enabled); }
// ceil(label width in size 14 + 12), at least 96.
float button_width(std::string_view label);

Rect outlined_text(ImDrawList& p, ImVec2 pos, Anchor anchor, std::string_view text, const Font& f, Rgba color);
void bar(ImDrawList& p, Rect r, float from, float to);
void bevel(ImDrawList& p, Rect r, Rgba light, Rgba dark);
Rect checkbox_rect(float right, float top, std::string_view label);
Rect checkbox(ImDrawList& p, Rect r, std::string_view label, bool checked);
void gradient(ImDrawList& p, Rect r, Rgba top, Rgba bottom);
void fill(ImDrawList& p, Rect r, Rgba color);
void rule(ImDrawList& p, Rect r);

}  // namespace launcher::theme
