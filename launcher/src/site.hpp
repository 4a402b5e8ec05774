#pragma once
// The site and community links, every URL the launcher builds from them, the
// checks applied to texts that come from the site, and the two ways of opening a
// link. Nothing here logs or fails: a failure becomes a default, an absent value
// or false.

#include <optional>
#include <string>
#include <string_view>

#include <vlk_platform/process.hpp>

namespace launcher::site {

// Built in at configuration time (VORLIX_SITE_URL, VORLIX_DISCORD_URL).
extern const std::string_view builtin_site;
extern const std::string_view builtin_discord;

// The operating-system word of this launcher's release bundles and manifests.
inline constexpr std::string_view bundle_os = "windows";

struct Links {
    std::optional<std::string> site;     // always begins "https://" when present
    std::optional<std::string> discord;  // the community invite link

    // The site's account creation and password recovery pages; absent without a site.
    std::optional<std::string> sign_up() const;
    std::optional<std::string> recover() const;

    // Picks the links from what "launcher.cfg" configured (each already through
    // `plain_url`), the built-in values and the first line of "assets/update.cfg".
    static Links resolve(const Links& configured, std::string_view builtin_site_address,
                         std::string_view builtin_invite, std::optional<std::string_view> update_line);
};

// The links that the lines of a "launcher.cfg" configure: "site" and "discord"
// through `plain_url`, the last line of a key winning even when it is refused.
Links parse_cfg(std::string_view text);

std::string version_url(std::string_view site);
std::string notes_url(std::string_view site);
// The release bundle of a tag: ".../downloads/vorlix-{tag, "/" as "-"}-windows-x64.zip".
std::string bundle_url(std::string_view site, std::string_view tag);

// Whether a text (already trimmed) may be used as a release tag.
bool valid_tag(std::string_view tag);

// Whether the latest tag asks for an install: not empty once trimmed, and not the
// installed one. Tags have no order: any different tag counts.
bool is_newer(std::string_view installed, std::string_view latest);

struct Notes {
    std::optional<std::string> date;  // the first line, when it looks like a date
    std::string body;
};
Notes split_notes(std::string_view text);

// The trimmed text when it is an http(s) URL of plain printable ASCII with none of
// the characters a command line or a shell could take for its own.
std::optional<std::string> plain_url(std::string_view text);
// `plain_url`, kept only when it begins "https://".
std::optional<std::string> secure_site(std::string_view text);

// The community desktop app's own link for an invite web link, or absent.
std::optional<std::string> discord_app_url(std::string_view invite);
// Whether the community desktop app's link protocol is registered.
bool discord_app_installed();

// How the user's default handler is started for an address: on Windows
// rundll32's "url.dll,FileProtocolHandler", elsewhere the desktop's opener.
enum class Opener { Windows, Desktop };
#ifdef _WIN32
inline constexpr Opener this_opener = Opener::Windows;
#else
inline constexpr Opener this_opener = Opener::Desktop;
#endif
// The command that opens the URL, which it holds as one argument.
vlk_platform::Command url_opener(std::string_view url, Opener opener = this_opener);

// Hands the URL to the system's URL handler; true when the handler was started.
bool open_in_browser(std::string_view url);

}  // namespace launcher::site
