#pragma once
// What both halves of the process layer share.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "vlk_platform/process.hpp"

namespace vlk_platform::search {

// Each folder of a list such as PATH (separated by `separator`) in turn; the
// first for which `found` gives a path ends the walk.
std::optional<std::filesystem::path> each_folder(
    std::string_view list, char separator,
    const std::function<std::optional<std::filesystem::path>(std::string_view folder)>& found);

// The program's path as the child is started from it: found as find_program
// finds it, and made absolute when the child gets a working folder of its own.
Result<std::filesystem::path> program_path(const Command& command);

// The command as a detached start runs it: nobody reads a captured stream.
Command detached(const Command& command);

}  // namespace vlk_platform::search
