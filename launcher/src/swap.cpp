#include "swap.hpp"

#include <fmt/format.h>

#include "journal.hpp"
#include "log.hpp"
#include "release_manifest/format.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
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

namespace {

// Only a target that is not there counts as new: one we merely cannot look at
// may exist, and a roll-back would then delete it.
using Presence = Result<std::optional<vlk_platform::FileKind>>;

// `swap_one` with the target's own kind already looked at.
Result<Done> swap_one_seen(const fs::path& target, const Presence& kind, const Rename& rename) {
    bool had_backup = false;
    auto shown = [&] { return vlk_platform::utf8_of(target); };
    if (!kind) return err(fmt::format("replace {} failed: {}", shown(), kind.error()));
    if (*kind) {
        if (**kind != vlk_platform::FileKind::File) return err(fmt::format("replace {} failed: not a file", shown()));
        if (auto moved = rename(target, backup_path(target)); !moved) {
            return err(fmt::format("replace {} failed: {}", shown(), moved.error()));
        }
        had_backup = true;
    }
    if (auto placed = rename(staged_path(target), target); !placed) {
        if (had_backup) (void)platform_rename(backup_path(target), target);
        return err(fmt::format("replace {} failed: {}", shown(), placed.error()));
    }
    return Done{target, had_backup};
}

}  // namespace

Result<Done> swap_one(const fs::path& target, const Rename& rename) {
    return swap_one_seen(target, vlk_platform::own_kind_if_present(target), rename);
}

Result<GameSwap> swap_game(const fs::path& game, const Rename& rename) {
    std::optional<fs::path> backup;
    if (vlk_platform::is_file(game)) {
        // A copy, not a move: a running game keeps its file, and the move below
        // then fails before anything else has been touched. The copy is made
        // beside the backup and renamed, so that a backup that exists is whole,
        // and it is on the disk before then: an undo after a power cut puts it back.
        const fs::path partial = temporary_path(backup_path(game));
        auto copied = vlk_platform::copy_file_synced(game, partial);
        if (copied) copied = vlk_platform::rename_replace(partial, backup_path(game));
        if (!copied) {
            remove_quietly(partial);
            return err(fmt::format("back up {} failed: {}", names::game, copied.error()));
        }
        backup = backup_path(game);
    }
    if (!rename(staged_path(game), game)) {
        if (backup) remove_quietly(*backup);
        return err(std::string(vlk_ui::en(vlk_ui::keys::close_game_before_updating)));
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

namespace {

// The journal of a swap in this order: how each target will be put in place,
// and what each target is now. The backups left by a swap that ended before
// journals were kept would be taken for this swap's own: they go first.
Result<Journal> plan(const std::vector<fs::path>& order, const std::optional<fs::path>& game, const JournalAt& at,
                     std::vector<Presence>& kinds) {
    Journal journal;
    journal.tag = at.tag;
    if (at.tag) {
        auto version = vlk_platform::read_file(in_folder(at.folder, names::version));
        journal.version_changes = !version || *version != *at.tag;
    }
    // Each folder listed once: nearly always the backup name is free, and a
    // removal tried on every name would nearly always fail.
    vlk_platform::FolderListings listed;
    for (const auto& target : order) {
        const auto relative = vlk_platform::generic_utf8_of(target.lexically_relative(at.folder));
        if (!release_manifest::is_safe_path(relative)) {
            return err(
                fmt::format("{} is outside {}", vlk_platform::utf8_of(target), vlk_platform::utf8_of(at.folder)));
        }
        // Only a target that is not there at all is created, and so removed by an undo.
        kinds.push_back(vlk_platform::own_kind_if_present(target));
        const bool there = kinds.back() && kinds.back()->has_value();
        Journal::Method method;
        if (game && target == *game) {
            method = there ? Journal::Method::GameReplace : Journal::Method::GameCreate;
        } else {
            method = there ? Journal::Method::Replace : Journal::Method::Create;
        }
        if (listed.may_exist(backup_path(target))) remove_quietly(backup_path(target));
        journal.targets.push_back(Journal::Target{relative, method});
    }
    return journal;
}

// The swap's order: the game first, the others as staged.
std::vector<fs::path> swap_order(const std::vector<fs::path>& staged, const std::optional<fs::path>& game) {
    std::vector<fs::path> order;
    if (game) {
        for (const auto& t : staged) {
            if (t == *game) order.push_back(t);
        }
    }
    for (const auto& t : staged) {
        if (!game || t != *game) order.push_back(t);
    }
    return order;
}

// Plans the journal of `order` and writes it; on failure none is left.
Result<Journal> write_plan(const std::vector<fs::path>& order, const std::optional<fs::path>& game,
                           const JournalAt& at, std::vector<Presence>& kinds) {
    auto planned = plan(order, game, at, kinds);
    if (planned) {
        if (auto written = write_journal(at.folder, *planned); !written) planned = std::move(written).take_error();
    }
    if (!planned) {
        (void)remove_journal(at.folder);
        return err(fmt::format("could not write the update journal: {}", planned.error()));
    }
    return planned;
}

}  // namespace

Result<Journal> journal_targets(const std::vector<fs::path>& targets, const std::optional<fs::path>& game,
                                const JournalAt& at) {
    std::vector<Presence> kinds;
    return write_plan(swap_order(targets, game), game, at, kinds);
}

SwapGate::Hold::Hold(SwapGate& gate) : gate_(gate) {
    std::unique_lock lock(gate_.mutex_);
    gate_.changed_.wait(lock, [this] { return !gate_.closed_; });
    ++gate_.running_;
}

SwapGate::Hold::~Hold() {
    {
        std::lock_guard lock(gate_.mutex_);
        --gate_.running_;
    }
    gate_.changed_.notify_all();
}

bool SwapGate::busy() const {
    std::lock_guard lock(mutex_);
    return running_ > 0;
}

void SwapGate::close_and_wait() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.wait(lock, [this] { return running_ == 0; });
}

SwapGate& swap_gate() {
    static SwapGate gate;
    return gate;
}

Result<void> swap_staged(const std::vector<fs::path>& staged, const std::optional<fs::path>& game,
                         const Finish& finish, const Rename& rename, const std::optional<JournalAt>& at) {
    const SwapGate::Hold running(swap_gate());
    TimedStep swapping("swap");
    const auto order = swap_order(staged, game);

    std::optional<Journal> journal;
    std::vector<Presence> kinds;
    if (at) {
        auto planned = write_plan(order, game, *at, kinds);
        if (!planned) {
            for (const auto& t : order) remove_quietly(staged_path(t));
            return std::move(planned).take_error();
        }
        journal = std::move(*planned);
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
            // What the plan saw is still there: the folder is the swap's alone.
            auto r = i < kinds.size() ? swap_one_seen(order[i], kinds[i], rename) : swap_one(order[i], rename);
            if (r) done.push_back(std::move(*r));
            else failure = r.error();
        }
        if (failure) failed_at = i;
    }
    if (!failure) {
        // Every move is on the disk before the commit point can be: a power cut
        // must not keep the commit and lose a move.
        if (journal) sync_folders_of(order, at->folder);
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
        // What a restoring move could not put back stays journaled for the next start.
        if (journal && undo_swap(at->folder, *journal)) (void)remove_journal(at->folder);
        return err(std::move(*failure));
    }

    if (journal) {
        // The commit point is behind: a swap cut short from here on is cleaned up,
        // not undone. A repair has no version file to show that; the journal does.
        journal->committed = true;
        (void)write_journal(at->folder, *journal);
    }
    swapping.end();
    const TimedStep cleaning("clean-up");
    std::vector<fs::path> backups;
    for (const auto& d : done) {
        if (d.had_backup) backups.push_back(backup_path(d.target));
    }
    if (game_swap && game_swap->backup) backups.push_back(*game_swap->backup);
    // Every staged copy was moved into place and every backup is gone: nothing
    // is left for the journal to finish. Only when a removal failed is the
    // folder looked over again.
    const bool cleaned = vlk_platform::remove_files(backups, vlk_platform::removal_threads()).ok();
    if (journal) {
        // The removals are on the disk before the journal that would finish them
        // goes: a power cut must not keep backups that no journal accounts for.
        if (cleaned) sync_folders_of(backups, at->folder);
        if (cleaned || complete_swap(at->folder, *journal)) (void)remove_journal(at->folder);
    }
    return {};
}

}  // namespace launcher
