#pragma once
// Runs our benchmarks beside the peer tools they compete with, and prints the
// throughput ratios at the end of the run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorlix_bench {

// Times a shell command over `iterations` runs; the benchmark's bytes_processed
// is set from `bytes` per run. A failing command ends the benchmark with an error.
void time_command(benchmark::State& state, const std::string& command, std::uint64_t bytes);

// The benchmark main: runs everything, then prints "<ours> / <peer>" throughput
// ratios for every pair registered with `compare`.
void compare(const std::string& ours, const std::string& peer);
int run(int argc, char** argv);

// Where benchmarks keep their files: in memory where the system offers it, so
// that the disk's write-back does not decide the race.
std::filesystem::path scratch();

// Shell-quotes a path for time_command.
std::string shell_quote(const std::string& s);

// Writes `size` bytes of incompressible pseudo-random data to a new file.
void write_noise_file(const std::filesystem::path& path, std::uint64_t size);

}  // namespace vorlix_bench
