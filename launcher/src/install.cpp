#include "install.hpp"

#include <map>

#include <fmt/format.h>

#include "release_manifest/format.hpp"
#include "journal.hpp"
#include "release_manifest/tree.hpp"
#include "selfupdate.hpp"
#include "site.hpp"
#include "swap.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/process.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/zip.hpp"
#include "vlk_ui/strings.hpp"

namespace launcher {

namespace fs = std::filesystem;
using release_manifest::Manifest;
using vlk_platform::err;
using vlk_platform::quote;
using vlk_platform::Result;
using vlk_ui::Str;
using vlk_ui::Text;

std::string base_of(std::string_view url) {
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

std::string too_large(std::string_view path, std::uint64_t listed) {
    return fmt::format("refused: {} is larger than the {} bytes its manifest lists", path, listed);
}

fs::path staged_path(const fs::path& path) {
    fs::path out = path;
    out += ".vorlix-new";
    return out;
}

void discard_staged(const std::vector<fs::path>& targets) {
    for (const auto& t : targets) (void)vlk_platform::remove_file(staged_path(t));
}

std::optional<std::string> working_name_clash(const Manifest& manifest) {
    for (const auto& f : manifest.files) {
        std::string_view path = f.path;
        auto first = path.substr(0, path.find('/'));
        bool clash = first == ".vorlix-update" || path == ".vorlix-update.zip" || path == ".vorlix-verify.zip" ||
                     path == vlk_platform::folder_lock_name ||
                     path.ends_with(".vorlix-new") || path.ends_with(".vorlix-old") || path.ends_with(".vorlix-tmp");
        if (clash) return fmt::format("refused: {} collides with the launcher's working files", quote(path));
    }
    return std::nullopt;
}

Result<vlk_platform::ZipReader> open_bundle(const fs::path& bundle) {
    // Opened once on its own for the system's own text of a file that cannot be
    // opened; the reader's text would only be its own.
    if (auto opened = vlk_platform::File::open_read(bundle); !opened) {
        return err(fmt::format("open zip failed: {}", opened.error()));
    }
    auto zip = vlk_platform::ZipReader::open_file(bundle);
    if (!zip) return err(fmt::format("bad zip: {}", zip.error()));
    return zip;
}

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest) {
    auto zip = open_bundle(bundle);
    if (!zip) return std::move(zip).take_error();
    // Nothing is unpacked beyond what the signed manifest lists: a bundle that
    // passed its digest check cannot still fill the disk.
    std::map<std::string_view, std::uint64_t> listed;
    for (const auto& f : manifest.files) listed.emplace(f.path, f.size);
    vlk_platform::ZipEntry entry;
    while (true) {
        auto more = zip->next(entry);
        if (!more) return err(fmt::format("extract failed: {}", more.error()));
        if (!*more) return {};
        std::string name = entry.name;
        if (entry.folder && !name.empty()) name.pop_back();
        // Relative, no "." or ".." component, no drive or "\": it stays inside the stage.
        if (!release_manifest::is_safe_path(name)) {
            return err(fmt::format("extract failed: unsafe entry path {}", quote(entry.name)));
        }
        auto dest = stage / vlk_platform::path_from_utf8(name);
        // Every failure names the entry it happened at.
        auto failed = [&](const std::string& why) {
            return err(fmt::format("extract failed: {}: {}", quote(entry.name), why));
        };
        if (entry.folder) {
            if (auto made = vlk_platform::create_dirs(dest); !made) return failed(made.error());
            continue;
        }
        if (!entry.regular) return err(fmt::format("extract failed: {} is not a plain file", quote(entry.name)));
        if (entry.encrypted) return err(fmt::format("extract failed: {} is encrypted", quote(entry.name)));
        if (!entry.supported) {
            return err(fmt::format("extract failed: unsupported method {} in {}", entry.method, quote(entry.name)));
        }
        const auto size = listed.find(name);
        if (size == listed.end()) return err(fmt::format("refused: {} is in the bundle but not in the manifest", name));
        if (auto made = vlk_platform::create_dirs(dest.parent_path()); !made) return failed(made.error());
        // Nothing in a fresh stage is a link: nothing written here leads out of it.
        if (auto written = zip->write_entry_to(dest, size->second); !written) {
            if (written.error() == vlk_platform::entry_too_large) return err(too_large(name, size->second));
            return failed(written.error());
        }
    }
}

Result<void> stage_into(const fs::path& source, const fs::path& destination, bool top, std::vector<fs::path>& staged) {
    auto entries = vlk_platform::list_dir(source);
    if (!entries) return err(fmt::format("read staging failed: {}", entries.error()));
    for (const auto& e : *entries) {
        auto from = source / vlk_platform::path_from_utf8(e.name);
        auto target = destination / vlk_platform::path_from_utf8(e.name);
        auto kind = vlk_platform::target_kind(from);
        if (kind && *kind == vlk_platform::FileKind::Folder) {
            if (auto made = vlk_platform::create_dirs(target); !made) {
                return err(fmt::format("mkdir failed: {}", made.error()));
            }
            if (auto inner = stage_into(from, target, false, staged); !inner) return inner;
            continue;
        }
        if (e.name == "launcher.exe" || (top && e.name == "version.txt")) continue;
        if (auto copied = vlk_platform::copy_file(from, staged_path(target)); !copied) {
            // A copy that broke off part-way is not on the list: remove it here.
            (void)vlk_platform::remove_file(staged_path(target));
            return err(fmt::format("copy {} failed: {}", quote(e.name), copied.error()));
        }
        staged.push_back(target);
    }
    return {};
}

Result<std::vector<fs::path>> stage_game_files(const fs::path& stage, const fs::path& folder) {
    std::vector<fs::path> staged;
    if (auto r = stage_into(stage, folder, true, staged); !r) {
        discard_staged(staged);
        return std::move(r).take_error();
    }
    return staged;
}

Result<void> commit_staged_with(const fs::path& folder, const std::vector<fs::path>& staged, std::string_view tag,
                                const Rename& rename) {
    auto game = folder / "vorlix.exe";
    bool has_game = false;
    for (const auto& t : staged) has_game = has_game || t == game;
    if (!has_game) {
        discard_staged(staged);
        return err(fmt::format("bundle missing {}", "vorlix.exe"));
    }
    std::string tag_text(tag);
    auto finish = [&folder, tag_text]() -> Result<void> {
        // Beside it first, then over it: a failed write leaves the old one whole.
        auto version = folder / "version.txt";
        auto temporary = folder / "version.txt.vorlix-tmp";
        if (auto w = vlk_platform::write_file_synced(temporary, tag_text); !w) {
            (void)vlk_platform::remove_file(temporary);
            return err(fmt::format("write version failed: {}", w.error()));
        }
        if (auto r = vlk_platform::rename_replace(temporary, version); !r) {
            (void)vlk_platform::remove_file(temporary);
            return err(fmt::format("write version failed: {}", r.error()));
        }
        return {};
    };
    return swap_staged(staged, game, finish, rename, JournalAt{folder, tag_text});
}

Result<void> commit_staged(const fs::path& folder, const std::vector<fs::path>& staged, std::string_view tag) {
    return commit_staged_with(folder, staged, tag, platform_rename);
}

Result<void> install_bundle(const fs::path& folder, const fs::path& stage, const fs::path& bundle,
                            const Manifest& manifest, std::string_view tag) {
    auto outcome = [&]() -> Result<void> {
        if (auto made = vlk_platform::create_dirs(stage); !made) {
            return err(fmt::format("mkdir failed: {}", made.error()));
        }
        if (auto extracted = extract_zip(bundle, stage, manifest); !extracted) return extracted;
        if (auto checked = release_manifest::verify_tree(stage, manifest); !checked) {
            return err(fmt::format("refused: {}", checked.error()));
        }
        if (!vlk_platform::is_file(stage / "vorlix.exe")) return err(fmt::format("bundle missing {}", "vorlix.exe"));
        auto staged = stage_game_files(stage, folder);
        if (!staged) return std::move(staged).take_error();
        return commit_staged(folder, *staged, tag);
    }();
    (void)vlk_platform::remove_all(stage);
    (void)vlk_platform::remove_file(bundle);
    return outcome;
}

Result<void> apply_update_with(const Trust& trust, const fs::path& folder, std::string_view bundle_url,
                               std::string_view tag, const Sender& tx, const Network& network) {
    if (auto made = vlk_platform::create_dirs(folder); !made) {
        return err(fmt::format("could not create {}: {}", vlk_platform::utf8_of(folder), made.error()));
    }
    // A swap cut short is finished before anything here reads the folder.
    if (auto recovered = recover_folder(folder); !recovered) return std::move(recovered).take_error();
    const auto stage = folder / ".vorlix-update";
    const auto bundle = folder / ".vorlix-update.zip";
    (void)vlk_platform::remove_all(stage);
    (void)vlk_platform::remove_file(bundle);

    auto manifest = fetch_check(trust, bundle_url, tag, network);
    if (!manifest) return std::move(manifest).take_error();
    if (auto clash = working_name_clash(*manifest)) return err(std::move(*clash));

    if (auto got = download_expecting(bundle_url, bundle, tx, bundle_digest(*manifest), network); !got) return got;
    tx.send(msg::Progress{std::nullopt});
    tx.send(msg::Status{std::string(vlk_ui::en(Str{922})), false});

    // Until the launcher copy is updated, the record says that an update is owed
    // to it: an install cut short after its commit leaves that for the next check.
    // An install that fails puts the record back as it was.
    const auto record = folder / "launcher-update.error";
    const bool owed =
        manifest->launcher_entry && launcher_copy_outdated(folder / "launcher.exe", manifest->launcher_entry->version);
    std::optional<std::string> record_before;
    if (owed) {
        if (auto before = vlk_platform::read_file(record)) record_before = std::move(*before);
        record_failure(record, std::string(launcher_update_unfinished));
    }
    if (auto installed = install_bundle(folder, stage, bundle, *manifest, tag); !installed) {
        if (owed && record_before) (void)vlk_platform::write_file(record, *record_before);
        if (owed && !record_before) (void)vlk_platform::remove_file(record);
        return installed;
    }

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
        tx.send(msg::Status{Text::fmt(Str{921}, {{"tag", tag}}).resolve().str(), false});
        outcome = apply_update_with(trust, folder, site::bundle_url(site, tag), tag, tx, network);
    } catch (...) {
        outcome = err(unexpected_failure());
    }
    if (outcome) {
        tx.send(msg::Installed{std::string(tag)});
    } else {
        tx.send(msg::Installed{err(outcome.error())});
    }
}

void install_worker(fs::path install_dir, std::string site, std::string tag, Sender tx) {
    install_worker_with(Trust::release(), install_dir, site, tag, tx, builtin_network());
}

std::optional<std::string> launch_game(const fs::path& install_dir) {
    vlk_platform::Command game;
    game.program = vlk_platform::utf8_of(install_dir / "vorlix.exe");
    game.cwd = install_dir;
    if (auto started = vlk_platform::start_detached(game); !started) {
        return Text::fmt(Str{932}, {{"file", "vorlix.exe"}, {"error", started.error()}}).resolve().str();
    }
    return std::nullopt;
}

}  // namespace launcher
