#pragma once
// Work on numbered items spread over a few threads, for jobs whose outcome is
// judged in item order afterwards (the first failure by number is the one
// reported, whichever thread met it).

#include <algorithm>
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

// As `for_each_index`, but the indices are handed out in runs of consecutive
// ones, a few runs per thread: items that sit together (the files of one
// folder) mostly go to one thread, so threads that create or remove names do not
// queue on the same folder's lock. `stop_after` is checked before every index.
template <class MakeWork>
void for_each_run(std::size_t count, unsigned threads, std::atomic<std::size_t>& stop_after,
                  const MakeWork& make_work) {
    if (threads <= 1) {
        auto work = make_work();
        for (std::size_t i = 0; i < count && i <= stop_after.load(std::memory_order_relaxed); ++i) work(i);
        return;
    }
    // Small enough that a thread left with the last long run does not keep the others waiting.
    const std::size_t runs = std::min<std::size_t>(count, std::size_t{threads} * 8);
    const std::size_t length = runs == 0 ? 0 : (count + runs - 1) / runs;
    for_each_index(runs, threads, stop_after, [&] {
        return [&, work = make_work()](std::size_t run) mutable {
            const std::size_t end = std::min(count, (run + 1) * length);
            for (std::size_t i = run * length; i < end && i <= stop_after.load(std::memory_order_relaxed); ++i) {
                work(i);
            }
        };
    });
}

// How many threads work on `items` items when each thread should get at least
// `per_thread` of them: the cores the process may use, fewer for little work.
inline unsigned threads_for(std::size_t items, std::size_t per_thread) {
    const std::size_t wanted = per_thread == 0 ? items : items / per_thread;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(usable_cores(), wanted)));
}

// Lowers `first` to `i` unless it already holds a smaller index.
inline void note_failure(std::atomic<std::size_t>& first, std::size_t i) {
    auto seen = first.load(std::memory_order_relaxed);
    while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
}

}  // namespace vlk_platform
