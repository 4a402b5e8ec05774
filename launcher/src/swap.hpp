#pragma once
// Putting staged copies in place as one transaction: every target gets its new
// content and the caller's last step runs, or the folder is put back as it was.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal.hpp"
#include "vlk_platform/result.hpp"
#include "working_names.hpp"

namespace launcher {

// Moves `from` over `to`, replacing it. The install and the repair pass the
// platform's rename; tests pass one that fails on demand.
using Rename = std::function<vlk_platform::Result<void>(const std::filesystem::path& from,
                                                        const std::filesystem::path& to)>;
// The platform's rename with replace.
vlk_platform::Result<void> platform_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// The caller's last step once every file is in place.
using Finish = std::function<vlk_platform::Result<void>()>;

struct Done {
    std::filesystem::path target;
    bool had_backup = false;
};

struct GameSwap {
    std::filesystem::path target;
    std::optional<std::filesystem::path> backup;
};

// Where a swap keeps its journal, and the tag its last step writes.
struct JournalAt {
    std::filesystem::path folder;        // the installation folder, which holds every target
    std::optional<std::string> tag;      // none for a repair
};

// With a journal, the swap records what it will do before its first rename and
// removes the record once it has cleaned up, so that a swap cut short is finished
// at the next start (journal.hpp).
vlk_platform::Result<void> swap_staged(const std::vector<std::filesystem::path>& staged,
                                       const std::optional<std::filesystem::path>& game, const Finish& finish,
                                       const Rename& rename, const std::optional<JournalAt>& journal = std::nullopt);
// Journals a swap of these targets before their staged copies are written, so
// that copies a cut-short run leaves wherever they went (through a linked
// folder too) are removed at the next start. The swap journals them again as
// it finds them. A failure leaves no journal.
vlk_platform::Result<Journal> journal_targets(const std::vector<std::filesystem::path>& targets,
                                              const std::optional<std::filesystem::path>& game,
                                              const JournalAt& at);
vlk_platform::Result<Done> swap_one(const std::filesystem::path& target, const Rename& rename);
vlk_platform::Result<GameSwap> swap_game(const std::filesystem::path& game, const Rename& rename);
void roll_back(const std::vector<Done>& done);

// Lets the window's closing wait for a running swap: the process must not end
// between a swap's first rename and the end of its clean-up (or roll-back).
class SwapGate {
public:
    // Held for the whole of one swap.
    class Hold {
    public:
        explicit Hold(SwapGate& gate);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        SwapGate& gate_;
    };

    // A swap is running.
    bool busy() const;
    // Waits for the running swaps to end; a swap that would start afterwards
    // waits for ever instead, so that nothing is moved while the process ends.
    void close_and_wait();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool closed_ = false;
};

// The one gate of the process, which every swap passes.
SwapGate& swap_gate();

}  // namespace launcher
