#pragma once

#include <cstdint>

namespace launcher {

// The outcome of a successful verify: how many game files were checked and how
// many of them had to be replaced (0 when nothing was damaged).
struct Verified {
    std::uint64_t total = 0;
    std::uint64_t repaired = 0;
};

}  // namespace launcher
