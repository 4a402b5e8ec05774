/*
 * Gives ImGui the launcher's fonts and colours and paints its controls directly into draw lists.
 * `apply` comes first: it fills the font atlas with faces whose names carry face and size, and
 * `font` and `family` later find them by those names in the current context. The painting
 * functions measure with `text_size`, place with `anchored` and colour through `fill` or
 * `draw_text`, all in absolute coordinates. `button` is the one that takes input through ImGui;
 * `checkbox` and the rest just draw what they are told.
 */
#include "theme.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <imgui_internal.h>

namespace launcher::embedded {
// The arrays are declared without a length, so sizeof cannot be used on them here and each needs
// its size constant beside it.
extern const unsigned char font_regular[];
extern const std::size_t font_regular_size;
extern const unsigned char font_bold[];
extern const std::size_t font_bold_size;
extern const unsigned char font_oblique[];
extern const std::size_t font_oblique_size;
}  // namespace launcher::embedded

namespace launcher::theme {

namespace {

// Clamps before the cast, since converting a float outside the target's range is undefined. The
// cast cuts off the fraction, so callers round first.
std::uint8_t clamp_channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// The atlas names fonts "<face>@<size>", which `font` and `family` look up.
std::string font_name(Face face, float pixels) {
    char buf[40];
    // The precision argument is there because a string_view need not end in a null. %g writes
    // whole sizes without decimals, so 14 gives "@14" and 14.5 gives "@14.5".
    std::snprintf(buf, sizeof buf, "%.*s@%g", static_cast<int>(face_names[static_cast<int>(face)].size()),
                  face_names[static_cast<int>(face)].data(), static_cast<double>(pixels));
    return buf;
}

// Looked up through the atlas's font settings, which hold the names from the
// moment a face is added (the fonts themselves learn theirs only when built).
bool is_face(const ImFontConfig& c, Face face) {
    const std::string_view name(c.Name);
    const std::string_view want = face_names[static_cast<int>(face)];
    // The "@" right after the face name keeps a face whose name merely begins another's from
    // matching it, and the strict size test makes that index valid. An entry without a font yet is
    // passed over, so callers get a usable pointer.
    return c.DstFont != nullptr && name.size() > want.size() && name.substr(0, want.size()) == want &&
           name[want.size()] == '@';
}

ImVec4 vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

}  // namespace

// Packs the channels unchanged, so the colour must have straight alpha; premultiplied ones go
// through `premultiplied_to_imgui`.
ImU32 to_imgui(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// ImGui blends with straight alpha, so the alpha already multiplied into the channels is divided
// out. A channel of 64 at alpha 128 gives 64 * 255 / 128 = 127.5, rounded to 128.
ImU32 premultiplied_to_imgui(Rgba c) {
    // Avoids the division by zero below; at alpha 0 nothing would be visible anyway.
    if (c.a == 0) return 0;
    if (c.a == 255) return to_imgui(c);
    const float k = 255.0f / static_cast<float>(c.a);
    // A channel larger than its alpha is no valid premultiplied value and would overflow: 200 at
    // alpha 100 gives 510, which the clamp holds at 255.
    return IM_COL32(clamp_channel(std::round(c.r * k)), clamp_channel(std::round(c.g * k)),
                    clamp_channel(std::round(c.b * k)), c.a);
}

// Alpha is scaled along with the colour, which keeps the result premultiplied. Adding 0.5 turns
// the cast's cut into rounding: 101 at 0.5 gives 50.5, then 51.
Rgba premultiplied_scaled(Rgba c, float f) {
    auto s = [f](std::uint8_t v) { return clamp_channel(static_cast<float>(v) * f + 0.5f); };
    return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

float em_size(vlk_ui::TextSize n) { return n.px() * em_per_px; }
// The factor that `em_size` multiplied in is divided out again, so this is n.px() apart from float
// rounding. `apply` and `font` both use it, so the sizes they compare agree.
float pixel_height(vlk_ui::TextSize n) { return em_size(n) / em_per_px; }

// Picks the regular face baked nearest to the wanted size but returns the wanted size with it, so
// the text is scaled to fit. With faces at 12 and 16 and a wish for 14 both gaps are 2, and the
// one added first wins because the comparison is strict.
Font font(vlk_ui::TextSize n) {
    const float want = pixel_height(n);
    Font best;
    float best_gap = 0.0f;
    for (const ImFontConfig& c : ImGui::GetIO().Fonts->ConfigData) {
        if (!is_face(c, Face::Regular)) continue;
        const float gap = std::fabs(c.SizePixels - want);
        if (best.face == nullptr || gap < best_gap) {
            best = {c.DstFont, want};
            best_gap = gap;
        }
    }
    // Without a matching face, ImGui's current font stands in.
    if (best.face == nullptr) best = {ImGui::GetFont(), want};
    return best;
}

// Returns the first entry of the face in the order `apply` added them; for the regular face that
// is the first of `text_sizes`.
ImFont* family(Face face) {
    for (const ImFontConfig& c : ImGui::GetIO().Fonts->ConfigData) {
        if (is_face(c, face)) return c.DstFont;
    }
    return ImGui::GetFont();
}

void apply(ImGuiContext& context) {
    // ImGui's calls work on the current context, so the given one is made current for the set-up
    // and the caller's is put back at the end.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(&context);
    ImGuiIO& io = ImGui::GetIO();

    // Fonts: the built-in faces replace ImGui's own default face entirely.
    ImFontAtlas& atlas = *io.Fonts;
    // Destroys the fonts held so far, so any ImFont pointer taken earlier is invalid from here on.
    atlas.Clear();
    struct Data {
        const unsigned char* bytes;
        std::size_t size;
    };
    // Indexed by the numeric value of `Face`, so the order here must follow the enum, as
    // `face_names` must.
    const Data faces[3] = {{embedded::font_regular, embedded::font_regular_size},
                           {embedded::font_bold, embedded::font_bold_size},
                           {embedded::font_oblique, embedded::font_oblique_size}};
    auto add = [&](Face face, float pixels, const ImWchar* ranges) {
        ImFontConfig config;
        // Otherwise the atlas would try to free this static data when it is cleared.
        config.FontDataOwnedByAtlas = false;  // the bytes live in the executable
        const std::string name = font_name(face, pixels);
        // Set before the face is added, because the atlas keeps its own copy of the settings and
        // `is_face` reads the name from that copy.
        std::snprintf(config.Name, sizeof config.Name, "%s", name.c_str());
        const Data& d = faces[static_cast<int>(face)];
        // The cast is needed because ImGui takes a non-const pointer. The glyph ranges are kept by
        // pointer, not copied, so they must live until the atlas has been built.
        return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(d.bytes), static_cast<int>(d.size), pixels,
                                          &config, ranges);
    };
    ImFont* body = nullptr;
    for (const std::int8_t n : text_sizes) {
        const vlk_ui::TextSize size{n};
        // The title size gets its own set of glyphs; a character outside that set shows as the
        // fallback glyph at this size.
        ImFont* f = add(Face::Regular, pixel_height(size),
                        n == title_size ? title_glyphs.data() : text_glyphs.data());
        if (n == body_size) body = f;
    }
    // Bold and oblique exist at the body size alone. `font` looks at regular faces, so these two
    // are reached through `family`.
    add(Face::Bold, pixel_height(vlk_ui::TextSize{body_size}), text_glyphs.data());
    add(Face::Oblique, pixel_height(vlk_ui::TextSize{body_size}), text_glyphs.data());
    // Stays null if `body_size` is not among `text_sizes`; ImGui then uses the first font of the
    // atlas.
    io.FontDefault = body;

    // Colour scheme: ImGui's dark preset with the launcher's colours over it.
    ImGuiStyle& style = context.Style;
    // Has to come before the assignments below: the preset writes the whole colour table and would
    // overwrite them. Entries not named below keep the preset's colour.
    ImGui::StyleColorsDark(&style);
    const Visuals v = visuals();
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = vec(v.text);
    c[ImGuiCol_TextDisabled] = vec(colors::disabled_label);
    c[ImGuiCol_WindowBg] = vec(v.window_fill);
    c[ImGuiCol_ChildBg] = vec(v.panel_fill);
    c[ImGuiCol_PopupBg] = vec(v.window_fill);
    c[ImGuiCol_Border] = vec(v.window_stroke);
    // Fully transparent, so borders get no shadow.
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = vec(v.text_entry_bg);
    c[ImGuiCol_FrameBgHovered] = vec(v.hovered.background);
    c[ImGuiCol_FrameBgActive] = vec(v.active.background);
    // The same colour in all three states, so a title bar does not change with focus or
    // collapsing.
    c[ImGuiCol_TitleBg] = vec(v.faint_bg);
    c[ImGuiCol_TitleBgActive] = vec(v.faint_bg);
    c[ImGuiCol_TitleBgCollapsed] = vec(v.faint_bg);
    c[ImGuiCol_MenuBarBg] = vec(v.faint_bg);
    c[ImGuiCol_ScrollbarBg] = vec(v.extreme_bg);
    c[ImGuiCol_ScrollbarGrab] = vec(v.inactive.background);
    c[ImGuiCol_ScrollbarGrabHovered] = vec(v.hovered.background);
    c[ImGuiCol_ScrollbarGrabActive] = vec(v.active.background);
    c[ImGuiCol_CheckMark] = vec(colors::gold);
    c[ImGuiCol_SliderGrab] = vec(v.inactive.foreground);
    c[ImGuiCol_SliderGrabActive] = vec(v.active.foreground);
    c[ImGuiCol_Button] = vec(v.inactive.background);
    c[ImGuiCol_ButtonHovered] = vec(v.hovered.background);
    c[ImGuiCol_ButtonActive] = vec(v.active.background);
    c[ImGuiCol_Header] = vec(v.inactive.background);
    c[ImGuiCol_HeaderHovered] = vec(v.hovered.background);
    c[ImGuiCol_HeaderActive] = vec(v.active.background);
    c[ImGuiCol_Separator] = vec(colors::rule);
    c[ImGuiCol_SeparatorHovered] = vec(v.hovered.foreground);
    c[ImGuiCol_SeparatorActive] = vec(v.active.foreground);
    c[ImGuiCol_ResizeGrip] = vec(v.inactive.background);
    c[ImGuiCol_ResizeGripHovered] = vec(v.hovered.background);
    c[ImGuiCol_ResizeGripActive] = vec(v.active.background);
    c[ImGuiCol_TextSelectedBg] = vec(v.selection_bg);
    c[ImGuiCol_NavHighlight] = vec(v.hovered.foreground);
    // ImGui also paints its progress bars with this entry.
    c[ImGuiCol_PlotHistogram] = vec(colors::gold);
    style.WindowBorderSize = v.stroke_width;
    style.ChildBorderSize = v.stroke_width;
    style.PopupBorderSize = v.stroke_width;
    style.FrameBorderSize = 0.0f;
    // One radius serves ImGui's own widgets. The shapes drawn through `fill` ignore it and stay
    // square.
    style.WindowRounding = v.corner_radius;
    style.ChildRounding = v.corner_radius;
    style.PopupRounding = v.corner_radius;
    style.FrameRounding = v.corner_radius;
    style.ScrollbarRounding = v.corner_radius;
    style.GrabRounding = v.corner_radius;
    style.TabRounding = v.corner_radius;
    style.WindowPadding = ImVec2(8, 8);

    ImGui::SetCurrentContext(previous);
}

// FLT_MAX and a wrap width of 0 switch wrapping off, so the width is that of the longest line. The
// end pointer is passed because the text need not end in a null.
ImVec2 text_size(const Font& f, std::string_view text) {
    return f.face->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Measures character by character and remembers the last cut that still has room for the ellipsis.
// With advances of 10 and a width of 35, "abc" fits whole at 30, but "abcd" would reach 40, so it
// becomes "ab" plus the ellipsis and the flag is true. An empty text comes back unchanged.
Fitted fit_line(const Font& f, std::string_view text, float width) {
    // Advances are stored for the size the face was baked at: a face of 16 drawn at 14 scales an
    // advance of 8 to 7.
    const float scale = f.size / f.face->FontSize;
    auto advance = [&](unsigned int c) { return f.face->GetCharAdvance(static_cast<ImWchar>(c)) * scale; };
    const std::string_view ellipsis = "\u2026";
    const float ellipsis_width = advance(0x2026);
    float used = 0.0f;
    std::size_t keep = 0;  // the longest start that leaves room for the ellipsis
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end;) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        const float a = advance(c);
        // A line break ends the line as if the width had run out. When not even the ellipsis fits,
        // `keep` is still 0 and the ellipsis is returned alone, wider than asked.
        if (c == '\n' || c == '\r' || used + a > width) return {std::string(text.substr(0, keep)) + std::string(ellipsis), true};
        used += a;
        // Moves on by at least one byte, so the loop ends whatever the decoder reports.
        p += n > 0 ? n : 1;
        // Recorded after a whole character, so the cut does not fall inside a multi-byte sequence.
        if (used + ellipsis_width <= width) keep = static_cast<std::size_t>(p - begin);
    }
    return {std::string(text), false};
}

namespace {

// Turns an anchor point into the top-left corner that ImGui draws from. The height is centred for
// either anchor: a 30 by 10 text at (100, 50) starts at (85, 45) for Center and at (100, 45)
// otherwise.
ImVec2 anchored(ImVec2 pos, Anchor anchor, ImVec2 size) {
    const float x = anchor == Anchor::Center ? pos.x - size.x * 0.5f : pos.x;
    return {x, pos.y - size.y * 0.5f};
}

void draw_text(ImDrawList& p, const Font& f, ImVec2 at, ImU32 color, std::string_view text) {
    p.AddText(f.face, f.size, at, color, text.data(), text.data() + text.size());
}

// A 1-pixel line just outside r.
void stroke_outside(ImDrawList& p, Rect r, Rgba color) {
    p.AddRect(ImVec2(r.min.x - 1, r.min.y - 1), ImVec2(r.max.x + 1, r.max.y + 1), to_imgui(color), 0.0f, 0, 1.0f);
}

}  // namespace

// Must run inside an open ImGui window, whose draw list and ID stack it uses. It does not advance
// the layout cursor; the caller places it through `r`.
bool button(Rect r, std::string_view label, ButtonKind kind, bool enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList& p = *window->DrawList;
    // The label is the identity: two buttons with the same label in one ID scope would share their
    // hover and press state.
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    const ImRect bb(r.min, r.max);
    bool hovered = false, held = false, pressed = false;
    if (enabled) {
        // Registers the rectangle first, so that keyboard navigation and hover tests know the item
        // when its behaviour is evaluated.
        ImGui::ItemAdd(bb, id);
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    } else {
        // Still registered, but without the behaviour call, so it cannot become hovered, held or
        // pressed.
        ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_Disabled);
    }
    const Font label_font = font(vlk_ui::TextSize{14});
    const ImVec2 size = text_size(label_font, label);
    ImVec2 at = anchored(r.center(), Anchor::Center, size);
    if (!enabled) {
        fill(p, r, colors::disabled_fill);
        draw_text(p, label_font, at, to_imgui(colors::disabled_label), label);
        return false;
    }
    const ButtonColors bc = button_colors(kind);
    const Rgba base = hovered ? bc.hovered : bc.fill;
    if (held && kind != ButtonKind::Secondary) {
        // Scaling includes alpha and the conversion divides it out, so the press changes opacity,
        // not hue. At a factor of 0.5, 200 at alpha 255 becomes 100 at 128, which converts to 199
        // at 128.
        p.AddRectFilled(r.min, r.max, premultiplied_to_imgui(premultiplied_scaled(base, colors::pressed_factor)));
    } else {
        fill(p, r, base);
    }
    if (kind == ButtonKind::Primary) {
        stroke_outside(p, r, colors::primary_border);
    } else if (kind == ButtonKind::Secondary) {
        if (held) {
            // Swapping light and dark makes the raised edge look sunken; this is how the secondary
            // kind shows a press.
            bevel(p, r, colors::bevel_dark, colors::bevel_light);
        } else {
            bevel(p, r, colors::bevel_light, colors::bevel_dark);
        }
    }
    ImGui::RenderNavHighlight(bb, id);
    // The label drops by one pixel while held, so it seems to move with the button.
    if (held) at.y += 1.0f;
    draw_text(p, label_font, at, to_imgui(bc.label), label);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // True in the frame where the click completes, by ImGui's default on release over the button,
    // not while it is held.
    return pressed;
}

// Measures with the same size 14 font that `button` draws with; the two must change together. A
// label 90.3 wide gives 103, one 70 wide gives the minimum of 96.
float button_width(std::string_view label) {
    const ImVec2 size = text_size(font(vlk_ui::TextSize{14}), label);
    return std::max(std::ceil(size.x + 12.0f), 96.0f);
}

Rect outlined_text(ImDrawList& p, ImVec2 pos, Anchor anchor, std::string_view text, const Font& f, Rgba color) {
    const ImVec2 size = text_size(f, text);
    static const ImVec2 offsets[8] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    const ImU32 black = to_imgui(colors::outline);
    // The eight shifted copies go first so that the coloured text lands on top of them.
    for (const ImVec2 d : offsets) {
        draw_text(p, f, anchored(ImVec2(pos.x + d.x, pos.y + d.y), anchor, size), black, text);
    }
    const ImVec2 at = anchored(pos, anchor, size);
    draw_text(p, f, at, to_imgui(color), text);
    // Covers the text itself; the outline sticks out one more pixel on each side.
    return {at, ImVec2(at.x + size.x, at.y + size.y)};
}

// `from` and `to` are fractions of the width and are not clamped, so callers keep them within 0 to
// 1 and in order. For a bar from x 100 to 300, 0.25 and 0.5 fill 150 to 200.
void bar(ImDrawList& p, Rect r, float from, float to) {
    stroke_outside(p, r, colors::bar_frame);
    fill(p, r, colors::bar_trough);
    const float w = r.width();
    fill(p, {ImVec2(r.min.x + from * w, r.min.y), ImVec2(r.min.x + to * w, r.max.y)}, colors::gold);
}

// The dark strips are drawn last, so they own the top-right and bottom-left corners where they
// cross the light ones.
void bevel(ImDrawList& p, Rect r, Rgba light, Rgba dark) {
    fill(p, {r.min, ImVec2(r.max.x, r.min.y + 1)}, light);
    fill(p, {r.min, ImVec2(r.min.x + 1, r.max.y)}, light);
    fill(p, {ImVec2(r.min.x, r.max.y - 1), r.max}, dark);
    fill(p, {ImVec2(r.max.x - 1, r.min.y), r.max}, dark);
}

Rect checkbox_rect(float right, float top, std::string_view label) {
    // 18 is the 12-pixel box plus the 6-pixel gap that `checkbox` leaves before the label. A label
    // 50.4 wide takes 51 + 18 = 69, so with `right` at 200 the rectangle starts at 131.
    const float w = std::ceil(text_size(font(vlk_ui::TextSize{10}), label).x) + 18.0f;
    return {ImVec2(right - w, top), ImVec2(right, top + 12.0f)};
}

// Returns the label's rectangle without the box. The state comes in as `checked` and is not
// changed here.
Rect checkbox(ImDrawList& p, Rect r, std::string_view label, bool checked) {
    const float cy = r.center().y;
    const Rect box{ImVec2(r.min.x, cy - 6.0f), ImVec2(r.min.x + 12.0f, cy + 6.0f)};
    fill(p, box, colors::checkbox_box);
    // The dark colour goes in as the light edge, which makes the box look pressed in.
    bevel(p, box, colors::checkbox_sunken_dark, colors::checkbox_sunken_light);
    if (checked) {
        // Three pixels in from each side leaves a 6 by 6 mark inside the 12-pixel box.
        fill(p, {ImVec2(box.min.x + 3, box.min.y + 3), ImVec2(box.max.x - 3, box.max.y - 3)}, colors::gold);
    }
    const Font f = font(vlk_ui::TextSize{10});
    const ImVec2 size = text_size(f, label);
    const ImVec2 at = anchored(ImVec2(box.min.x + 12.0f + 6.0f, cy), Anchor::LeftCenter, size);
    draw_text(p, f, at, to_imgui(colors::checkbox_label), label);
    return {at, ImVec2(at.x + size.x, at.y + size.y)};
}

void gradient(ImDrawList& p, Rect r, Rgba top, Rgba bottom) {
    const ImU32 t = to_imgui(top);
    const ImU32 b = to_imgui(bottom);
    // Four vertices (top-left, top-right, bottom-right, bottom-left), triangles (0,1,2) and (0,2,3).
    p.AddRectFilledMultiColor(r.min, r.max, t, t, b, b);
}

// Takes straight alpha, as `to_imgui` does, and draws square corners.
void fill(ImDrawList& p, Rect r, Rgba color) { p.AddRectFilled(r.min, r.max, to_imgui(color), 0.0f); }

// Uses the colour that `apply` gives ImGui's separators, so both kinds of line match.
void rule(ImDrawList& p, Rect r) { fill(p, r, colors::rule); }

}  // namespace launcher::theme
