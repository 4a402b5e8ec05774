// A full install of a 1 GiB release in 10,000 files from the local HTTPS test
// site, beside the same work done by curl, sha256sum and bsdtar; then a verify of
// that installation beside `sha256sum -c` and `openssl dgst -sha256`.
#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compare.hpp"
#include "install.hpp"
#include "verify.hpp"
#include "vorlix_testing/release_site.hpp"
#include "vorlix_testing/zip_builder.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int file_count = 10000;
constexpr std::uint64_t file_size = (1ull << 30) / file_count;
constexpr std::uint64_t total_bytes = file_size * file_count;

std::string quoted(const fs::path& p) { return vorlix_bench::shell_quote(p.string()); }

struct Fixture {
    fs::path dir = vorlix_bench::scratch() / fmt::format("vorlix-install-bench-{}", ::getpid());
    vorlix_testing::ReleaseSite rs;
    vorlix_testing::Published release;
    fs::path ca = dir / "test-ca.pem";
    fs::path list = dir / "sha256sums.txt";  // the manifest's files as sha256sum -c reads them

    Fixture() {
        fs::create_directories(dir);
        vorlix_testing::ReleaseFiles files;
        files.method = vorlix_testing::ZipMethod::Stored;
        // Noise does not compress: stored entries keep the bundle at the release's size.
        auto noise_path = dir / "noise.bin";
        vorlix_bench::write_noise_file(noise_path, total_bytes);
        std::ifstream noise(noise_path, std::ios::binary);
        for (int i = 0; i < file_count; ++i) {
            std::string content(file_size, '\0');
            noise.read(content.data(), static_cast<std::streamsize>(content.size()));
            auto path = i == 0 ? std::string("vorlix.exe") : fmt::format("data/pack{:02}/asset-{:05}.bin", i / 500, i);
            files.files.emplace_back(path, std::move(content));
        }
        fs::remove(noise_path);
        release = rs.publish("v1", files);
        std::ofstream(ca) << rs.site.ca_pem();
        std::ofstream out(list);
        for (const auto& f : release.parsed.files) out << f.sha256 << "  " << f.path << "\n";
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

void install_1GiB_10k_files(benchmark::State& state) {
    auto& f = fixture();
    const launcher::Network net{f.rs.site.ca_pem(), std::chrono::seconds(60)};
    auto ch = launcher::Channel::make();
    const launcher::Trust trust{f.rs.key};
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.dir / "ours");
        state.ResumeTiming();
        auto r = launcher::apply_update_with(trust, f.dir / "ours", f.rs.bundle_url(f.release), "v1", ch.tx, net);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(ch.rx.drain());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total_bytes) * state.iterations());
}

// The peers' install: download, check the bundle, unpack, check every file.
void curl_sha256sum_bsdtar_1GiB_10k_files(benchmark::State& state) {
    auto& f = fixture();
    auto tree = f.dir / "peers";
    auto zip = f.dir / "peers.zip";
    auto command = fmt::format(
        "rm -rf {tree} && mkdir -p {tree} && curl -sS --fail --cacert {ca} -o {zip} {url} && sha256sum {zip} && "
        "bsdtar -x -f {zip} -C {tree} && cd {tree} && sha256sum --quiet -c {list}",
        fmt::arg("tree", quoted(tree)), fmt::arg("ca", quoted(f.ca)), fmt::arg("zip", quoted(zip)),
        fmt::arg("url", vorlix_bench::shell_quote(f.rs.bundle_url(f.release))), fmt::arg("list", quoted(f.list)));
    vorlix_bench::time_command(state, command, total_bytes);
}

void verify_1GiB_10k_files(benchmark::State& state) {
    auto& f = fixture();
    const launcher::Network net{f.rs.site.ca_pem(), std::chrono::seconds(60)};
    auto ch = launcher::Channel::make();
    for (auto _ : state) {
        auto r = launcher::repair_with_manifest(f.dir / "ours", f.release.parsed, f.rs.bundle_url(f.release), ch.tx, net);
        if (!r || r->repaired != 0) {
            state.SkipWithError(r ? "the installation was damaged" : r.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(ch.rx.drain());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total_bytes) * state.iterations());
}

void sha256sum_check_1GiB_10k_files(benchmark::State& state) {
    auto& f = fixture();
    vorlix_bench::time_command(state, fmt::format("cd {} && sha256sum --quiet -c {}", quoted(f.dir / "ours"), quoted(f.list)),
                               total_bytes);
}

void openssl_dgst_1GiB_10k_files(benchmark::State& state) {
    auto& f = fixture();
    vorlix_bench::time_command(
        state,
        fmt::format("cd {} && cut -c67- {} | xargs -d '\\n' openssl dgst -sha256", quoted(f.dir / "ours"), quoted(f.list)),
        total_bytes);
}

}  // namespace

// The order matters: the verifies read the installation the first benchmark made.
BENCHMARK(install_1GiB_10k_files)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(curl_sha256sum_bsdtar_1GiB_10k_files)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(verify_1GiB_10k_files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(sha256sum_check_1GiB_10k_files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(openssl_dgst_1GiB_10k_files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv) {
    vorlix_bench::compare("install_1GiB_10k_files/iterations:2/real_time",
                          "curl_sha256sum_bsdtar_1GiB_10k_files/iterations:2/manual_time");
    vorlix_bench::compare("verify_1GiB_10k_files/iterations:3/real_time",
                          "sha256sum_check_1GiB_10k_files/iterations:3/manual_time");
    vorlix_bench::compare("verify_1GiB_10k_files/iterations:3/real_time",
                          "openssl_dgst_1GiB_10k_files/iterations:3/manual_time");
    fixture();  // the release exists before any timing starts
    return vorlix_bench::run(argc, argv);
}
