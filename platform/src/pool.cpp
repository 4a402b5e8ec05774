/*
 * Counts the cores this process may run on, taking its affinity mask before the machine's total,
 * and never answers less than one.
 */
#include "vlk_platform/pool.hpp"

#include <algorithm>
#include <bitset>
#include <thread>

#ifdef _WIN32
#include "win32.hpp"
#elif defined(__linux__)
#include <sched.h>
#endif

namespace vlk_platform {

unsigned usable_cores() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    // A zero mask falls through to the general count; a mask of binary 1011 gives 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    }
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vlk_platform
