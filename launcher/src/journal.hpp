#pragma once
// The swap journal: before a swap moves its first file it records in the
// installation folder what it will replace and create, so that a swap cut short
// (a kill, a power cut, a closed window) is finished at the next start: undone
// before its commit point, its clean-up completed after it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vlk_platform/result.hpp"
#include "working_names.hpp"

namespace launcher {

struct Journal {
    // How one target is put in place, and so how it is undone.
    enum class Method {
        Replace,      // an existing file moved to its backup, the staged copy moved in
        Create,       // a new file: the staged copy moved in
        GameReplace,  // the game: its backup is a copy; the staged copy moved over it
        GameCreate,   // the game where there was none
        Remove,       // a file removed once the swap has committed; nothing to undo before
    };
    struct Target {
        std::string path;  // relative to the installation folder, "/" between components
        Method method;
    };

    // The tag the swap writes into "version.txt"; none for a repair.
    std::optional<std::string> tag;
    // "version.txt" held something else before, so that holding the tag now shows
    // that the swap got past its commit point.
    bool version_changes = false;
    std::vector<Target> targets;
    // Written once every file is in place and the last step has run.
    bool committed = false;

    std::string render() const;
    static vlk_platform::Result<Journal> parse(std::string_view text);
};

// ".vorlix-swap" in the installation folder.
std::filesystem::path journal_path(const std::filesystem::path& folder);

// Writes the journal beside its place, on the disk, then renames it into place.
vlk_platform::Result<void> write_journal(const std::filesystem::path& folder, const Journal& journal);
// Waits until the folders holding the paths, and the folders above them up to
// `top` (the installation folder, which holds every path), have their entries
// on the disk, each folder once: after the renames and removals in them and
// before the record that depends on those is written or removed.
void sync_folders_of(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& top);

// Removes the journal once nothing is left for it to finish.
vlk_platform::Result<void> remove_journal(const std::filesystem::path& folder);

// Puts every target of an unfinished journal back as it was: backups over their
// targets, new files and staged copies removed. Goes on past failures and gives
// the first one.
vlk_platform::Result<void> undo_swap(const std::filesystem::path& folder, const Journal& journal);
// Removes what a committed swap leaves behind: backups and staged copies.
vlk_platform::Result<void> complete_swap(const std::filesystem::path& folder, const Journal& journal);

// What the start-up recovery did.
enum class Recovered {
    Nothing,     // no journal
    RolledBack,  // a swap cut short before its commit point was undone
    Completed,   // a swap cut short after its commit point was cleaned up
};

// True when an update or a repair was cut short here: there is a journal, a
// stage or a downloaded bundle for `recover_folder` to deal with.
bool interrupted_update(const std::filesystem::path& folder);

// Finishes a swap cut short, then removes what an install or a repair cut short
// leaves behind (staged copies, the stage, the downloaded bundles). Runs before
// anything reads the folder; the caller keeps other launchers out meanwhile. On
// failure the journal stays, to be finished at a later start.
vlk_platform::Result<Recovered> recover_folder(const std::filesystem::path& folder);

// Puts a launcher copy lost between the two renames of its update back from its
// backup, and removes the copies an update or a set-up cut short leaves beside it.
void recover_launcher_copy(const std::filesystem::path& folder);

}  // namespace launcher
