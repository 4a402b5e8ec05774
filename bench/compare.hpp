#pragma once
// Races our code against the standard tool that does the same step, fairly:
// the two sides take turns run by run (which goes first alternates, so a
// machine that speeds up or slows down during the run tilts neither), each run
// is timed by the wall clock, each side's clean-up runs untimed before each of
// its runs, and the ratio of the two times is taken round by round.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vlk_platform/pool.hpp"

namespace vorlix_bench {

// One side of a race. `prepare` (may be empty) runs untimed before every run;
// `run` is timed and gives an empty text on success, else what failed.
struct Side {
    std::string name;
    std::function<void()> prepare;
    std::function<std::string()> run;
};

// A side that runs a shell command (its output thrown away); `prepare`, when
// given, is a shell command run untimed before each run.
Side command_side(std::string name, std::string command, std::string prepare = "");

// What the command line asks of a benchmark: `--rounds N` (default 5; 0 runs
// no race, only what Google Benchmark times), and
// `--small`, which shrinks the data so that CI can check that every side
// runs and agrees, not how fast. Arguments it does not know stay in argv.
struct Options {
    int rounds = 5;
    bool small = false;
};
Options options(int& argc, char** argv);

// Runs both sides `rounds` times, alternating which goes first, and prints the
// min / median / max of each side's wall time and of the time ratio ours / peer
// (below 1: ours is faster). A failing run stops the program with its message.
// Returns the median time ratio.
double race(const std::string& title, const Side& ours, const Side& peer, int rounds, std::uint64_t bytes);

// As above against several peers in the same rounds: each round runs every
// side once, in the order ours, peer 1, peer 2, ... and the reverse order the
// next round, so that ours goes before and after each peer equally often.
// Prints a ratio line for each peer and returns their median ratios, in order.
std::vector<double> race(const std::string& title, const Side& ours, const std::vector<const Side*>& peers,
                         int rounds, std::uint64_t bytes);

// Runs one side alone `rounds` times and prints min / median / max of its time.
void time_alone(const std::string& title, const Side& side, int rounds, std::uint64_t bytes);

// Keeps the calling thread, and every thread and process it starts from now on,
// on `cores` of the processors it may use (the first ones). False when it cannot.
bool pin_to_cores(unsigned cores);

// The processors this process may run on: the launcher's own rule.
using vlk_platform::usable_cores;

// Where benchmarks keep their files: in memory where the system offers it, so
// that the disk's write-back does not decide the race.
std::filesystem::path scratch();

// The memory file system (tmpfs) where the system has one at its usual place;
// none where it has not.
std::optional<std::filesystem::path> memory_folder();

// The kind of file system that holds the path and what it is mounted from (for
// example "ext4 on /dev/vda").
std::string file_system_of(const std::filesystem::path& path);

// Where a benchmark whose figures depend on the file system writes: the working
// folder, on its disk, or with `in_memory` the memory file system. Prints which
// as the benchmark's first line, and stops the program when there is none.
std::filesystem::path working_place(const std::string& bench, bool in_memory);

// Writes out everything the file system holding `place` still has to write,
// and waits for it. Run untimed before each side of a race on a disk, so that
// neither side starts with the other's data still waiting to go to the disk:
// its write-out would otherwise fall into the next side's time.
void settle_disk(const std::filesystem::path& place);

// The load averages over 1, 5 and 15 minutes: the figures of a shared machine
// mean little without them.
std::string load_average();

// Shell-quotes a text for a command line.
std::string shell_quote(const std::string& s);

// Writes `size` bytes of incompressible pseudo-random data to a new file.
void write_noise_file(const std::filesystem::path& path, std::uint64_t size);

// Stops the program with a message, removing the folders handed to `remove_on_failure`.
[[noreturn]] void fail(const std::string& what);
void remove_on_failure(const std::filesystem::path& folder);

}  // namespace vorlix_bench
