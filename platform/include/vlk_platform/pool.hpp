#pragma once
// Work on numbered items spread over a few threads, for jobs whose outcome is
// judged in item order afterwards (the first failure by number is the one
// reported, whichever thread met it).

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vlk_platform {

// How many threads the process may keep busy at once: the processors its
// affinity mask allows (a launcher held to one core by the player or a job
// object gets one thread), else the processors the system has. Every pool of
// the process takes its thread count from here, capped by its own work.
unsigned usable_cores();

// Runs every index below `count` on `threads` threads of which the caller is
// one. Each thread first calls `make_work()` and then the callable it returns on
// each index it takes, so a thread can keep state of its own across its items.
// Indices are handed out in ascending order; once `stop_after` holds an index,
// no index above it is started. A thread that cannot be started leaves its
// share to the others (at worst the caller does it all). What a thread throws is
// thrown again here, once every thread has stopped.
template <class MakeWork>
void for_each_index(std::size_t count, unsigned threads, std::atomic<std::size_t>& stop_after,
                    const MakeWork& make_work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> abandoned{false};
    std::mutex failure_lock;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            auto work = make_work();
            while (!abandoned.load(std::memory_order_relaxed)) {
                auto i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= count || i > stop_after.load(std::memory_order_relaxed)) return;
                work(i);
            }
        } catch (...) {
            std::lock_guard lock(failure_lock);
            if (!failure) failure = std::current_exception();
            abandoned = true;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads > 0 ? threads - 1 : 0);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // the threads already started and the caller do the work
        }
    }
    run();
    for (auto& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

// Lowers `first` to `i` unless it already holds a smaller index.
inline void note_failure(std::atomic<std::size_t>& first, std::size_t i) {
    auto seen = first.load(std::memory_order_relaxed);
    while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
}

}  // namespace vlk_platform
