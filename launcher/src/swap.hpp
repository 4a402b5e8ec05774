#pragma once
// Putting staged copies in place as one transaction: every target gets its new
// content and the caller's last step runs, or the folder is put back as it was.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vlk_platform/result.hpp"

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

// The path's full text followed by ".vorlix-old".
std::filesystem::path backup_path(const std::filesystem::path& path);

vlk_platform::Result<void> swap_staged(const std::vector<std::filesystem::path>& staged,
                                       const std::optional<std::filesystem::path>& game, const Finish& finish,
                                       const Rename& rename);
vlk_platform::Result<Done> swap_one(const std::filesystem::path& target, const Rename& rename);
vlk_platform::Result<GameSwap> swap_game(const std::filesystem::path& game, const Rename& rename);
void roll_back(const std::vector<Done>& done);

}  // namespace launcher
