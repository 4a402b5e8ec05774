#include "app.hpp"

#include <stb_image.h>

#include <cstddef>
#include <cstdio>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "journal.hpp"
#include "layout.hpp"
#include "paths.hpp"
#include "selfupdate.hpp"
#include "settings.hpp"
#include "swap.hpp"
#include "theme.hpp"

namespace launcher::embedded {
extern const unsigned char background_png[];
extern const std::size_t background_png_size;
}  // namespace launcher::embedded

namespace launcher {

using vlk_ui::Str;
using vlk_ui::Text;
namespace keys = vlk_ui::keys;

namespace {

using texts::text;

bool present(const std::filesystem::path& p) { return vlk_platform::exists(p); }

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

std::string launcher_version_label() { return text(keys::launcher_version, {{"version", launcher_version}}); }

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
    // The folder is held from the recovery to the start of the set-up thread,
    // which keeps it until it ends: a launcher started meanwhile finds it taken
    // and writes nothing there. Before anything reads the folder, a swap cut
    // short is finished.
    const auto lock = app.take_folder(false);
    if (!lock) {
        app.other_launcher = true;
    } else {
        recover_launcher_copy(app.install_dir);
    }
    app.installed = paths::read_installed_version(app.install_dir);
    app.game_present = app.game_exe_exists();
    app.close_on_play = Settings::load(app.install_dir).close_on_play;
    app.background = load_background(app.effects);
    // A swap cut short in a large release takes a while to finish: the window
    // shows it as work instead of staying blank until it has ended.
    if (lock && interrupted_update(app.install_dir)) {
        app.held_ = *lock;
        app.start_recovery();
        return app;
    }
    if (lock) clean_old_launchers({app.install_dir, app.exe_dir});
    // A check only reads: it runs also while another launcher holds the folder.
    app.start_check();
    if (lock) app.start_set_up();
    return app;
}

void LauncherApp::start_recovery() {
    recovering = true;
    phase = Phase::Working;
    progress.reset();
    say(text(keys::finishing_interrupted_update), Tone::Plain);
    effects.spawn([recover = effects.recover, dir = install_dir, tx = tx, hold = held_]() mutable {
        recover(std::move(dir), tx);
    });
}

void LauncherApp::recovered(vlk_platform::Result<void> outcome) {
    recovering = false;
    progress.reset();
    reread_folder();
    if (!outcome) {
        // The folder may hold two releases at once: no PLAY, and an update (which
        // tries the recovery again) is the way on.
        held_.reset();
        phase = Phase::Offline;
        if (std::exchange(play_waiting, false)) {
            say(fmt::format(texts::game_not_started, outcome.error()), Tone::Bad);
        } else {
            say(outcome.error(), Tone::Bad);
        }
        return;
    }
    // Only now: undoing a launcher copy's update puts its backup back.
    clean_old_launchers({install_dir, exe_dir});
    // A window closing meanwhile starts nothing more.
    if (closing) {
        held_.reset();
        phase = Phase::Ready;
        return;
    }
    if (std::exchange(play_waiting, false)) {
        // The game the player asked for starts on the folder as the recovery
        // left it; a launch that fails says why. When the recovery completed
        // another release, the last check's answer is stale: no UPDATE back to it.
        const bool checked = latest && game_present && !site::is_newer(installed, *latest);
        phase = checked ? Phase::Ready : Phase::Offline;
        launch();
        // A set-up that the closing process would cut short is left to the next start.
        if (!close_requested) start_set_up();
    } else {
        start_check();
        start_set_up();
    }
    held_.reset();
}

// The game counts as present only while no swap is unfinished: a folder with a
// journal may hold parts of two releases.
bool LauncherApp::game_exe_exists() const {
    return present(in_folder(install_dir, names::game)) && !present(journal_path(install_dir));
}

std::optional<LauncherApp::FolderLock> LauncherApp::take_folder(bool create) {
    if (auto shared = shared_.lock()) return shared;
    if (create) (void)vlk_platform::create_dirs(install_dir);
    if (!present(install_dir)) return FolderLock();
    auto taken = vlk_platform::FolderLock::try_take(install_dir);
    if (!taken) return FolderLock();
    if (!*taken) return std::nullopt;
    auto lock = std::make_shared<vlk_platform::FolderLock>(std::move(**taken));
    shared_ = lock;
    return lock;
}

bool LauncherApp::request_close() {
    if (!swap_gate().busy() && !recovering) return true;
    if (!closing) {
        closing = true;
        say(std::string(texts::closing), Tone::Plain);
    }
    return false;
}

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
        say(text(keys::update_server_not_configured), Tone::Bad);
        return;
    }
    phase = Phase::Checking;
    say(text(keys::checking_for_updates), Tone::Plain);
    effects.spawn([check = effects.check, site = *links.site, tx = tx]() mutable { check(std::move(site), tx); });
}

void LauncherApp::start_install() {
    if (!links.site || !latest) return;
    auto lock = take_folder(true);
    if (!lock) {
        refused_by_other();
        return;
    }
    held_ = std::move(*lock);
    phase = Phase::Working;
    progress.reset();
    say(text(keys::downloading, {{"tag", *latest}}), Tone::Plain);
    effects.spawn([install = effects.install, dir = install_dir, site = *links.site, tag = *latest, tx = tx,
                   hold = held_]() mutable { install(std::move(dir), std::move(site), std::move(tag), tx); });
}

void LauncherApp::start_verify() {
    if (!links.site || !latest) {
        say(text(keys::check_before_verifying), Tone::Bad);
        return;
    }
    if (!game_present || site::is_newer(installed, *latest)) {
        say(text(keys::update_before_verifying), Tone::Bad);
        return;
    }
    auto lock = take_folder(true);
    if (!lock) {
        refused_by_other();
        return;
    }
    held_ = std::move(*lock);
    phase = Phase::Working;
    progress.reset();
    effects.spawn([verify = effects.verify, dir = install_dir, site = *links.site, tag = *latest, tx = tx,
                   hold = held_]() mutable { verify(std::move(dir), std::move(site), std::move(tag), tx); });
}

void LauncherApp::start_set_up() {
    if (!game_present && !game_exe_exists()) return;
    // The set-up writes the folder: it holds it until it ends, and leaves a
    // folder that another launcher holds to that one's own set-up. Within this
    // process the set-up and the install's launcher update serialise their
    // writes of "launcher.exe" themselves.
    auto lock = take_folder(false);
    if (!lock) return;
    effects.spawn([set_up = effects.set_up, dir = install_dir, hold = std::move(*lock)] { set_up(dir); });
}

void LauncherApp::drain() {
    for (Msg& m : rx.drain()) handle(std::move(m));
    // The window holds the folder only while an install or verify runs.
    if (!busy(phase)) held_.reset();
    if (other_launcher && !busy(phase)) look_again();
}

void LauncherApp::refused_by_other() {
    other_launcher = true;
    say(std::string(texts::other_launcher), Tone::Bad);
}

void LauncherApp::reread_folder() {
    installed = paths::read_installed_version(install_dir);
    game_present = game_exe_exists();
}

void LauncherApp::look_again() {
    auto lock = take_folder(false);
    if (!lock) return;
    other_launcher = false;
    // The other launcher ended without finishing its work (it was killed or
    // crashed): the folder is recovered as at start-up first.
    if (interrupted_update(install_dir)) {
        held_ = std::move(*lock);
        start_recovery();
        return;
    }
    reread_folder();
    if (play_waiting) {
        play_waiting = false;
        // Whatever the other one did, the folder is whole again: the game the
        // player asked for starts when it is there.
        if (game_present) {
            launch();
            return;
        }
    }
    if (!latest || !game_present || site::is_newer(installed, *latest)) {
        // The other launcher may have installed a release newer than the one this
        // window knows of, or failed: a fresh check decides, never the old answer.
        start_check();
    } else if (phase == Phase::Outdated || status == texts::other_launcher) {
        phase = Phase::Ready;
        say(text(keys::game_up_to_date), Tone::Good);
    }
}

void LauncherApp::handle(Msg message) {
    std::visit(
        [this](auto&& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::Checked>) {
                if (m.latest) {
                    // Another launcher may have changed the folder since this one read it.
                    if (other_launcher) reread_folder();
                    phase = phase_after_check(*m.latest);
                    latest = *m.latest;
                    if (phase == Phase::Ready) {
                        say(text(keys::game_up_to_date), Tone::Good);
                        // An install cut short after its commit may owe the launcher copy its
                        // update; a launcher that holds the folder settles that itself.
                        auto lock = launcher_update_owed(install_dir) && effects.resume_launcher
                                        ? take_folder(false)
                                        : std::nullopt;
                        if (lock) {
                            effects.spawn([resume = effects.resume_launcher, dir = install_dir, site = *links.site,
                                           tag = *latest, hold = std::move(*lock)]() mutable {
                                resume(std::move(dir), std::move(site), std::move(tag));
                            });
                        }
                    } else {
                        start_install();
                    }
                } else {
                    phase = Phase::Offline;
                    const std::string& e = m.latest.error();
                    say(game_present ? text(keys::no_answer_play_installed, {{"error", e}})
                                     : text(keys::no_answer, {{"error", e}}),
                        Tone::Bad);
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
                    say(text(keys::game_up_to_date), Tone::Good);
                    start_set_up();
                } else {
                    phase = phase_after_failed_install();
                    say(text(keys::update_failed, {{"error", m.tag.error()}}), Tone::Bad);
                }
            } else if constexpr (std::is_same_v<M, msg::FolderRecovered>) {
                recovered(std::move(m.outcome));
            } else if constexpr (std::is_same_v<M, msg::Verified>) {
                phase = Phase::Ready;
                progress.reset();
                game_present = game_exe_exists();
                if (!m.outcome) {
                    say(text(keys::verify_failed, {{"error", m.outcome.error()}}), Tone::Bad);
                } else if (m.outcome->repaired == 0) {
                    say(text(keys::nothing_to_repair, {{"total", layout::amount(m.outcome->total)}}), Tone::Good);
                } else {
                    say(text(keys::files_repaired, {{"repaired", layout::amount(m.outcome->repaired)},
                                        {"total", layout::amount(m.outcome->total)}}),
                        Tone::Good);
                }
            }
        },
        std::move(message));
}

LauncherApp::MainButton LauncherApp::main_button() const {
    switch (phase) {
        case Phase::Checking: return {keys::checking_button, false};
        case Phase::Ready: return {keys::play_button, game_present};
        case Phase::Outdated: return {keys::update_button, true};
        case Phase::Offline:
            return game_present ? MainButton{keys::play_button, true} : MainButton{keys::update_button, true};
        case Phase::Working: break;
    }
    return {keys::updating_button, false};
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
    // Not while another launcher may be changing the files: the game starts
    // once it has let go of the folder (look_again).
    if (!take_folder(false)) {
        other_launcher = true;
        play_waiting = true;
        say(std::string(texts::waiting_to_play), Tone::Plain);
        return;
    }
    if (auto failure = effects.launch_game(install_dir)) {
        say(std::move(*failure), Tone::Bad);
        return;
    }
    if (close_on_play) {
        close_requested = true;
    } else {
        say(text(keys::game_started), Tone::Good);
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
        say(text(keys::could_not_open_browser, {{"url", url}}), Tone::Bad);
    }
}

}  // namespace launcher
