// A checked download of a 512 MiB file from the local HTTPS test site, beside
// `curl -o` of the same file followed by `sha256sum`, and beside `curl -o` alone.
#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compare.hpp"
#include "net.hpp"
#include "release_manifest/build.hpp"
#include "vorlix_testing/https_site.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t file_size = 512ull << 20;

struct Fixture {
    fs::path dir;
    fs::path source;
    fs::path ca;
    std::string sha256;
    vorlix_testing::HttpsSite site;

    Fixture() : dir(vorlix_bench::scratch() / fmt::format("vorlix-download-bench-{}", ::getpid())) {
        fs::create_directories(dir);
        source = dir / "bundle.zip";
        vorlix_bench::write_noise_file(source, file_size);
        auto d = release_manifest::digest_file(source);
        if (!d) throw std::runtime_error(d.error());
        sha256 = d->sha256;
        ca = dir / "test-ca.pem";
        std::ofstream(ca) << site.ca_pem();
        site.serve("/downloads/bundle.zip", vorlix_testing::Reply::from_file(source));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void download_expecting_512MiB(benchmark::State& state) {
    auto& f = fixture();
    const launcher::Network net{f.site.ca_pem(), std::chrono::seconds(60)};
    auto ch = launcher::Channel::make();
    const fs::path dest = f.dir / "ours.zip";
    for (auto _ : state) {
        auto r = launcher::download_expecting(f.site.url("/downloads/bundle.zip"), dest, ch.tx,
                                              launcher::Expected{f.sha256, file_size}, net);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(ch.rx.drain());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file_size) * state.iterations());
}

std::string curl_command() {
    auto& f = fixture();
    return fmt::format("curl -sS --fail --cacert {} -o {} {}", vorlix_bench::shell_quote(f.ca.string()),
                       vorlix_bench::shell_quote((f.dir / "curl.zip").string()),
                       vorlix_bench::shell_quote(f.site.url("/downloads/bundle.zip")));
}

void curl_then_sha256sum_512MiB(benchmark::State& state) {
    vorlix_bench::time_command(
        state, curl_command() + " && sha256sum " + vorlix_bench::shell_quote((fixture().dir / "curl.zip").string()),
        file_size);
}

void curl_alone_512MiB(benchmark::State& state) { vorlix_bench::time_command(state, curl_command(), file_size); }

}  // namespace

BENCHMARK(download_expecting_512MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(curl_then_sha256sum_512MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(curl_alone_512MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
    vorlix_bench::compare("download_expecting_512MiB/iterations:3/real_time",
                          "curl_then_sha256sum_512MiB/iterations:3/manual_time");
    vorlix_bench::compare("download_expecting_512MiB/iterations:3/real_time",
                          "curl_alone_512MiB/iterations:3/manual_time");
    fixture();  // the file and the site exist before any timing starts
    return vorlix_bench::run(argc, argv);
}
