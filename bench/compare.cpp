#include "compare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

namespace vorlix_bench {
namespace {

std::vector<std::pair<std::string, std::string>>& pairs() {
    static std::vector<std::pair<std::string, std::string>> p;
    return p;
}

// Keeps the bytes per second of every finished benchmark by its name.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end() && !r.error_occurred) rates[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

void time_command(benchmark::State& state, const std::string& command, std::uint64_t bytes) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int rc = std::system(("{ " + command + "; } >/dev/null").c_str());
        auto end = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError(("command failed: " + command).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void write_noise_file(const std::filesystem::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < size; done += block.size() * 8) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const std::uint64_t n = std::min<std::uint64_t>(block.size() * 8, size - done);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
    if (!out.flush()) {
        fmt::print(stderr, "cannot write {}\n", path.string());
        std::exit(1);
    }
}

void compare(const std::string& ours, const std::string& peer) { pairs().emplace_back(ours, peer); }

std::filesystem::path scratch() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    for (const auto& [ours, peer] : pairs()) {
        auto a = collector.rates.find(ours);
        auto b = collector.rates.find(peer);
        if (a == collector.rates.end() || b == collector.rates.end()) continue;
        fmt::print("ratio {} / {}: {:.2f} ({:.0f} MB/s vs {:.0f} MB/s)\n", ours, peer, a->second / b->second,
                   a->second / 1e6, b->second / 1e6);
    }
    return 0;
}

}  // namespace vorlix_bench
