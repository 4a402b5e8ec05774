// The small files the launcher reads from its own folders: launcher.cfg,
// assets/update.cfg, launcher-settings.txt and version.txt, read from real files
// as the launcher reads them. Nothing crashes, a site is always an https address
// of plain characters, and a settings file means what its last line says.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "check.hpp"
#include "paths.hpp"
#include "settings.hpp"
#include "site.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"

using fuzz::check;
namespace fs = std::filesystem;
namespace site = launcher::site;

namespace {

// A scratch folder for one input, memory-backed when the system has such a
// folder: every input writes four files. libFuzzer ends the process without
// running exit handlers, so each input removes its own.
class Scratch {
public:
    Scratch() {
        std::string pattern = "/dev/shm/vorlix-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            pattern = (fs::temp_directory_path() / "vorlix-fuzz-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) fuzz::fail("cannot make a scratch folder");
        }
        dir_ = pattern;
        fs::create_directories(dir_ / "assets");
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
};

void write(const fs::path& file, std::string_view bytes) {
    check(vlk_platform::write_file(file, bytes).ok(), "cannot write a scratch file");
}

// What may stand in an address the launcher hands to a command line or a request.
bool plain(std::string_view url) {
    for (char c : url) {
        if (c < 0x21 || c > 0x7E || std::string_view("\"%&'<>^|").find(c) != std::string_view::npos) return false;
    }
    return true;
}

void check_links(const site::Links& links) {
    if (links.site) check(links.site->starts_with("https://") && plain(*links.site), "a site that is not plain https");
    if (links.discord) {
        check((links.discord->starts_with("https://") || links.discord->starts_with("http://")) && plain(*links.discord),
              "an invite link that is not a plain address");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool text = vlk_platform::is_utf8(input);
    const Scratch scratch;
    const fs::path& dir = scratch.path();
    write(dir / "launcher.cfg", input);
    write(dir / "assets" / "update.cfg", input);
    write(dir / "launcher-settings.txt", input);
    write(dir / "version.txt", input);

    // launcher.cfg and the update.cfg fallback, which only a build without a valid
    // built-in address reads.
    const auto links = launcher::paths::load_links(dir, dir);
    check_links(links);
    const auto configured = text ? site::parse_cfg(input) : site::Links{};
    const auto lines = vlk_platform::split_lines(input);
    const auto first = text && !lines.empty() ? std::optional<std::string_view>(lines.front()) : std::nullopt;
    check_links(site::Links::resolve(configured, "", "", first));
    if (configured.site) check(site::plain_url(*configured.site) == configured.site, "plain_url is not stable");

    // launcher-settings.txt: the file's text decides, else the default; a saved
    // setting reads back.
    const auto settings = launcher::Settings::load(dir);
    check(settings.close_on_play == (text ? launcher::Settings::parse(input).close_on_play : true),
          "the settings file read differs from its text");
    launcher::Settings flipped{!settings.close_on_play};
    flipped.save(dir);
    check(launcher::Settings::load(dir).close_on_play == flipped.close_on_play, "a saved setting reads back otherwise");

    // version.txt: the trimmed text, or nothing.
    const auto version = launcher::paths::read_installed_version(dir);
    check(version == (text ? std::string(vlk_platform::trim(input)) : std::string()), "version.txt read otherwise");
    return 0;
}
