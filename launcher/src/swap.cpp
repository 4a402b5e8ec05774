#include "swap.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <fmt/format.h>

#include "install.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_ui/strings.hpp"

namespace launcher {

namespace fs = std::filesystem;
using vlk_platform::err;
using vlk_platform::Result;

namespace {

void remove_quietly(const fs::path& path) { (void)vlk_platform::remove_file(path); }

}  // namespace

Result<void> platform_rename(const fs::path& from, const fs::path& to) { return vlk_platform::rename_replace(from, to); }

fs::path backup_path(const fs::path& path) {
    fs::path out = path;
    out += ".vorlix-old";
    return out;
}

Result<Done> swap_one(const fs::path& target, const Rename& rename) {
    bool had_backup = false;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return err(fmt::format("replace {} failed: not a file", target.string()));
        if (auto moved = rename(target, backup_path(target)); !moved) {
            return err(fmt::format("replace {} failed: {}", target.string(), moved.error()));
        }
        had_backup = true;
    } else if (errno != ENOENT) {
        // Only a target that is not there counts as new: one we merely cannot
        // look at may exist, and a roll-back would then delete it.
        return err(fmt::format("replace {} failed: {}", target.string(), std::system_category().message(errno)));
    }
    if (auto placed = rename(staged_path(target), target); !placed) {
        if (had_backup) (void)platform_rename(backup_path(target), target);
        return err(fmt::format("replace {} failed: {}", target.string(), placed.error()));
    }
    return Done{target, had_backup};
}

Result<GameSwap> swap_game(const fs::path& game, const Rename& rename) {
    std::optional<fs::path> backup;
    if (vlk_platform::is_file(game)) {
        // A copy, not a move: a running game keeps its file, and the move below
        // then fails before anything else has been touched.
        if (auto copied = vlk_platform::copy_file(game, backup_path(game)); !copied) {
            return err(fmt::format("back up {} failed: {}", "vorlix.exe", copied.error()));
        }
        backup = backup_path(game);
    }
    if (!rename(staged_path(game), game)) {
        if (backup) remove_quietly(*backup);
        return err(std::string(vlk_ui::en(vlk_ui::Str{931})));
    }
    return GameSwap{game, backup};
}

void roll_back(const std::vector<Done>& done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (it->had_backup) {
            (void)platform_rename(backup_path(it->target), it->target);
        } else {
            remove_quietly(it->target);
        }
    }
}

Result<void> swap_staged(const std::vector<fs::path>& staged, const std::optional<fs::path>& game,
                         const Finish& finish, const Rename& rename) {
    std::vector<fs::path> order;
    if (game) {
        for (const auto& t : staged) {
            if (t == *game) order.push_back(t);
        }
    }
    for (const auto& t : staged) {
        if (!game || t != *game) order.push_back(t);
    }

    std::optional<GameSwap> game_swap;
    std::vector<Done> done;
    std::optional<std::string> failure;
    std::size_t failed_at = order.size();
    for (std::size_t i = 0; i < order.size() && !failure; ++i) {
        if (game && order[i] == *game) {
            auto r = swap_game(order[i], rename);
            if (r) game_swap = std::move(*r);
            else failure = r.error();
        } else {
            auto r = swap_one(order[i], rename);
            if (r) done.push_back(std::move(*r));
            else failure = r.error();
        }
        if (failure) failed_at = i;
    }
    if (!failure) {
        if (auto finished = finish(); !finished) failure = finished.error();
    }

    if (failure) {
        for (std::size_t i = failed_at; i < order.size(); ++i) remove_quietly(staged_path(order[i]));
        roll_back(done);
        if (game_swap) {
            if (game_swap->backup) {
                (void)platform_rename(*game_swap->backup, game_swap->target);
            } else {
                remove_quietly(game_swap->target);
            }
        }
        return err(std::move(*failure));
    }

    for (const auto& d : done) {
        if (d.had_backup) remove_quietly(backup_path(d.target));
    }
    if (game_swap && game_swap->backup) remove_quietly(*game_swap->backup);
    return {};
}

}  // namespace launcher
