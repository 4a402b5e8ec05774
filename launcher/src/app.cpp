#include "app.hpp"

#include <stb_image.h>

#include <cstddef>
#include <cstdio>
#include <system_error>
#include <type_traits>

#include "layout.hpp"
#include "paths.hpp"
#include "settings.hpp"
#include "theme.hpp"

namespace launcher::embedded {
extern const unsigned char background_png[];
extern const std::size_t background_png_size;
}  // namespace launcher::embedded

namespace launcher {

using vlk_ui::Str;
using vlk_ui::Text;

namespace {

std::string text(Str key) { return std::string(vlk_ui::en(key)); }
std::string text(Str key, std::initializer_list<Text::Arg> args) {
    return Text::fmt(key, args).resolve().str();
}

bool present(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !ec;
}

std::optional<Background> load_background(const Effects& effects) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(embedded::background_png, static_cast<int>(embedded::background_png_size),
                                            &w, &h, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    std::optional<ImTextureID> texture;
    if (effects.upload_texture) texture = effects.upload_texture(pixels, w, h);
    stbi_image_free(pixels);
    if (!texture) return std::nullopt;
    return Background{*texture, static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace

std::string launcher_version_label() { return text(Str{917}, {{"version", "0.17.5"}}); }

LauncherApp LauncherApp::make(ImGuiContext& context) {
    return make(context, real_effects(), {paths::exe_dir(), paths::install_dir()});
}

LauncherApp LauncherApp::make(ImGuiContext& context, Effects effects, Places places) {
    theme::apply(context);
    LauncherApp app(Channel::make());
    app.effects = std::move(effects);
    app.exe_dir = std::move(places.exe_dir);
    app.install_dir = std::move(places.install_dir);
    app.links = paths::load_links(app.exe_dir, app.install_dir);
    app.installed = paths::read_installed_version(app.install_dir);
    app.game_present = app.game_exe_exists();
    app.close_on_play = Settings::load(app.install_dir).close_on_play;
    app.background = load_background(app.effects);
    clean_old_launchers({app.install_dir, app.exe_dir});
    app.start_check();
    app.start_set_up();
    return app;
}

bool LauncherApp::game_exe_exists() const { return present(install_dir / "vorlix.exe"); }

void LauncherApp::say(std::string t, Tone tone) {
    status = std::move(t);
    status_error = tone == Tone::Bad;
    status_ok = tone == Tone::Good;
}

Phase LauncherApp::phase_after_check(std::string_view tag) const {
    return !game_present || site::is_newer(installed, tag) ? Phase::Outdated : Phase::Ready;
}

Phase LauncherApp::phase_after_failed_install() const { return game_present ? Phase::Offline : Phase::Outdated; }

void LauncherApp::start_check() {
    if (!links.site) {
        phase = Phase::Offline;
        say(text(Str{919}), Tone::Bad);
        return;
    }
    phase = Phase::Checking;
    say(text(Str{920}), Tone::Plain);
    effects.spawn([check = effects.check, site = *links.site, tx = tx]() mutable { check(std::move(site), tx); });
}

void LauncherApp::start_install() {
    if (!links.site || !latest) return;
    phase = Phase::Working;
    progress.reset();
    say(text(Str{921}, {{"tag", *latest}}), Tone::Plain);
    effects.spawn([install = effects.install, dir = install_dir, site = *links.site, tag = *latest, tx = tx]() mutable {
        install(std::move(dir), std::move(site), std::move(tag), tx);
    });
}

void LauncherApp::start_verify() {
    if (!links.site || !latest) {
        say(text(Str{924}), Tone::Bad);
        return;
    }
    if (!game_present || site::is_newer(installed, *latest)) {
        say(text(Str{925}), Tone::Bad);
        return;
    }
    phase = Phase::Working;
    progress.reset();
    effects.spawn([verify = effects.verify, dir = install_dir, site = *links.site, tag = *latest,
                   tx = tx]() mutable { verify(std::move(dir), std::move(site), std::move(tag), tx); });
}

void LauncherApp::start_set_up() {
    if (!game_present && !game_exe_exists()) return;
    // The set-up and the install's launcher update serialise their writes of
    // "launcher.exe" themselves; nothing else here is shared.
    effects.spawn([set_up = effects.set_up, dir = install_dir] { set_up(dir); });
}

void LauncherApp::drain() {
    for (Msg& m : rx.drain()) handle(std::move(m));
}

void LauncherApp::handle(Msg message) {
    std::visit(
        [this](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::Checked>) {
                if (m.latest) {
                    phase = phase_after_check(*m.latest);
                    latest = *m.latest;
                    if (phase == Phase::Ready) {
                        say(text(Str{927}), Tone::Good);
                    } else {
                        start_install();
                    }
                } else {
                    phase = Phase::Offline;
                    const std::string& e = m.latest.error();
                    say(game_present ? text(Str{928}, {{"error", e}}) : text(Str{929}, {{"error", e}}), Tone::Bad);
                }
            } else if constexpr (std::is_same_v<M, msg::Notes>) {
                released = std::move(m.date);
                notes = std::move(m.body);
            } else if constexpr (std::is_same_v<M, msg::Progress>) {
                progress = m.fraction;
            } else if constexpr (std::is_same_v<M, msg::Status>) {
                say(std::move(m.text), m.error ? Tone::Bad : Tone::Plain);
            } else if constexpr (std::is_same_v<M, msg::Installed>) {
                game_present = game_exe_exists();
                progress.reset();
                if (m.tag) {
                    installed = *m.tag;
                    phase = Phase::Ready;
                    say(text(Str{927}), Tone::Good);
                    start_set_up();
                } else {
                    phase = phase_after_failed_install();
                    say(text(Str{930}, {{"error", m.tag.error()}}), Tone::Bad);
                }
            } else if constexpr (std::is_same_v<M, msg::Verified>) {
                phase = Phase::Ready;
                progress.reset();
                game_present = game_exe_exists();
                if (!m.outcome) {
                    say(text(Str{935}, {{"error", m.outcome.error()}}), Tone::Bad);
                } else if (m.outcome->repaired == 0) {
                    say(text(Str{933}, {{"total", layout::amount(m.outcome->total)}}), Tone::Good);
                } else {
                    say(text(Str{934}, {{"repaired", layout::amount(m.outcome->repaired)},
                                        {"total", layout::amount(m.outcome->total)}}),
                        Tone::Good);
                }
            }
        },
        std::move(message));
}

LauncherApp::MainButton LauncherApp::main_button() const {
    switch (phase) {
        case Phase::Checking: return {Str{71}, false};
        case Phase::Ready: return {Str{70}, game_present};
        case Phase::Outdated: return {Str{68}, true};
        case Phase::Offline: return game_present ? MainButton{Str{70}, true} : MainButton{Str{68}, true};
        case Phase::Working: break;
    }
    return {Str{72}, false};
}

void LauncherApp::press_main() {
    switch (phase) {
        case Phase::Ready:
            if (game_present) launch();
            return;
        case Phase::Outdated: start_install(); return;
        case Phase::Offline:
            if (game_present) {
                launch();
            } else {
                start_check();
            }
            return;
        case Phase::Checking:
        case Phase::Working: return;
    }
}

void LauncherApp::launch() {
    if (auto failure = effects.launch_game(install_dir)) {
        say(std::move(*failure), Tone::Bad);
        return;
    }
    if (close_on_play) {
        close_requested = true;
    } else {
        say(text(Str{926}), Tone::Good);
    }
}

void LauncherApp::open_link(std::string_view url, Str opened, bool community) {
    std::string target(url);
    if (community) {
        if (auto app_link = site::discord_app_url(url); app_link && effects.discord_app_installed()) {
            target = std::move(*app_link);
        }
    }
    const bool started = effects.open_in_browser(target);
    if (busy(phase)) return;
    if (started) {
        say(text(opened), Tone::Plain);
    } else {
        say(text(Str{941}, {{"url", url}}), Tone::Bad);
    }
}

}  // namespace launcher
