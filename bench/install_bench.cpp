// A full install of a 1 GiB release in 10,000 files from the local HTTPS test
// site, raced against the same work done by standard tools: curl, openssl dgst
// of the bundle, bsdtar, and openssl dgst of every file on every core. Then a
// verify of that installation raced against openssl dgst on every core.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compare.hpp"
#include "install.hpp"
#include "verify.hpp"
#include "vorlix_testing/release_site.hpp"
#include "vorlix_testing/zip_builder.hpp"

namespace fs = std::filesystem;
using vorlix_bench::shell_quote;

namespace {

std::string quoted(const fs::path& p) { return shell_quote(p.string()); }

struct Fixture {
    int file_count;
    std::uint64_t file_size;
    fs::path dir = vorlix_bench::scratch() / fmt::format("vorlix-install-bench-{}", ::getpid());
    vorlix_testing::ReleaseSite rs;
    vorlix_testing::Published release;
    fs::path ca = dir / "test-ca.pem";
    fs::path paths = dir / "paths.txt";        // the manifest's paths, one a line
    fs::path expected = dir / "expected.txt";  // what `openssl dgst -sha256 -r` prints for them, sorted

    Fixture(int count, std::uint64_t total) : file_count(count), file_size(total / static_cast<unsigned>(count)) {
        fs::create_directories(dir);
        vorlix_bench::remove_on_failure(dir);
        vorlix_testing::ReleaseFiles files;
        // Noise does not compress: stored entries keep the bundle at the release's size.
        files.method = vorlix_testing::ZipMethod::Stored;
        auto noise_path = dir / "noise.bin";
        vorlix_bench::write_noise_file(noise_path, file_size * static_cast<unsigned>(file_count));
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
        std::vector<std::string> lines;
        std::ofstream list(paths);
        for (const auto& f : release.parsed.files) {
            list << f.path << "\n";
            lines.push_back(fmt::format("{} *{}", std::string_view(f.sha256), f.path));
        }
        std::sort(lines.begin(), lines.end());
        std::ofstream out(expected);
        for (const auto& l : lines) out << l << "\n";
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::uint64_t bytes() const { return file_size * static_cast<unsigned>(file_count); }

    // Hashes every listed file under the current folder on every core and
    // compares the digests with the manifest's. Each openssl writes a file of
    // its own: output shared through one pipe would interleave mid-line.
    fs::path digests = dir / "digests";
    std::string parallel_check() const {
        auto cores = vorlix_bench::usable_cores();
        auto per_call = std::max(1, file_count / static_cast<int>(cores * 4));
        return fmt::format(
            "xargs -d '\\n' -P {} -n {} sh -c 'exec openssl dgst -sha256 -r -out \"$(mktemp -p \"$0\")\" \"$@\"' {} < {} "
            "&& cat {}/* | LC_ALL=C sort | cmp -s - {}",
            cores, per_call, quoted(digests), quoted(paths), quoted(digests), quoted(expected));
    }
    // The peers' clean-up before each check.
    std::string fresh_digests() const { return fmt::format("rm -rf {0} && mkdir {0}", quoted(digests)); }
};

}  // namespace

int main(int argc, char** argv) {
    auto opts = vorlix_bench::options(argc, argv);
    int count = opts.small ? 100 : 10000;
    std::uint64_t total = opts.small ? 8ull << 20 : 1ull << 30;
    // Another size of release: scripts/test-tsan wants one large enough to keep
    // every core busy and small enough for ThreadSanitizer's memory.
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const long long n = i + 1 < argc ? std::atoll(argv[i + 1]) : 0;
        if ((a != "--files" && a != "--mib") || n < 1) vorlix_bench::fail("unknown option or bad number: " + a);
        if (a == "--files") count = static_cast<int>(std::min<long long>(n, 100000));
        if (a == "--mib") total = static_cast<std::uint64_t>(std::min<long long>(n, 1 << 20)) << 20;
    }
    Fixture f(count, total);
    const auto title = fmt::format("{} MiB in {} files", f.bytes() >> 20, f.file_count);
    const auto cores = vorlix_bench::usable_cores();

    const launcher::Network net{f.rs.site.ca_pem(), std::chrono::seconds(60)};
    auto ch = launcher::Channel::make();
    const launcher::Trust trust{f.rs.key};
    const auto ours_dir = f.dir / "ours";
    const auto url = f.rs.bundle_url(f.release);

    vorlix_bench::Side install{"install (apply_update_with)", [&] { fs::remove_all(ours_dir); },
                               [&]() -> std::string {
                                   auto r = launcher::apply_update_with(trust, ours_dir, url, "v1", ch.tx, net);
                                   ch.rx.drain();
                                   return r ? std::string() : r.error();
                               }};
    const auto tree = f.dir / "peers";
    const auto zip = f.dir / "peers.zip";
    auto peers_install = vorlix_bench::command_side(
        fmt::format("curl, openssl dgst, bsdtar, xargs -P{} openssl dgst", cores),
        fmt::format("curl -sS --fail --cacert {ca} -o {zip} {url} && "
                    "test \"$(openssl dgst -sha256 -r {zip} | cut -c1-64)\" = {digest} && "
                    "bsdtar -x -f {zip} -C {tree} && cd {tree} && {check}",
                    fmt::arg("ca", quoted(f.ca)), fmt::arg("zip", quoted(zip)), fmt::arg("url", shell_quote(url)),
                    fmt::arg("digest", f.release.parsed.bundle.sha256), fmt::arg("tree", quoted(tree)),
                    fmt::arg("check", f.parallel_check())),
        fmt::format("rm -rf {tree} {zip} && mkdir -p {tree} && {fresh}", fmt::arg("tree", quoted(tree)),
                    fmt::arg("zip", quoted(zip)), fmt::arg("fresh", f.fresh_digests())));
    vorlix_bench::race("install of " + title, install, peers_install, opts.rounds, f.bytes());
    // The peers' copy is not needed for the verify; its memory is.
    fs::remove_all(tree);
    fs::remove(zip);

    // The install above left a whole installation, which the verify reads.
    vorlix_bench::Side verify{"verify (repair_with_manifest)", nullptr, [&]() -> std::string {
                                  auto r = launcher::repair_with_manifest(ours_dir, f.release.parsed, url, ch.tx, net);
                                  ch.rx.drain();
                                  if (!r) return r.error();
                                  return r->repaired == 0 ? std::string() : "the installation was damaged";
                              }};
    auto peers_verify = vorlix_bench::command_side(fmt::format("xargs -P{} openssl dgst", cores),
                                                   "cd " + quoted(ours_dir) + " && " + f.parallel_check(),
                                                   f.fresh_digests());
    vorlix_bench::race("verify of " + title, verify, peers_verify, opts.rounds, f.bytes());
    return 0;
}
