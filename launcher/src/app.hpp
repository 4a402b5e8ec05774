#pragma once
// The launcher window's whole state, the messages that move it from phase to
// phase, and the worker starts. Everything here runs on the window thread; the
// workers talk back only through the message queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <spdlog/logger.h>
#include <vlk_platform/files.hpp>
#include <vlk_ui/strings.hpp>

#include "net.hpp"
#include "shortcuts.hpp"
#include "site.hpp"

namespace launcher {

enum class Phase : std::uint8_t {
    Checking = 0,  // an update check is running
    Ready = 1,     // up to date, or a check, install or verify has finished
    Outdated = 2,  // the game is missing or another release is current: an install is due
    Offline = 3,   // no server configured or answering, or an update failed with a game installed
    Working = 4,   // an install or a verify is running
};
constexpr bool busy(Phase p) { return p == Phase::Checking || p == Phase::Working; }

// The colour class of the status line.
enum class Tone : std::uint8_t { Plain = 0, Bad = 1, Good = 2 };

struct Background {
    ImTextureID texture = nullptr;
    float width = 0, height = 0;
};

// Everything the window starts outside itself: threads, the workers, other
// processes and the GPU upload. `real_effects` gives the launcher's own; tests
// hand in their own to watch the window without network, threads or a GPU.
struct Effects {
    using Folder = std::filesystem::path;
    // Runs the body on a new detached thread.
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::string site, Sender tx)> check;
    std::function<void(Folder install_dir, std::string site, std::string tag, Sender tx)> install;
    std::function<void(Folder install_dir, std::string site, std::string tag, Sender tx)> verify;
    // The post-install set-up thread's body, which records its own outcome.
    std::function<void(const Folder& install_dir)> set_up;
    // The start-up recovery of an update cut short (install.hpp).
    std::function<void(Folder install_dir, Sender tx)> recover;
    // Finishes a launcher copy update that an install cut short owed (selfupdate.hpp).
    std::function<void(Folder install_dir, std::string site, std::string tag)> resume_launcher;
    std::function<std::optional<std::string>(const Folder& install_dir)> launch_game;
    std::function<bool(std::string_view url)> open_in_browser;
    std::function<bool()> discord_app_installed;
    // Uploads 8-bit RGBA pixels as a linear-filtered, edge-clamped texture without mipmaps.
    std::function<std::optional<ImTextureID>(const unsigned char* rgba, int width, int height)> upload_texture;
};
Effects real_effects();

// The logger of the worker threads that real_effects starts: a worker that
// throws in spite of catching everything itself is reported there.
inline constexpr std::string_view worker_log_name = "launcher::app::effects";
std::shared_ptr<spdlog::logger> worker_log();

// The two folders the window works with.
struct Places {
    std::filesystem::path exe_dir;
    std::filesystem::path install_dir;
};

class LauncherApp;
// The status line as painted: while a download runs, its percentage after the status.
std::string status_line(const LauncherApp& app);

// keys::launcher_version for this launcher: "Launcher v0.17.5".
std::string launcher_version_label();

class LauncherApp {
public:
    Receiver rx;
    Sender tx;
    std::filesystem::path install_dir;
    site::Links links;
    std::string installed;
    std::optional<std::string> latest;
    std::string status;
    std::optional<std::string> released;
    std::string notes;
    std::optional<Background> background;
    std::optional<float> progress;
    bool close_on_play = true;
    bool game_present = false;
    bool status_error = false;
    bool status_ok = false;
    bool show_notes = false;
    Phase phase = Phase::Checking;

    std::filesystem::path exe_dir;
    Effects effects;
    // Set by PLAY with close_on_play, and once a swap that the closing window
    // waited for has ended: the shell closes the window after this frame.
    bool close_requested = false;
    // The window was asked to close while a swap or the start-up recovery ran,
    // and waits for it.
    bool closing = false;
    // The start-up recovery runs: the window shows it as work and starts the
    // check and the set-up once it has ended.
    bool recovering = false;
    // Another launcher held the installation folder when this one needed it: this
    // one left the folder as it was, and looks again at every frame; once the
    // other has let go it reads the folder again (`look_again`).
    bool other_launcher = false;
    // PLAY was pressed while another launcher held the folder: the game starts
    // once that one has let go (often only its set-up runs, which changes no
    // game file) and the game is still there.
    bool play_waiting = false;

    // Start-up as the launcher does it: its own folders and effects.
    static LauncherApp make(ImGuiContext& context);
    // Start-up with the given folders and effects.
    static LauncherApp make(ImGuiContext& context, Effects effects, Places places);

    // One frame: drain, paint, clicks. Gives the delay after which the window
    // wants its next frame even without input (only while busy).
    std::optional<double> ui();

    void drain();
    void handle(Msg message);

    void start_check();
    void start_install();
    void start_verify();
    void start_set_up();

    struct MainButton {
        vlk_ui::Str key;
        bool enabled;
    };
    MainButton main_button() const;
    void press_main();

    // The window's close button: true when the window may close now; while a
    // swap runs it says so and closes once the swap has ended instead.
    bool request_close();

    void say(std::string text, Tone tone);
    Phase phase_after_check(std::string_view tag) const;
    Phase phase_after_failed_install() const;

    // A click on one of the link buttons: opens the address (for the community
    // link the desktop app's own link when it can take it) and reports it.
    void open_link(std::string_view url, vlk_ui::Str opened, bool community);

private:
    LauncherApp(Channel channel) : rx(std::move(channel.rx)), tx(std::move(channel.tx)) {}
    bool game_exe_exists() const;
    void launch();
    // Runs the start-up recovery on a worker while the window holds the folder.
    void start_recovery();
    // The recovery has ended: the window reads the folder again and goes on as
    // at any start, or says why the folder cannot be used.
    void recovered(vlk_platform::Result<void> outcome);
    // A write the window wanted was refused: another launcher holds the folder.
    void refused_by_other();
    // Once the other launcher has let go of the folder: what it installed is
    // shown, and the window is ready to play or checks again.
    void look_again();
    // The installed version and the game's presence, read from the folder again.
    void reread_folder();

    using FolderLock = std::shared_ptr<vlk_platform::FolderLock>;
    // The installation folder's lock, shared with the workers that write the
    // folder; none when another launcher holds it (the window has then said so).
    // A lock that cannot be had for another reason is not held, and the work
    // goes on: it fails on its own if the folder is unusable.
    std::optional<FolderLock> take_folder(bool create);
    // Held by the window from the start of an install or a verify to its end; an
    // update check writes nothing and takes no lock. `shared` finds it also while
    // only a worker (an install, a verify, a set-up) still holds it.
    FolderLock held_;
    std::weak_ptr<vlk_platform::FolderLock> shared_;
};

// The window's own texts beside the catalogue's.
namespace texts {
// A catalogue text, in English, with its arguments filled in.
inline std::string text(vlk_ui::Str key) { return std::string(vlk_ui::en(key)); }
inline std::string text(vlk_ui::Str key, std::initializer_list<vlk_ui::Text::Arg> args) {
    return vlk_ui::Text::fmt(key, args).resolve().str();
}

inline constexpr std::string_view other_launcher =
    "Another launcher is updating this installation; try again when it has finished";
inline constexpr std::string_view closing = "Finishing the update before closing…";
inline constexpr std::string_view waiting_to_play =
    "Another launcher is using this installation; the game starts when it has finished";
// The other launcher ended mid-update and its update could not be finished or undone.
inline constexpr std::string_view game_not_started = "Game not started ({})";
}  // namespace texts

}  // namespace launcher
