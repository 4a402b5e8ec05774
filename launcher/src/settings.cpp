/*
 * Loads and saves the launcher's settings as key=value text; parsing starts from the defaults, so
 * a missing file or an unknown key changes nothing.
 */
#include "settings.hpp"

#include <vlk_platform/files.hpp>
#include <vlk_platform/text.hpp>

#include "paths.hpp"

namespace launcher {

namespace {
constexpr const char* settings_file = "launcher-settings.txt";
}

Settings Settings::load(const std::filesystem::path& folder) {
    const auto text = paths::read_text(folder / settings_file);
    return text ? parse(*text) : Settings{};
}

Settings Settings::parse(std::string_view text) {
    Settings settings;
    for (std::string_view line : vlk_platform::split_lines(text)) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (vlk_platform::trim(line.substr(0, eq)) != "close_on_play") continue;
        const std::string_view value = vlk_platform::trim(line.substr(eq + 1));
        // Anything but these three exact, lower-case spellings turns the option on: "close_on_play
        // = no" gives false, while "close_on_play=False" and an empty value give true.
        settings.close_on_play = !(value == "0" || value == "no" || value == "false");
    }
    return settings;
}

void Settings::save(const std::filesystem::path& folder) const {
    // Without the folder the write is not tried, and the caller is not told.
    if (!vlk_platform::create_dirs(folder).ok()) return;
    (void)vlk_platform::write_file(folder / settings_file,
                                   close_on_play ? "close_on_play=true\n" : "close_on_play=false\n");
}

}  // namespace launcher
