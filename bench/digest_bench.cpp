// The digest of a 1 GiB file raced against `openssl dgst -sha256`, and the
// manifest parser on a manifest of 100,000 files (Google Benchmark; its peer
// is none, its aim 400 MB/s).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "release_manifest/build.hpp"
#include "release_manifest/format.hpp"

namespace fs = std::filesystem;
using namespace release_manifest;

namespace {

// main() lowers this for a small run. That has to happen before the benchmark first runs, because
// manifest_parse() builds its text once and keeps it.
int manifest_files = 100000;

// Fills a manifest with made-up entries and renders it to text, so the parser reads what the
// project's own writer produces. The fixed seed gives the same digests and sizes on every run.
std::string big_manifest() {
    Manifest m;
    m.tag = "v1.0.0";
    m.os = "windows";
    m.bundle = Artifact{"vorlix-v1.0.0-windows-x64.zip", std::string(64, 'a'), 123456789};
    m.launcher_entry = Launcher{"launcher.exe", std::string(64, 'b'), 4567890, Version{0, 17, 5}};
    std::mt19937_64 rng(11);
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < manifest_files; ++i) {
        std::string digest(64, '0');
        for (auto& c : digest) c = hex[rng() & 15];
        // The path spreads files over folders: number 12345 becomes
        // data/pack012/sub03/asset-012345.bin.
        m.files.push_back(FileEntry{fmt::format("data/pack{:03}/sub{:02}/asset-{:06}.bin", i / 1000, (i / 100) % 10, i),
                                    digest, rng() % 10000000});
    }
    return Manifest::render(m);
}

void manifest_parse(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count. The text is built once, ahead of the timed loop.
    static const std::string text = big_manifest();
    for (auto _ : state) {
        auto m = Manifest::parse(text);
        if (!m) state.SkipWithError(m.error().c_str());
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.counters["files"] = manifest_files;
}

// Races digest_file against openssl on the same file; both must agree on the digest.
void race_digest(const vorlix_bench::Options& opts, std::uint64_t file_size) {
    const auto file = vorlix_bench::scratch() / fmt::format("vorlix-digest-bench-{}.bin", ::getpid());
    vorlix_bench::remove_on_failure(file);
    vorlix_bench::write_noise_file(file, file_size);
    std::string ours_digest;
    vorlix_bench::Side ours{"digest_file", nullptr, [&]() -> std::string {
                                auto d = digest_file(file);
                                if (!d) return d.error();
                                // Kept outside the timed run so that it can be compared with
                                // openssl's answer after the race. Each round overwrites it.
                                ours_digest = std::string(d->sha256);
                                return {};
                            }};
    const auto out = file.string() + ".openssl";
    vorlix_bench::remove_on_failure(out);
    auto peer = vorlix_bench::command_side(
        "openssl dgst -sha256", fmt::format("openssl dgst -sha256 -r -out {} {}", vorlix_bench::shell_quote(out),
                                            vorlix_bench::shell_quote(file.string())));
    vorlix_bench::race(fmt::format("digest of a {} MiB file", file_size >> 20), ours, peer, opts.rounds, file_size);
    std::string theirs;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        // With -r the output begins with the 64 hex digits. The 65th byte stays zero and ends the
        // string.
        char buf[65] = {};
        if (std::fread(buf, 1, 64, f) == 64) theirs = buf;
        std::fclose(f);
    }
    std::error_code ec;
    // Both files go before the comparison, so they are removed whether or not the digests agree.
    fs::remove(file, ec);
    fs::remove(out, ec);
    if (theirs != ours_digest) vorlix_bench::fail(fmt::format("openssl says {}, we say {}", theirs, ours_digest));
}

}  // namespace

BENCHMARK(manifest_parse)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    auto opts = vorlix_bench::options(argc, argv);
    if (opts.small) manifest_files = 1000;
    // With no rounds the digest comparison is skipped along with the race, as neither side would
    // have produced a digest.
    if (opts.rounds > 0) race_digest(opts, opts.small ? 8ull << 20 : 1ull << 30);

    std::vector<char*> args(argv, argv + argc);
    std::string quick = "--benchmark_min_time=0.01";
    // The vector holds a bare pointer into quick, so quick has to live until Initialize() has read
    // the arguments.
    if (opts.small) args.insert(args.begin() + 1, quick.data());  // a later flag of the caller's wins
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
