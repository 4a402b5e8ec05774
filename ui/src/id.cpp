/*
 * Builds slash-separated widget paths from segments, which hold either static text or a runtime
 * key. The two kinds allow different characters, but neither allows a slash, so a valid segment
 * adds exactly one level.
 */
#include "vlk_ui/id.hpp"

#include <algorithm>

namespace vlk_ui {
namespace {

bool is_name_char(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_key_char(char c) noexcept { return is_name_char(c) || (c >= 'A' && c <= 'Z') || c == '-'; }

}  // namespace

std::string_view Segment::text() const noexcept {
    if (auto* key = std::get_if<std::string>(&v_)) return *key;
    return std::get<StaticText>(v_).view();
}

bool Segment::is_valid() const noexcept {
    std::string_view t = text();
    if (t.empty()) return false;
    // Static names are held to lower case, digits and underscore; keys may also use capitals and
    // hyphens.
    if (std::holds_alternative<StaticText>(v_)) return std::all_of(t.begin(), t.end(), is_name_char);
    return std::all_of(t.begin(), t.end(), is_key_char);
}

// Without a slash, find gives npos and the whole path is its own root.
std::string_view WidgetPath::root_of(std::string_view path) noexcept { return path.substr(0, path.find('/')); }

WidgetPath WidgetPath::child(const Segment& segment) const {
    std::string text;
    text.reserve(text_.size() + 1 + segment.text().size());
    text.append(text_);
    text.push_back('/');
    text.append(segment.text());
    return WidgetPath(std::move(text));
}

}  // namespace vlk_ui
