/*
 * Works out which folder holds the game and reads the small text files that describe it. The
 * choice falls through from an environment override to the executable's own folder, then to the
 * per-user data folder, and ends in a path that needs no lookup, so a folder always comes back.
 * Reading is equally forgiving: an unreadable or non-UTF-8 file counts as absent.
 */
#include "paths.hpp"

#include <vlk_platform/env.hpp>
#include <vlk_platform/files.hpp>
#include <vlk_platform/process.hpp>
#include <vlk_platform/text.hpp>
#include <vlk_platform/utf8.hpp>

#include "working_names.hpp"

namespace launcher::paths {
namespace fs = std::filesystem;

fs::path exe_dir() {
    auto exe = vlk_platform::current_exe();
    if (!exe.ok() || !exe->has_parent_path()) return ".";
    return exe->parent_path();
}

fs::path install_dir() { return install_dir_for(exe_dir()); }

fs::path install_dir_for(const fs::path& exe_folder) {
    // The override wins without a check that the folder exists or holds a game.
    if (auto chosen = vlk_platform::env_set("VORLIX_INSTALL_DIR")) return vlk_platform::path_from_utf8(*chosen);
    // Either file is enough, so a folder that lost its game executable but kept version.txt is
    // still taken as the installation and can be repaired in place.
    if (vlk_platform::exists(in_folder(exe_folder, names::game)) ||
        vlk_platform::exists(in_folder(exe_folder, names::version))) {
        return exe_folder;
    }
    const auto local = vlk_platform::env_var("LOCALAPPDATA");
    if (auto data = data_dir_from(local ? std::optional<std::string_view>(*local) : std::nullopt)) return *data;
    return exe_folder / "Vorlix";
}

std::optional<fs::path> data_dir_from(std::optional<std::string_view> local_app_data) {
    if (!local_app_data || !vlk_platform::is_utf8(*local_app_data)) return std::nullopt;
    const std::string_view base = vlk_platform::trim(*local_app_data);
    if (base.empty()) return std::nullopt;
    return vlk_platform::path_from_utf8(base) / "Vorlix";
}

std::optional<std::string> read_text(const fs::path& file) {
    auto bytes = vlk_platform::read_file(file);
    if (!bytes.ok() || !vlk_platform::is_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

// A missing file, an unreadable one and a blank one all give the same empty string.
std::string read_installed_version(const fs::path& folder) {
    const auto text = read_text(in_folder(folder, names::version));
    return text ? std::string(vlk_platform::trim(*text)) : std::string();
}

site::Links load_links(const fs::path& exe_folder, const fs::path& install_folder) {
    const auto cfg = read_text(exe_folder / "launcher.cfg");
    const site::Links configured = cfg ? site::parse_cfg(*cfg) : site::Links{};
    const auto update = read_text(install_folder / "assets" / "update.cfg");
    std::optional<std::string_view> update_line;
    if (update) {
        const auto lines = vlk_platform::split_lines(*update);
        // Only the first line counts; without one, `resolve` gets no update line.
        if (!lines.empty()) update_line = lines.front();
    }
    return site::Links::resolve(configured, site::builtin_site, site::builtin_discord, update_line);
}

}  // namespace launcher::paths
