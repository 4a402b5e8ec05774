#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace launcher {

// The outcome of a successful verify: how many game files were checked and how
// many of them had to be replaced (0 when nothing was damaged).
struct Verified {
    std::uint64_t total = 0;
    std::uint64_t repaired = 0;
};

class Sender;

// The verify thread's body: checks the installed game files against the signed
// manifest of `tag`, repairs the damaged ones, and ends with one Verified message.
void verify_worker(std::filesystem::path install_dir, std::string site, std::string tag, Sender tx);

}  // namespace launcher
