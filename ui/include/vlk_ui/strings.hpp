#pragma once
// The English string catalogue and the displayable text built on it.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vlk_ui {

// The role of a catalogue entry's text in the UI.
enum class StrKind : std::uint8_t {
    Button = 0,          // button labels in title case, the arrow buttons included
    ButtonCaps = 1,      // the large buttons' labels in capitals
    MenuItem = 2,        // context menus, drop-down and filter lists
    DialogMenuItem = 3,  // menu entries that continue in a dialog or a targeting mode
    Title = 4,           // window and dialog titles
    Hint = 5,            // tooltips
    Placeholder = 6,     // texts of empty input fields
    Body = 7,            // everything else
};

// A catalogue key. It holds only keys that exist: a key written in the program is
// checked when it compiles (Str{921}), one that arrives at run time goes through from().
class Str {
public:
    static constexpr std::uint16_t count = 978;

    // A key written in the program. The check sits in this helper rather than in a
    // consteval Str constructor because clang 14 crashes on two such temporaries in
    // one function.
    class Literal {
    public:
        consteval Literal(int key) : key_(static_cast<std::uint16_t>(key)) {
            if (key < 0 || key >= count) throw "no such catalogue key";
        }

    private:
        friend class Str;
        std::uint16_t key_;
    };

    explicit constexpr Str(Literal key) noexcept : key_(key.key_) {}
    static constexpr std::optional<Str> from(std::uint16_t key) noexcept {
        if (key >= count) return std::nullopt;
        return Str(Unchecked{}, key);
    }

    constexpr std::uint16_t value() const noexcept { return key_; }
    StrKind kind() const noexcept;

    friend constexpr bool operator==(Str, Str) = default;

private:
    struct Unchecked {};
    constexpr Str(Unchecked, std::uint16_t key) noexcept : key_(key) {}

    std::uint16_t key_;
};

// Names for catalogue keys, each saying its entry's text, so that a reader of the
// code need not open the catalogue. Each is a key written in the program like
// Str{921}: a name for a key past the catalogue's end does not compile.
// The launcher's texts:
namespace keys {
inline constexpr Str update_button{68};             // "UPDATE"
inline constexpr Str play_button{70};               // "PLAY"
inline constexpr Str checking_button{71};           // "CHECKING…"
inline constexpr Str updating_button{72};           // "UPDATING…"
inline constexpr Str check_for_updates_button{73};  // "CHECK FOR UPDATES"
inline constexpr Str verify_files_button{74};       // "VERIFY FILES"
inline constexpr Str whats_new_button{75};          // "WHAT'S NEW"
inline constexpr Str reset_password_button{76};     // "RESET PASSWORD"
inline constexpr Str create_account_button{77};     // "CREATE ACCOUNT"
inline constexpr Str discord_button{78};            // "DISCORD"
inline constexpr Str whats_new_title{79};           // "What's New"
inline constexpr Str vorlix{417};                   // "VORLIX"
inline constexpr Str installed_version{913};        // "Installed version: {version}"
inline constexpr Str latest_version{914};           // "Latest version: {version}"
inline constexpr Str not_installed{915};            // "not installed"
inline constexpr Str released_on{916};              // "Released {date}"
inline constexpr Str launcher_version{917};         // "Launcher v{version}"
inline constexpr Str close_when_game_starts{918};   // "Close the launcher when the game starts"
inline constexpr Str update_server_not_configured{919};  // "Update server not configured"
inline constexpr Str checking_for_updates{920};     // "Checking for updates…"
inline constexpr Str downloading{921};              // "Downloading {tag}…"
inline constexpr Str installing{922};               // "Installing…"
inline constexpr Str status_with_percent{923};      // "{status} {percent}%"
inline constexpr Str check_before_verifying{924};   // "Check for updates before verifying the files"
inline constexpr Str update_before_verifying{925};  // "Update the game before verifying the files"
inline constexpr Str game_started{926};             // "Game started"
inline constexpr Str game_up_to_date{927};          // "Game up to date and ready!"
// "No answer from the server; you can play the installed version ({error})"
inline constexpr Str no_answer_play_installed{928};
inline constexpr Str no_answer{929};                   // "No answer from the server ({error})"
inline constexpr Str update_failed{930};               // "Update failed ({error})"
inline constexpr Str close_game_before_updating{931};  // "close the game before updating"
inline constexpr Str could_not_start{932};             // "Could not start {file}: {error}"
inline constexpr Str nothing_to_repair{933};           // "Files checked ({total}), nothing to repair"
inline constexpr Str files_repaired{934};              // "{repaired} of {total} files repaired"
inline constexpr Str verify_failed{935};               // "Verify failed ({error})"
inline constexpr Str downloading_to_verify{936};       // "Downloading to verify the files…"
inline constexpr Str verifying_files{937};             // "Verifying files…"
inline constexpr Str opening_discord{938};             // "Opening Discord…"
inline constexpr Str opening_account_creation{939};    // "Opening account creation…"
inline constexpr Str opening_password_reset{940};      // "Opening password reset…"
inline constexpr Str could_not_open_browser{941};      // "Could not open the browser: {url}"
// "Finishing or undoing an interrupted update…"
inline constexpr Str finishing_interrupted_update{977};
}  // namespace keys

// The entry's English text; it lives as long as the program.
std::string_view en(Str key) noexcept;

// A text fixed in the program, such as a placeholder's name or a widget path's static
// segment. Only a constant text converts into one, so it can be kept without being owned
// and never dangles.
class StaticText {
public:
    consteval StaticText(const char* text) : text_(text) {}
    constexpr std::string_view view() const noexcept { return text_; }

private:
    std::string_view text_;
};

// What Text::resolve gives: the catalogue's or a Raw text borrowed, a filled-in text owned.
// Only a named Resolved gives a view: a temporary's owned text ends with its statement,
// so `std::string_view s = text.resolve();` does not compile; take `str()` instead.
class Resolved {
public:
    explicit Resolved(std::string_view borrowed) : v_(borrowed) {}
    explicit Resolved(std::string owned) : v_(std::move(owned)) {}

    std::string_view view() const& noexcept {
        if (auto* s = std::get_if<std::string>(&v_)) return *s;
        return std::get<std::string_view>(v_);
    }
    std::string_view view() const&& = delete;
    operator std::string_view() const& noexcept { return view(); }
    operator std::string_view() const&& = delete;

    // The text as a string of its own; a temporary's owned text is moved out.
    std::string str() const& { return std::string(view()); }
    std::string str() && {
        if (auto* s = std::get_if<std::string>(&v_)) return std::move(*s);
        return std::string(std::get<std::string_view>(v_));
    }

private:
    std::variant<std::string_view, std::string> v_;
};

// A displayable text: a catalogue key, a key with named arguments, or a finished string.
class Text {
public:
    struct Bare {
        Str key;
    };
    struct Argument {
        StaticText name;
        std::string value;
    };
    struct Fmt {
        Str key;
        std::vector<Argument> args;
    };
    // Shown as it stands: no lookup, no replacement.
    struct Raw {
        std::string text;
    };
    // An argument as handed to fmt(): the value is copied.
    struct Arg {
        StaticText name;
        std::string_view value;
    };

    Text(Bare bare) : v_(std::move(bare)) {}
    Text(Fmt fmt) : v_(std::move(fmt)) {}
    Text(Raw raw) : v_(std::move(raw)) {}

    // Text::fmt(Str{921}, {{"tag", tag}}): the names kept, the values copied, in order.
    static Text fmt(Str key, std::initializer_list<Arg> args);

    // The string to show. Each argument in turn replaces every "{name}" in the text so
    // far: a placeholder without an argument stays as it is, and a value inserted by an
    // earlier argument is not protected from a later one.
    Resolved resolve() const&;
    // A temporary's Raw text is moved out rather than borrowed.
    Resolved resolve() &&;

    const std::variant<Bare, Fmt, Raw>& variant() const noexcept { return v_; }

private:
    std::variant<Bare, Fmt, Raw> v_;
};

}  // namespace vlk_ui
