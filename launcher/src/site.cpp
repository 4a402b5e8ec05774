/*
 * Screens the texts that may become links and turns the accepted ones into addresses or commands.
 * `plain_url` is the gate for addresses: `parse_cfg` runs it on the configured values, and
 * `secure_site` narrows it to https for `Links::resolve`, which picks the first site that passes.
 * The page, version, notes and bundle addresses are then joined on by `under`, which checks
 * nothing, so the site has to come through `secure_site` and a tag through `valid_tag` first.
 * Apart from the two built-in constants no state is shared.
 */
#include "site.hpp"

#include <vlk_platform/process.hpp>
#include <vlk_platform/text.hpp>

#include <algorithm>

#ifndef VORLIX_SITE_URL
#error "VORLIX_SITE_URL must be defined by the build"
#endif
#ifndef VORLIX_DISCORD_URL
#error "VORLIX_DISCORD_URL must be defined by the build"
#endif

namespace launcher::site {

// The extern declarations in the header give these two constants external linkage; a
// namespace-scope const without one would be private to this file.
const std::string_view builtin_site = VORLIX_SITE_URL;
const std::string_view builtin_discord = VORLIX_DISCORD_URL;

namespace {

using vlk_platform::trim;

// The community service's invite forms: the short link and the web page.
constexpr std::string_view short_invite_prefix = "https://discord.gg/";
constexpr std::string_view long_invite_prefix = "https://discord.com/invite/";
constexpr std::string_view app_invite_prefix = "discord://-/invite/";

// Returns a view into the caller's text, so it must not outlive it. "host//" becomes "host", and a
// text of nothing but slashes becomes empty.
std::string_view base(std::string_view site) {
    while (!site.empty() && site.back() == '/') site.remove_suffix(1);
    return site;
}

// `path` has to start with its own slash, since `base` has removed the site's: "host/" and
// "/recover" give "host/recover", not a doubled slash.
std::string under(std::string_view site, std::string_view path) {
    std::string url(base(site));
    url += path;
    return url;
}

// Plain ranges instead of std::isalnum, whose answer depends on the locale and which is undefined
// for a negative char.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for an empty text as well, so callers fix the length themselves, as `split_notes` does.
bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An address names a host: between its "//" and its path, query or fragment,
// without the user part and the port, something is left.
bool names_host(std::string_view url) {
    // Relies on "//" being present, which `plain_url` has checked by its scheme test before
    // calling.
    std::string_view rest = url.substr(url.find("//") + 2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" ends the user part, so "a@b@host" leaves "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed address holds colons of its own, so the port cut below would misread it. "[]"
    // and "[]:80" name nothing and are refused: the closing bracket is at index 1.
    if (authority.starts_with('[')) return authority.size() > 2 && authority.find(']') > 1;
    // Cutting at the first colon drops the port: ":80" leaves nothing and is refused.
    return !authority.substr(0, authority.find(':')).empty();
}

}  // namespace

std::optional<std::string> Links::sign_up() const {
    if (!site) return std::nullopt;
    return under(*site, "/sign_up");
}

std::optional<std::string> Links::recover() const {
    if (!site) return std::nullopt;
    return under(*site, "/recover");
}

// A configured site that is plain http does not pass `secure_site`, so the built-in one is tried
// next and the update line last. The invite differs: a configured one is taken as it is, http
// included, and just the built-in one is checked here.
Links Links::resolve(const Links& configured, std::string_view builtin_site_address, std::string_view builtin_invite,
                     std::optional<std::string_view> update_line) {
    Links links;
    if (configured.site) links.site = secure_site(*configured.site);
    if (!links.site) links.site = secure_site(builtin_site_address);
    if (!links.site && update_line) links.site = secure_site(*update_line);
    links.discord = configured.discord ? configured.discord : plain_url(builtin_invite);
    return links;
}

Links parse_cfg(std::string_view text) {
    Links links;
    for (std::string_view line : vlk_platform::split_lines(text)) {
        line = trim(line);
        if (line.starts_with('#')) continue;
        // The first "=" splits the line, so a value may contain more of them: "site=x?a=b" has the
        // value "x?a=b". Lines without one are skipped.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        if (key == "site") {
            links.site = plain_url(value);
        } else if (key == "discord") {
            links.discord = plain_url(value);
        }
    }
    return links;
}

std::string version_url(std::string_view site) { return under(site, "/downloads/latest.txt"); }

std::string notes_url(std::string_view site) { return under(site, "/downloads/notes.txt"); }

std::string bundle_url(std::string_view site, std::string_view tag) {
    std::string file(tag);
    // `valid_tag` lets "/" through, but the bundle is a single file name: "rel/1.2" becomes
    // "rel-1.2". The tags "a/b" and "a-b" therefore share one address.
    std::replace(file.begin(), file.end(), '/', '-');
    return under(site, "/downloads/vorlix-" + file + "-" + std::string(bundle_os) + "-x64.zip");
}

bool valid_tag(std::string_view tag) {
    if (tag.empty() || tag.size() > 64) return false;
    const bool allowed = std::all_of(tag.begin(), tag.end(), [](char c) {
        return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_';
    });
    // The allowed characters can still form a path that climbs or has empty parts, so "a/../b",
    // "/a", "a/" and "a//b" are refused here. front() and back() need the empty check above.
    return allowed && tag.find("..") == std::string_view::npos && tag.front() != '/' && tag.back() != '/' &&
           tag.find("//") == std::string_view::npos;
}

// A blank latest tag asks for nothing, while a blank installed tag makes any other latest tag
// count as newer.
bool is_newer(std::string_view installed, std::string_view latest) {
    const std::string_view l = trim(latest);
    return !l.empty() && l != trim(installed);
}

Notes split_notes(std::string_view text) {
    const auto lines = vlk_platform::split_lines(text);
    const std::string_view first = lines.empty() ? std::string_view() : trim(lines.front());
    // The length test comes first because the indexes after it need ten characters. Just the shape
    // is checked: "0000-99-99" passes, and so does a line with more text behind the date, which is
    // then kept whole as the date.
    const bool dated = first.size() >= 10 && digits(first.substr(0, 4)) && first[4] == '-' &&
                       digits(first.substr(5, 2)) && first[7] == '-' && digits(first.substr(8, 2));
    if (!dated) return Notes{std::nullopt, std::string(trim(text))};
    std::string body;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A newline goes before each line but the first, so the joined body gets none at its end;
        // the trim below then drops blank lines between the date and the text.
        if (i > 1) body += '\n';
        body += lines[i];
    }
    return Notes{std::string(first), std::string(trim(body))};
}

std::optional<std::string> plain_url(std::string_view text) {
    const std::string_view url = trim(text);
    if (!url.starts_with("https://") && !url.starts_with("http://")) return std::nullopt;
    constexpr std::string_view refused = "\"%&'<>^|";
    for (char c : url) {
        // Covers bytes above 0x7F on either kind of char: where it is signed they are negative and
        // fall below 0x21, where unsigned they exceed 0x7E. Refusing "%" also turns away
        // percent-encoded addresses.
        if (c < 0x21 || c > 0x7E || refused.find(c) != std::string_view::npos) return std::nullopt;
    }
    if (!names_host(url)) return std::nullopt;
    return std::string(url);
}

std::optional<std::string> secure_site(std::string_view text) {
    auto url = plain_url(text);
    if (!url || !url->starts_with("https://")) return std::nullopt;
    return url;
}

std::optional<std::string> discord_app_url(std::string_view invite) {
    std::string_view code = trim(invite);
    if (code.starts_with(short_invite_prefix)) {
        code.remove_prefix(short_invite_prefix.size());
    } else if (code.starts_with(long_invite_prefix)) {
        code.remove_prefix(long_invite_prefix.size());
    } else {
        return std::nullopt;
    }
    while (!code.empty() && code.back() == '/') code.remove_suffix(1);
    // Needed before the character test, because std::all_of is true for an empty range and a bare
    // prefix would pass.
    if (code.empty()) return std::nullopt;
    // The rest must be one bare code: "abc/def" and "abc?x=1" are refused, so no extra path or
    // query reaches the app's link.
    if (!std::all_of(code.begin(), code.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; })) {
        return std::nullopt;
    }
    return std::string(app_invite_prefix) + std::string(code);
}

bool discord_app_installed() {
    // The current user's own classes are asked first, then the merged view that also covers
    // machine-wide registrations.
    for (const char* key : {"HKCU\\Software\\Classes\\discord", "HKCR\\discord"}) {
        vlk_platform::Command reg;
        reg.program = vlk_platform::system_tool("reg");
        reg.args = {"query", key};
        reg.out = vlk_platform::Output::Discard;
        reg.err = vlk_platform::Output::Discard;
        // A console program: without this a console window would flash up.
        reg.no_window = true;
        const auto done = vlk_platform::run_wait(reg);
        // "reg query" exits with 0 when the key exists. A tool that could not be run counts as a
        // miss, so the next key is still tried and the final answer is false.
        if (done.ok() && done->code == 0) return true;
    }
    return false;
}

// Builds the command without starting it; the `opener` argument lets either form be made on any
// system.
vlk_platform::Command url_opener(std::string_view url, Opener opener) {
    vlk_platform::Command open;
    if (opener == Opener::Windows) {
        open.program = vlk_platform::system_tool("rundll32");
        open.args = {"url.dll,FileProtocolHandler", std::string(url)};
    } else {
        open.program = "xdg-open";
        open.args = {std::string(url)};
    }
    return open;
}

bool open_in_browser(std::string_view url) { return vlk_platform::start_detached(url_opener(url)).ok(); }

}  // namespace launcher::site
