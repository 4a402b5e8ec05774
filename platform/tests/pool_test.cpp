#include "vlk_platform/pool.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <thread>

namespace {

// Held to one processor (as `taskset` or a job object would hold the launcher),
// the process counts one core, whatever the machine has; released, it counts
// them all again.
TEST(UsableCores, FollowsTheAffinityMask) {
    const unsigned all = vlk_platform::usable_cores();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const DWORD_PTR lowest = process & (~process + 1);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
    EXPECT_EQ(vlk_platform::usable_cores(), 1u);
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
#else
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(vlk_platform::usable_cores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
#endif
    EXPECT_EQ(vlk_platform::usable_cores(), all);
}

}  // namespace
