// The install in its order: the worker, the download and its checks, the unpack,
// staging and commit as one step; and starting the installed game.
#include "install.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "journal.hpp"
#include "log.hpp"
#include "release_manifest/format.hpp"
#include "release_manifest/tree.hpp"
#include "selfupdate.hpp"
#include "site.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vlk_platform/process.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_ui/strings.hpp"

namespace launcher {

namespace fs = std::filesystem;
using release_manifest::Manifest;
using vlk_platform::err;
using vlk_platform::quote;
using vlk_platform::Result;
namespace keys = vlk_ui::keys;
using vlk_ui::Text;

// The result has no trailing slash: "a/b/c.zip" gives "a/b", and "a/b/" gives "a/b" too. Text
// without a slash comes back whole.
std::string base_of(std::string_view url) {
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

namespace {

// The threads that stage a release: as many as its tree check hashes with.
unsigned release_threads(const Manifest& manifest) {
    std::uint64_t bytes = 0;
    // The sum stops at the maximum instead of wrapping: with 5 left below UINT64_MAX, a file of
    // size 9 adds 5, where a plain addition would wrap round to 3 and make a huge release look
    // tiny.
    for (const auto& f : manifest.files) bytes += std::min<std::uint64_t>(f.size, UINT64_MAX - bytes);
    return release_manifest::hashing_threads(bytes, manifest.files.size());
}

}  // namespace

Result<void> install_bundle(const fs::path& folder, const fs::path& stage, const fs::path& bundle,
                            const Manifest& manifest, std::string_view tag) {
    // The steps run inside a lambda so that each early return still passes through the clean-up
    // below. Stage and bundle are therefore used up on failure as well as on success.
    auto outcome = [&]() -> Result<void> {
        TimedStep unpacking("unpack");
        if (auto made = vlk_platform::create_dirs(stage); !made) {
            return err(fmt::format("mkdir failed: {}", made.error()));
        }
        const auto threads = release_threads(manifest);
        if (auto extracted = extract_zip(bundle, stage, manifest); !extracted) return extracted;
        unpacking.end();
        TimedStep checking("tree check");
        // This comes before any staging, so files that differ from the manifest are refused while
        // they are still only in the stage.
        if (auto checked = release_manifest::verify_tree(stage, manifest); !checked) {
            return err(fmt::format("refused: {}", checked.error()));
        }
        if (!vlk_platform::is_file(in_folder(stage, names::game))) {
            return err(fmt::format("bundle missing {}", names::game));
        }
        checking.end();
        TimedStep copying("staged copies");
        auto staged = stage_game_files(stage, folder, threads);
        if (!staged) return std::move(staged).take_error();
        // Works on the list of targets from the copy step and has to run before the commit, which
        // takes the same list.
        stage_launcher_record(folder, manifest, *staged);
        copying.end();
        return commit_staged(folder, *staged, tag);
    }();
    // This step is timed until the function returns, so it covers both removals. Their results are
    // dropped: a leftover must not turn a committed install into a failure, and apply_update_with
    // removes both paths again before its next download.
    const TimedStep cleaning("clean-up");
    (void)vlk_platform::remove_tree(stage, vlk_platform::removal_threads());
    (void)vlk_platform::remove_file(bundle);
    return outcome;
}

// The order matters: recovery first, then leftovers are cleared, then the manifest is fetched,
// because it supplies the digest the download is held to. The first failure ends the run and is
// returned.
Result<void> apply_update_with(const Trust& trust, const fs::path& folder, std::string_view bundle_url,
                               std::string_view tag, const Sender& tx, const Network& network) {
    if (auto made = vlk_platform::create_dirs(folder); !made) {
        return err(fmt::format("could not create {}: {}", vlk_platform::utf8_of(folder), made.error()));
    }
    // A swap cut short is finished before anything here reads the folder.
    if (auto recovered = recover_folder(folder); !recovered) return std::move(recovered).take_error();
    const auto stage = in_folder(folder, names::stage);
    const auto bundle = in_folder(folder, names::update_bundle);
    (void)vlk_platform::remove_all(stage);
    (void)vlk_platform::remove_file(bundle);

    auto manifest = fetch_check(trust, bundle_url, tag, network);
    if (!manifest) return std::move(manifest).take_error();
    // Refused before the download, so a release with clashing names costs no transfer and leaves
    // the installed files alone.
    if (auto clash = working_name_clash(*manifest)) return err(std::move(*clash));

    TimedStep downloading("download");
    if (auto got = download_expecting(bundle_url, bundle, tx, bundle_digest(*manifest), network); !got) return got;
    downloading.end();
    // A Progress without a fraction: how long the unpack and commit take is not known in advance,
    // unlike the download.
    tx.send(msg::Progress{std::nullopt});
    tx.send(msg::Status{std::string(vlk_ui::en(keys::installing)), false});

    if (auto installed = install_bundle(folder, stage, bundle, *manifest, tag); !installed) return installed;

    // Reached only once the game files are committed. The result goes to record_launcher_update
    // and is not returned, so a failed launcher update still leaves the install reported as a
    // success.
    if (manifest->launcher_entry) {
        auto updated = update_launcher(folder, base_of(bundle_url), *manifest->launcher_entry, tx, network);
        record_launcher_update(folder, updated);
    }
    return {};
}

Result<void> apply_update(const fs::path& folder, std::string_view bundle_url, std::string_view tag, const Sender& tx) {
    return apply_update_with(Trust::release(), folder, bundle_url, tag, tx, builtin_network());
}

void install_worker_with(const Trust& trust, const fs::path& folder, std::string_view site, std::string_view tag,
                         const Sender& tx, const Network& network) {
    Result<void> outcome;
    try {
        tx.send(msg::Status{Text::fmt(keys::downloading, {{"tag", tag}}).resolve().str(), false});
        outcome = apply_update_with(trust, folder, site::bundle_url(site, tag), tag, tx, network);
    } catch (...) {
        // Turned into an ordinary error so that the closing Installed message is still sent. Left
        // to spawn_detached, the exception would reach only the log and the window would get no
        // answer.
        outcome = err(unexpected_failure());
    }
    if (outcome) {
        tx.send(msg::Installed{std::string(tag)});
    } else {
        tx.send(msg::Installed{err(outcome.error())});
    }
}

void recovery_worker(fs::path install_dir, Sender tx) {
    Result<void> outcome;
    try {
        // The hold lives in the try block, so it is released before FolderRecovered is sent, also
        // when recovery throws. The window waits for both the gate and that message before it
        // closes.
        const SwapGate::Hold running(swap_gate());
        // On success the outcome keeps its default value, which stands for success.
        if (auto recovered = recover_folder(install_dir); !recovered) outcome = err(recovered.error());
    } catch (...) {
        outcome = err(unexpected_failure());
    }
    tx.send(msg::FolderRecovered{std::move(outcome)});
}

// The parameters are taken by value so the detached thread owns them; the references passed on
// stay valid until the worker returns.
void install_worker(fs::path install_dir, std::string site, std::string tag, Sender tx) {
    install_worker_with(Trust::release(), install_dir, site, tag, tx, builtin_network());
}

// The longest installation folder Windows starts the game in: the game's own
// path has to fit as well.
constexpr std::size_t longest_game_folder = std::min(
    vlk_platform::longest_working_folder, vlk_platform::longest_program_path - std::string_view("\\vorlix.exe").size());

// An empty result means the process was started, not that the game went on to run well.
std::optional<std::string> launch_game(const fs::path& install_dir) {
    vlk_platform::Command game;
    game.program = vlk_platform::utf8_of(in_folder(install_dir, names::game));
    // The game starts in its own folder, whatever directory the launcher was started from.
    game.cwd = install_dir;
    auto failed = [](const std::string& why) {
        return Text::fmt(keys::could_not_start, {{"file", names::game}, {"error", why}}).resolve().str();
    };
    // Windows starts no program from a path that long, long paths turned on or
    // not, and would say only that the file is not found: say why, without trying.
    if (vlk_platform::too_long_to_start(game)) {
        std::error_code ec;
        // The error_code overload reports failure without throwing; the path is then empty and the
        // message would show 0. The length counts native units, which on Windows are UTF-16 code
        // units, not bytes.
        const auto length = fs::absolute(install_dir, ec).native().size();
        // The limit shown is the smaller of the working folder limit and the program path limit
        // less 11, the length of the backslash and file name. With limits of 290 and 300, for
        // example, it would be 289.
        return failed(fmt::format("the installation folder's path is too long for Windows to start the game "
                                  "({} characters; at most {})",
                                  length, longest_game_folder));
    }
    if (auto started = vlk_platform::start_detached(game); !started) return failed(started.error());
    return std::nullopt;
}

}  // namespace launcher
