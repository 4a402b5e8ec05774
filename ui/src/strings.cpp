/*
 * Looks up interface strings by key in a constant table and turns a Text into characters to show.
 * A formatted Text carries its key and copies of its argument values, and its placeholders are
 * filled in only when resolve runs.
 */
#include "vlk_ui/strings.hpp"

#include <iterator>

namespace vlk_ui {
namespace {

struct Entry {
    StrKind kind;
    std::string_view text;
};

constexpr Entry catalogue[] = {
#include "catalogue.inc"
};
// A key's value is its index in this table, so a missing entry would let a lookup run past the
// end.
static_assert(std::size(catalogue) == Str::count);

// Every occurrence, left to right, without looking at what was put in.
std::string replace_all(std::string_view text, std::string_view pattern, std::string_view value) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The pattern must not be empty, as the search moves on by its length; fill's braces see to
    // that.
    for (size_t at; (at = text.find(pattern, from)) != std::string_view::npos; from = at + pattern.size()) {
        out.append(text, from, at - from);
        out.append(value);
    }
    out.append(text, from);
    return out;
}

std::string fill(const Text::Fmt& fmt) {
    std::string text(en(fmt.key));
    std::string pattern;
    for (const auto& arg : fmt.args) {
        pattern.clear();
        pattern.push_back('{');
        pattern.append(arg.name.view());
        pattern.push_back('}');
        // With name n and value 5, "{n} of {n}" becomes "5 of 5"; a placeholder with no argument
        // stays as written.
        text = replace_all(text, pattern, arg.value);
    }
    return text;
}

}  // namespace

StrKind Str::kind() const noexcept { return catalogue[key_].kind; }

std::string_view en(Str key) noexcept { return catalogue[key.value()].text; }

Text Text::fmt(Str key, std::initializer_list<Arg> args) {
    Fmt out{key, {}};
    out.args.reserve(args.size());
    for (const auto& a : args) out.args.push_back(Argument{a.name, std::string(a.value)});
    return out;
}

Resolved Text::resolve() const& {
    if (auto* bare = std::get_if<Bare>(&v_)) return Resolved(en(bare->key));
    if (auto* raw = std::get_if<Raw>(&v_)) return Resolved(std::string_view(raw->text));
    return Resolved(fill(std::get<Fmt>(v_)));
}

Resolved Text::resolve() && {
    // This Text is expiring, so its string can be moved out rather than viewed.
    if (auto* raw = std::get_if<Raw>(&v_)) return Resolved(std::move(raw->text));
    return static_cast<const Text&>(*this).resolve();
}

}  // namespace vlk_ui
