#include "vlk_ui/strings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vlk_platform/utf8.hpp"

namespace {

using vlk_ui::en;
using vlk_ui::Str;
using vlk_ui::StrKind;
using vlk_ui::Text;

std::vector<Str> all_keys() {
    std::vector<Str> keys;
    for (std::uint16_t k = 0;; ++k) {
        auto key = Str::from(k);
        if (!key) break;
        keys.push_back(*key);
    }
    return keys;
}

// The names between braces, as the catalogue spells placeholders.
std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> names;
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        size_t end = open + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
            ++end;
        }
        if (end > open + 1 && end < text.size() && text[end] == '}') {
            names.emplace_back(text.substr(open + 1, end - open - 1));
        }
    }
    return names;
}

TEST(Catalogue, Summary) {
    const auto keys = all_keys();
    ASSERT_EQ(keys.size(), 977u);
    EXPECT_EQ(keys.back().value(), 976);

    std::map<StrKind, int> per_kind;
    std::set<std::string_view> distinct;
    std::set<std::string> names;
    int with_placeholder = 0;
    for (Str key : keys) {
        std::string_view text = en(key);
        EXPECT_FALSE(text.empty()) << key.value();
        EXPECT_TRUE(vlk_platform::is_utf8(text)) << key.value();
        ++per_kind[key.kind()];
        distinct.insert(text);
        auto used = placeholders(text);
        if (!used.empty()) ++with_placeholder;
        names.insert(used.begin(), used.end());
    }
    const std::map<StrKind, int> want_kinds{
        {StrKind::Button, 116},   {StrKind::ButtonCaps, 16}, {StrKind::MenuItem, 76},
        {StrKind::DialogMenuItem, 12}, {StrKind::Title, 65},   {StrKind::Hint, 86},
        {StrKind::Placeholder, 12},    {StrKind::Body, 594},
    };
    EXPECT_EQ(per_kind, want_kinds);
    EXPECT_EQ(distinct.size(), 877u);
    EXPECT_EQ(with_placeholder, 109);
    const std::set<std::string> want_names{
        "amount", "attempt", "bag",    "bar",      "beds",  "button",      "buy",   "category", "chosen",  "col",
        "colour", "combo",   "count",  "date",     "days",  "deaths",      "error", "file",     "floor",   "fps",
        "gold",   "grade",   "id",     "key",      "kind",  "left",        "max",   "ms",       "n",       "name",
        "next",   "ord",     "owned",  "oz",       "percent", "query",     "rent",  "repaired", "row",     "scale",
        "sell",   "shown",   "size",   "slot",     "stage", "status",      "tag",   "text",     "time",    "total",
        "town",   "undelivered", "url", "version", "when",  "x",           "y",     "z",
    };
    EXPECT_EQ(names, want_names);
}

TEST(Catalogue, EntriesKeepTheirExactBytes) {
    struct Case {
        Str key;
        StrKind kind;
        std::string_view text;
    };
    const Case cases[] = {
        {Str{0}, StrKind::Button, "Accept"},
        {Str{78}, StrKind::ButtonCaps, "DISCORD"},
        {Str{189}, StrKind::Placeholder, "DD/MM/YYYY"},
        {Str{261}, StrKind::DialogMenuItem, "Use with"},
        {Str{276}, StrKind::Body, "No items match \xE2\x80\x9C{query}\xE2\x80\x9D."},
        {Str{451}, StrKind::Body,
         "If you shut down the program, your character might stay in the game.\n"
         "Click Log Out to make sure your character leaves the game properly.\n"
         "Click Force Exit to close the program without logging out your character."},
        {Str{465}, StrKind::Body, "Say \"{text}\""},
        {Str{509}, StrKind::Body, "{category} Pouch\nRight-click to open"},
        {Str{510}, StrKind::Body, "{category} loot\n{bag}\nRight-click to open"},
        {Str{731}, StrKind::Body, " / {next} kills"},
        {Str{732}, StrKind::Body, " kills, complete"},
        {Str{770}, StrKind::Body, " assignment for "},
        {Str{776}, StrKind::Body, "You also gain {amount} echoes. "},
        {Str{797}, StrKind::Button, "\xE2\x86\x90"},  // left arrow
        {Str{832}, StrKind::Body, "{size} sqm \xC2\xB7 {beds} \xC2\xB7 Rent {rent}"},
        {Str{921}, StrKind::Body, "Downloading {tag}\xE2\x80\xA6"},
        {Str{976}, StrKind::Body, "Always send crash reports"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(en(c.key), c.text) << c.key.value();
        EXPECT_EQ(c.key.kind(), c.kind) << c.key.value();
    }
}

TEST(Catalogue, TechnologyCaption) {
    // The word client, a dash, then what the client is built with.
    std::string_view caption = en(Str{429});
    EXPECT_EQ(caption, "Client \xE2\x80\x94 C++ \xC2\xB7 OpenGL");
    EXPECT_EQ(Str{429}.kind(), StrKind::Body);
}

TEST(Catalogue, KeysFromRunTimeAreChecked) {
    EXPECT_EQ(Str::from(0), Str{0});
    EXPECT_EQ(Str::from(976), Str{976});
    EXPECT_FALSE(Str::from(977).has_value());
    EXPECT_FALSE(Str::from(65535).has_value());
}

TEST(Text, Resolve) {
    std::string percent_inside = "Downloading {percent}";
    struct Case {
        const char* what;
        Text text;
        std::string want;
    };
    const Case cases[] = {
        {"bare key", Text::Bare{Str{0}}, "Accept"},
        {"argument fills its placeholder", Text::fmt(Str{921}, {{"tag", "1.4.0"}}), "Downloading 1.4.0\xE2\x80\xA6"},
        {"no argument keeps the placeholder", Text::fmt(Str{921}, {}), "Downloading {tag}\xE2\x80\xA6"},
        {"missing arguments stay unchanged", Text::fmt(Str{832}, {{"size", "40"}}),
         "40 sqm \xC2\xB7 {beds} \xC2\xB7 Rent {rent}"},
        {"an argument without its placeholder does nothing", Text::fmt(Str{921}, {{"name", "x"}}),
         "Downloading {tag}\xE2\x80\xA6"},
        {"the first of two same names wins", Text::fmt(Str{921}, {{"tag", "a"}, {"tag", "b"}}),
         "Downloading a\xE2\x80\xA6"},
        {"an inserted placeholder is filled by a later argument",
         Text::fmt(Str{923}, {{"status", percent_inside}, {"percent", "50"}}), "Downloading 50 50%"},
        {"a value holding its own placeholder is put in once", Text::fmt(Str{921}, {{"tag", "{tag}{tag}"}}),
         "Downloading {tag}{tag}\xE2\x80\xA6"},
        {"every argument in order", Text::fmt(Str{934}, {{"repaired", "3"}, {"total", "1,204"}}),
         "3 of 1,204 files repaired"},
        {"a value may be empty", Text::fmt(Str{941}, {{"url", ""}}), "Could not open the browser: "},
        {"raw text is shown as it stands", Text::Raw{"{tag} and {percent}%"}, "{tag} and {percent}%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text.resolve().str(), c.want) << c.what;
    }
}

TEST(Text, FmtCopiesTheValues) {
    std::string tag = "1.4.0";
    Text text = Text::fmt(Str{921}, {{"tag", tag}});
    tag.assign(64, 'x');  // far past any short-string buffer
    EXPECT_EQ(text.resolve().str(), "Downloading 1.4.0\xE2\x80\xA6");
}

TEST(Text, BareAndRawAreBorrowed) {
    Text bare = Text::Bare{Str{17}};
    auto borrowed = bare.resolve();
    EXPECT_EQ(borrowed.view().data(), en(Str{17}).data());

    Text raw = Text::Raw{std::string(100, 'r')};
    auto resolved = raw.resolve();
    EXPECT_EQ(resolved.view().data(), std::get<Text::Raw>(raw.variant()).text.data());

    // A temporary's text moves into the result, which therefore outlives it.
    auto moved = Text(Text::Raw{std::string(100, 'm')}).resolve();
    EXPECT_EQ(moved.view(), std::string(100, 'm'));
    auto* text = moved.view().data();
    EXPECT_EQ(std::move(moved).str().data(), text);  // moved out, not copied
}

}  // namespace
