// The post-install set-up: an up-to-date launcher copy in the installation
// folder, the record of which launcher the shortcut starts, and the desktop
// shortcuts, made once through PowerShell.

#include "shortcuts.hpp"

#include <vlk_platform/files.hpp>
#include <vlk_platform/process.hpp>
#include <vlk_platform/text.hpp>
#include <vlk_platform/utf8.hpp>

#include <system_error>

#include "paths.hpp"
#include "selfupdate.hpp"
#include "working_names.hpp"

namespace launcher::shortcuts {

namespace fs = std::filesystem;

const std::string_view shortcut_script = R"ps(
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$desktop = if ($env:VORLIX_LNK_DESKTOP) { $env:VORLIX_LNK_DESKTOP } else { [Environment]::GetFolderPath('Desktop') }
$shell = New-Object -ComObject WScript.Shell
$links = @(
  @($env:VORLIX_LNK_LAUNCHER_NAME, $env:VORLIX_LNK_LAUNCHER, $env:VORLIX_LNK_GAME_DIR),
  @($env:VORLIX_LNK_GAME_NAME, $env:VORLIX_LNK_GAME, $env:VORLIX_LNK_GAME_DIR)
)
foreach ($l in $links) {
  $s = $shell.CreateShortcut((Join-Path $desktop $l[0]))
  $s.TargetPath = $l[1]
  $s.WorkingDirectory = $l[2]
  $s.Save()
}
foreach ($l in $links) {
  $made = Join-Path $desktop $l[0]
  if (-not (Test-Path -LiteralPath $made -PathType Leaf)) { throw "missing: $made" }
}
)ps";

namespace {

using vlk_platform::Result;

// Keeps the first error of a run; later ones never replace it.
struct FirstError {
    std::optional<std::string> message;
    void note(std::string text) {
        if (!message) message = std::move(text);
    }
};

// Where the copy is written before it is renamed over "launcher.exe", so that the
// copy is never seen half-written. Unlike the staging suffixes of the install and
// the launcher update, nothing else ever writes this name.
fs::path temporary_copy(const fs::path& copy) { return temporary_path(copy); }

// The same file under two spellings (a link, a relative path): copying it onto
// itself would destroy it.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

Result<void> copy_into_place(const fs::path& running, const fs::path& copy) {
    const fs::path temp = temporary_copy(copy);
    auto copied = vlk_platform::copy_file(running, temp);
    if (copied) copied = vlk_platform::rename_replace(temp, copy);
    if (!copied) (void)vlk_platform::remove_file(temp);
    return copied;
}

struct LauncherChoice {
    fs::path recorded;
    std::optional<std::string> error;
};

// Decides which launcher the shortcut starts, copying the running one into the
// installation folder when the copy there is missing, unreadable or older.
LauncherChoice choose_launcher(const fs::path& install_dir, const fs::path& running, const Version& running_version) {
    const fs::path copy = in_folder(install_dir, names::launcher_copy);
    const std::lock_guard hold(launcher_copy_lock());
    if (copy != running) {
        const auto installed = installed_launcher_version(copy);
        if (installed && *installed >= running_version) return {copy, std::nullopt};
    }
    if (copy == running || same_file(copy, running)) return {running, std::nullopt};
    auto copied = copy_into_place(running, copy);
    if (copied) return {copy, std::nullopt};
    if (vlk_platform::is_file(copy)) return {copy, "launcher não atualizado: " + copied.error()};
    return {running, "não foi possível copiar o launcher: " + copied.error()};
}

Result<void> write_record(const fs::path& file, std::string_view name, std::string_view text) {
    auto written = vlk_platform::write_file(file, text);
    if (!written) return vlk_platform::err("não foi possível gravar " + std::string(name) + ": " + written.error());
    return {};
}

constexpr std::string_view launcher_link = "Vorlix Launcher.lnk";
constexpr std::string_view game_link = "Vorlix.lnk";

// Runs the shortcut script; an error message when PowerShell cannot start or fails.
Result<void> run_script(const fs::path& install_dir, const fs::path& launcher, const std::optional<fs::path>& desktop) {
    using vlk_platform::utf8_of;
    vlk_platform::Command powershell;
    powershell.program = vlk_platform::system_tool("powershell");
    powershell.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                       std::string(shortcut_script)};
    powershell.env = {
        {"VORLIX_LNK_LAUNCHER_NAME", std::string(launcher_link)},
        {"VORLIX_LNK_GAME_NAME", std::string(game_link)},
        {"VORLIX_LNK_LAUNCHER", utf8_of(launcher)},
        {"VORLIX_LNK_GAME", utf8_of(in_folder(install_dir, names::game))},
        {"VORLIX_LNK_GAME_DIR", utf8_of(install_dir)},
        {"VORLIX_LNK_DESKTOP", desktop ? std::optional<std::string>(utf8_of(*desktop)) : std::nullopt},
    };
    powershell.no_input = true;
    powershell.no_window = true;
    powershell.out = vlk_platform::Output::Capture;
    powershell.err = vlk_platform::Output::Capture;
    const auto done = vlk_platform::run_wait(powershell);
    if (!done) return vlk_platform::err("não foi possível abrir o PowerShell: " + done.error());
    if (done->code != 0) {
        const std::string text = vlk_platform::utf8_lossy(done->err);
        return vlk_platform::err("o PowerShell falhou: " + std::string(vlk_platform::trim(text)));
    }
    return {};
}

// The script checks its own work, but a PowerShell that only pretends (Wine
// ships one that exits 0 and does nothing) would skip that check too: both links
// must be there as files before the shortcuts count as made. A missing one fails
// the step as the script's own check would have.
Result<void> make_shortcuts(const fs::path& install_dir, const fs::path& launcher,
                            const std::optional<fs::path>& desktop) {
    if (auto ran = run_script(install_dir, launcher, desktop); !ran) return ran;
    const auto folder = desktop ? Result<fs::path>(*desktop) : vlk_platform::desktop_folder();
    for (const auto name : {launcher_link, game_link}) {
        if (!folder) return vlk_platform::err("o PowerShell falhou: missing: " + std::string(name));
        const fs::path made = *folder / vlk_platform::path_from_utf8(name);
        if (!vlk_platform::is_file(made)) {
            return vlk_platform::err("o PowerShell falhou: missing: " + vlk_platform::utf8_of(made));
        }
    }
    return {};
}

}  // namespace

std::optional<std::string> set_up(const fs::path& install_dir, const fs::path& running_launcher,
                                  Version running_version, const std::optional<fs::path>& desktop) {
    if (!vlk_platform::is_file(in_folder(install_dir, names::game))) return "o jogo ainda não está instalado";
    FirstError first;

    auto [chosen, copy_error] = choose_launcher(install_dir, running_launcher, running_version);
    if (copy_error) first.note(std::move(*copy_error));

    const std::string record = vlk_platform::utf8_of(chosen) + '\n';
    if (auto recorded = write_record(install_dir / "launcher.path", "launcher.path", record); !recorded) {
        first.note(recorded.error());
    }

    if (!vlk_platform::exists(install_dir / "shortcuts.done")) {
        auto made = make_shortcuts(install_dir, chosen, desktop);
        if (made) made = write_record(install_dir / "shortcuts.done", "shortcuts.done", "1\n");
        if (!made) first.note(made.error());
    }
    return first.message;
}

void run_set_up(const fs::path& install_dir) {
    try {
        auto running = vlk_platform::current_exe();
        const fs::path launcher = running ? *running : in_folder(paths::exe_dir(), names::launcher_copy);
        record_failure(install_dir / "shortcuts.error", set_up(install_dir, launcher, running_launcher_version()));
    } catch (...) {
        // A set-up thread has nobody to report to beyond its record file.
    }
}

}  // namespace launcher::shortcuts
