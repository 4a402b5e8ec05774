// Digest of a 1 GiB file beside `openssl dgst -sha256` and `sha256sum`, and the
// manifest parser on a manifest of 100,000 files.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "release_manifest/build.hpp"
#include "release_manifest/format.hpp"

namespace fs = std::filesystem;
using namespace release_manifest;

namespace {

constexpr std::uint64_t file_size = 1ull << 30;

const fs::path& big_file() {
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / fmt::format("vorlix-digest-bench-{}.bin", ::getpid());
        vorlix_bench::write_noise_file(p, file_size);
        return p;
    }();
    return path;
}

void digest_file_1GiB(benchmark::State& state) {
    for (auto _ : state) {
        auto d = digest_file(big_file());
        if (!d) state.SkipWithError(d.error().c_str());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_size) * state.iterations());
}

void openssl_dgst_1GiB(benchmark::State& state) {
    vorlix_bench::time_command(state, "openssl dgst -sha256 " + vorlix_bench::shell_quote(big_file()), file_size);
}

void sha256sum_1GiB(benchmark::State& state) {
    vorlix_bench::time_command(state, "sha256sum " + vorlix_bench::shell_quote(big_file()), file_size);
}

std::string big_manifest() {
    Manifest m;
    m.tag = "v1.0.0";
    m.os = "windows";
    m.bundle = Artifact{"vorlix-v1.0.0-windows-x64.zip", std::string(64, 'a'), 123456789};
    m.launcher_entry = Launcher{"launcher.exe", std::string(64, 'b'), 4567890, Version{0, 17, 5}};
    std::mt19937_64 rng(11);
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 100000; ++i) {
        FileEntry f;
        f.path = fmt::format("data/pack{:03}/sub{:02}/asset-{:06}.bin", i / 1000, (i / 100) % 10, i);
        std::string digest(64, '0');
        for (auto& c : digest) c = hex[rng() & 15];
        f.sha256 = digest;
        f.size = rng() % 10000000;
        m.files.push_back(std::move(f));
    }
    return Manifest::render(m);
}

void manifest_parse_100k(benchmark::State& state) {
    static const std::string text = big_manifest();
    for (auto _ : state) {
        auto m = Manifest::parse(text);
        if (!m) state.SkipWithError(m.error().c_str());
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["files"] = 100000;
}

}  // namespace

BENCHMARK(digest_file_1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(openssl_dgst_1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(sha256sum_1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(manifest_parse_100k)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    vorlix_bench::compare("digest_file_1GiB/iterations:3", "openssl_dgst_1GiB/iterations:3/manual_time");
    vorlix_bench::compare("digest_file_1GiB/iterations:3", "sha256sum_1GiB/iterations:3/manual_time");
    big_file();  // made before any timing starts
    int rc = vorlix_bench::run(argc, argv);
    std::error_code ec;
    fs::remove(big_file(), ec);
    return rc;
}
