#pragma once
// Widget path identifiers: segments joined with "/", the first being the root.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vlk_ui/strings.hpp"

namespace vlk_ui {

// One component of a widget path: a static name, or a key made at run time such as a
// record's identifier.
class Segment {
public:
    static Segment name(StaticText name) { return Segment(name); }
    static Segment key(std::string key) { return Segment(std::move(key)); }

    // Displays as this text, unchanged.
    std::string_view text() const noexcept;

    // Not empty; a static name of a-z, 0-9 and "_", a key of A-Z, a-z, 0-9, "_" and "-".
    bool is_valid() const noexcept;

private:
    explicit Segment(StaticText name) : v_(name) {}
    explicit Segment(std::string key) : v_(std::move(key)) {}

    std::variant<StaticText, std::string> v_;
};

class WidgetPath {
public:
    // The path of a root alone.
    explicit WidgetPath(const Segment& root) : text_(root.text()) {}

    // Displays as this text, unchanged.
    const std::string& text() const noexcept { return text_; }

    // The first component.
    std::string_view root() const noexcept { return root_of(text_); }
    // The text up to the first "/", or all of it when it has none.
    static std::string_view root_of(std::string_view path) noexcept;

    // The path, "/" and the segment's text. The segment is not checked: callers validate
    // segments with Segment::is_valid.
    WidgetPath child(const Segment& segment) const;

private:
    explicit WidgetPath(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace vlk_ui
