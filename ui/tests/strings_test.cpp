/*
 * Checks the text catalogue as a whole, then single entries byte for byte, then how a text with
 * arguments turns into a string. The summary walks the keys from 0 upwards and compares totals, so
 * adding, removing or rewording an entry may mean new numbers there as well as in the tables of
 * exact texts. The tests of Text build one from a key, from a key with arguments or from raw text,
 * call resolve() and look at the result. The last two also compare addresses or change the source
 * string, to tell a borrowed text from a copied or moved one.
 */
#include "vlk_ui/strings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlk_platform/utf8.hpp"

namespace {

using vlk_ui::en;
using vlk_ui::Str;
using vlk_ui::StrKind;
using vlk_ui::Text;

// Counts up until from() refuses a number, so it finds the whole catalogue only while the keys run
// from 0 without a gap. The counter has 16 bits and would wrap round if from() accepted every
// value.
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
    // The next search starts just after this brace, not after the name, so in "{{tag}" the first
    // brace yields nothing and the second still yields "tag".
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        size_t end = open + 1;
        // The cast matters because the texts hold UTF-8 bytes above 127, and isalnum() is
        // undefined for a negative char other than EOF.
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
            ++end;
        }
        // An empty name, a name broken by another character, or a brace never closed is plain
        // text: "{}" and "{a b}" add nothing.
        if (end > open + 1 && end < text.size() && text[end] == '}') {
            names.emplace_back(text.substr(open + 1, end - open - 1));
        }
    }
    return names;
}

TEST(Catalogue, Summary) {
    const auto keys = all_keys();
    // Fatal on a mismatch, because back() on the next line needs a list that is not empty.
    // Together the two lines show that the keys are 0 to 977.
    ASSERT_EQ(keys.size(), 978u);
    EXPECT_EQ(keys.back().value(), 977);

    std::map<StrKind, int> per_kind;
    // Views compare by content, so keys with the same text fall together here: 978 keys give 878
    // texts.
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
        // Counts texts, not placeholders: "{size} sqm \xC2\xB7 {beds} \xC2\xB7 Rent {rent}" adds
        // one here but three names to the set.
        if (!used.empty()) ++with_placeholder;
        names.insert(used.begin(), used.end());
    }
    // The counts add up to the 978 keys, so moving an entry to another kind changes two of them. A
    // kind without entries would be absent from the counted map, not present with 0.
    const std::map<StrKind, int> want_kinds{
        {StrKind::Button, 116},   {StrKind::ButtonCaps, 16}, {StrKind::MenuItem, 76},
        {StrKind::DialogMenuItem, 12}, {StrKind::Title, 65},   {StrKind::Hint, 86},
        {StrKind::Placeholder, 12},    {StrKind::Body, 595},
    };
    EXPECT_EQ(per_kind, want_kinds);
    EXPECT_EQ(distinct.size(), 878u);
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
    // Non-ASCII characters are mostly spelled as UTF-8 bytes, so a change of quote, dash or arrow
    // to a lookalike fails. Spaces at either end belong to the text: " assignment for " is a piece
    // that is joined to others.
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
        {Str{977}, StrKind::Body, "Finishing or undoing an interrupted update…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(en(c.key), c.text) << c.key.value();
        EXPECT_EQ(c.key.kind(), c.kind) << c.key.value();
    }
}

// A name that points at a neighbouring key would put the wrong text on screen.
TEST(Catalogue, NamedKeysSayTheirTexts) {
    namespace keys = vlk_ui::keys;
    // Names are tied to texts, not to numbers, so the catalogue can be renumbered without touching
    // this table as long as the names move along.
    const std::pair<Str, std::string_view> cases[] = {
        {keys::update_button, "UPDATE"},
        {keys::play_button, "PLAY"},
        {keys::checking_button, "CHECKING\xE2\x80\xA6"},
        {keys::updating_button, "UPDATING\xE2\x80\xA6"},
        {keys::check_for_updates_button, "CHECK FOR UPDATES"},
        {keys::verify_files_button, "VERIFY FILES"},
        {keys::whats_new_button, "WHAT'S NEW"},
        {keys::reset_password_button, "RESET PASSWORD"},
        {keys::create_account_button, "CREATE ACCOUNT"},
        {keys::discord_button, "DISCORD"},
        {keys::whats_new_title, "What's New"},
        {keys::vorlix, "VORLIX"},
        {keys::installed_version, "Installed version: {version}"},
        {keys::latest_version, "Latest version: {version}"},
        {keys::not_installed, "not installed"},
        {keys::released_on, "Released {date}"},
        {keys::launcher_version, "Launcher v{version}"},
        {keys::close_when_game_starts, "Close the launcher when the game starts"},
        {keys::update_server_not_configured, "Update server not configured"},
        {keys::checking_for_updates, "Checking for updates\xE2\x80\xA6"},
        {keys::downloading, "Downloading {tag}\xE2\x80\xA6"},
        {keys::installing, "Installing\xE2\x80\xA6"},
        {keys::status_with_percent, "{status} {percent}%"},
        {keys::check_before_verifying, "Check for updates before verifying the files"},
        {keys::update_before_verifying, "Update the game before verifying the files"},
        {keys::game_started, "Game started"},
        {keys::game_up_to_date, "Game up to date and ready!"},
        {keys::no_answer_play_installed, "No answer from the server; you can play the installed version ({error})"},
        {keys::no_answer, "No answer from the server ({error})"},
        {keys::update_failed, "Update failed ({error})"},
        {keys::close_game_before_updating, "close the game before updating"},
        {keys::could_not_start, "Could not start {file}: {error}"},
        {keys::nothing_to_repair, "Files checked ({total}), nothing to repair"},
        {keys::files_repaired, "{repaired} of {total} files repaired"},
        {keys::verify_failed, "Verify failed ({error})"},
        {keys::downloading_to_verify, "Downloading to verify the files\xE2\x80\xA6"},
        {keys::verifying_files, "Verifying files\xE2\x80\xA6"},
        {keys::opening_discord, "Opening Discord\xE2\x80\xA6"},
        {keys::opening_account_creation, "Opening account creation\xE2\x80\xA6"},
        {keys::opening_password_reset, "Opening password reset\xE2\x80\xA6"},
        {keys::could_not_open_browser, "Could not open the browser: {url}"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(en(key), text) << key.value();
}

TEST(Catalogue, TechnologyCaption) {
    // The word client, a dash, then what the client is built with.
    std::string_view caption = en(Str{429});
    EXPECT_EQ(caption, "Client \xE2\x80\x94 C++ \xC2\xB7 OpenGL");
    EXPECT_EQ(Str{429}.kind(), StrKind::Body);
}

TEST(Catalogue, KeysFromRunTimeAreChecked) {
    // The four numbers are both ends of the valid range, the first one past it and the largest
    // 16-bit value. The refusal at 978 is also what ends the loop in all_keys().
    EXPECT_EQ(Str::from(0), Str{0});
    EXPECT_EQ(Str::from(977), Str{977});
    EXPECT_FALSE(Str::from(978).has_value());
    EXPECT_FALSE(Str::from(65535).has_value());
}

TEST(Text, Resolve) {
    std::string percent_inside = "Downloading {percent}";
    struct Case {
        const char* what;
        Text text;
        std::string want;
    };
    // Arguments are applied one after another, each to the text that the earlier ones left. With
    // key 923, "{status} {percent}%" first becomes "Downloading {percent} {percent}%", and the
    // later percent then fills both places. The text an argument inserts is not searched again for
    // that same argument, so "{tag}{tag}" put in for tag stays as it is and cannot loop. Of two
    // arguments with the same name, the second finds no placeholder left.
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
    // A Text that had kept only a view of tag would now see overwritten or freed bytes instead of
    // the version.
    tag.assign(64, 'x');  // far past any short-string buffer
    EXPECT_EQ(text.resolve().str(), "Downloading 1.4.0\xE2\x80\xA6");
}

TEST(Text, BareAndRawAreBorrowed) {
    Text bare = Text::Bare{Str{17}};
    auto borrowed = bare.resolve();
    // Compares addresses, not characters: equal text at another address would mean that resolving
    // a bare key had made a copy.
    EXPECT_EQ(borrowed.view().data(), en(Str{17}).data());

    // At 100 characters the string lies on the heap. The view taken from it below is good only
    // while raw lives and stays unchanged.
    Text raw = Text::Raw{std::string(100, 'r')};
    auto resolved = raw.resolve();
    EXPECT_EQ(resolved.view().data(), std::get<Text::Raw>(raw.variant()).text.data());

    // A temporary's text moves into the result, which therefore outlives it.
    auto moved = Text(Text::Raw{std::string(100, 'm')}).resolve();
    EXPECT_EQ(moved.view(), std::string(100, 'm'));
    // The address is taken before the move, since the result gives up its string on the next line.
    // The length matters here too: a short string kept inside the object would change its address
    // even when moved.
    auto* text = moved.view().data();
    EXPECT_EQ(std::move(moved).str().data(), text);  // moved out, not copied
}

}  // namespace
