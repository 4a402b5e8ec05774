// Full installs of release shapes from the local HTTPS test site, raced against
// the same work done by standard tools: curl, openssl dgst of the bundle,
// bsdtar, and openssl dgst of every file on every core; and against that
// pipeline followed by removing its bundle and flushing its tree (`sync -f`),
// so that it ends where our install ends: its files on the disk, no bundle.
// Beside the ratios, the time of each of the install's steps (from the
// launcher's step log), so that a regression shows where it is. Then a verify
// of that installation raced against openssl dgst on every core.
//
//   install_bench [--rounds N] [--shape NAME]... [--files N --mib M] [--small] [--tmpfs]
//
// Everything, the installation and the peers' tree alike, is written in the
// working folder, on its disk, where a player's installation would be;
// `--tmpfs` races in memory (/dev/shm) instead. The first line says which.
// Before each run, untimed, the file system writes out what the run before
// left waiting, so that neither side pays for the other's data.
//
// Shapes: 1k, 10k and 50k (1 GiB in 1,000, 10,000 and 50,000 files) and
// 70k-tiny (70,000 files of 1 KiB); all four when none is named. `--small` runs
// two small shapes once, for CTest. `--files` and `--mib` give a release of
// another size instead: scripts/test-tsan wants one large enough to keep every
// core busy and small enough for ThreadSanitizer's memory.
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "compare.hpp"
#include "install.hpp"
#include "log.hpp"
#include "verify.hpp"
#include "vlk_platform/files.hpp"
#include "vorlix_testing/release_site.hpp"
#include "vorlix_testing/zip_builder.hpp"

namespace fs = std::filesystem;
using vorlix_bench::shell_quote;

namespace {

std::string quoted(const fs::path& p) { return shell_quote(p.string()); }

struct Shape {
    std::string name;
    int files;
    std::uint64_t file_size;
};

const std::vector<Shape> full_shapes = {
    {"1k", 1000, (1ull << 30) / 1000},
    {"10k", 10000, (1ull << 30) / 10000},
    {"50k", 50000, (1ull << 30) / 50000},
    {"70k-tiny", 70000, 1024},
};
const std::vector<Shape> small_shapes = {
    {"small", 100, (8ull << 20) / 100},
    {"small-tiny", 700, 1024},
};

// The install's steps in the order they run, as the step log names them.
const std::vector<std::string> step_names = {"download", "unpack", "tree check", "staged copies", "swap", "clean-up"};

// Sums the step log's times by step while a run of ours is timed.
class StepSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::map<std::string, double> taken() {
        std::lock_guard lock(mutex_);
        return std::exchange(times_, {});
    }

protected:
    void sink_it_(const spdlog::details::log_msg& m) override {
        const std::string_view text(m.payload.data(), m.payload.size());
        const auto colon = text.rfind(": ");
        if (colon == std::string_view::npos) return;
        times_[std::string(text.substr(0, colon))] += std::atof(std::string(text.substr(colon + 2)).c_str());
    }
    void flush_() override {}

private:
    std::map<std::string, double> times_;
};

struct Fixture {
    Shape shape;
    fs::path dir;
    vorlix_testing::ReleaseSite rs;
    vorlix_testing::Published release;
    fs::path ca = dir / "test-ca.pem";
    fs::path paths = dir / "paths.txt";        // the manifest's paths, one a line
    fs::path expected = dir / "expected.txt";  // what `openssl dgst -sha256 -r` prints for them, sorted

    Fixture(Shape s, const fs::path& place)
        : shape(std::move(s)), dir(place / fmt::format("vorlix-install-bench-{}", ::getpid())) {
        fs::create_directories(dir);
        vorlix_bench::remove_on_failure(dir);
        vorlix_testing::ReleaseFiles files;
        // Noise does not compress: stored entries keep the bundle at the release's size.
        files.method = vorlix_testing::ZipMethod::Stored;
        auto noise_path = dir / "noise.bin";
        vorlix_bench::write_noise_file(noise_path, bytes());
        std::ifstream noise(noise_path, std::ios::binary);
        for (int i = 0; i < shape.files; ++i) {
            std::string content(shape.file_size, '\0');
            noise.read(content.data(), static_cast<std::streamsize>(content.size()));
            auto path = i == 0 ? std::string("vorlix.exe") : fmt::format("data/pack{:03}/asset-{:05}.bin", i / 500, i);
            files.files.emplace_back(path, std::move(content));
        }
        fs::remove(noise_path);
        release = rs.publish("v1", files);
        // The site holds its own copy of the bundle: this one would only take
        // memory that the system counts as room for writing files out later.
        std::string().swap(release.bundle);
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
    ~Fixture() { (void)vlk_platform::remove_tree(dir, 32); }
    std::uint64_t bytes() const { return shape.file_size * static_cast<unsigned>(shape.files); }

    // Hashes every listed file under the current folder on every core and
    // compares the digests with the manifest's. Each openssl writes a file of
    // its own: output shared through one pipe would interleave mid-line.
    fs::path digests = dir / "digests";
    std::string parallel_check() const {
        auto cores = vorlix_bench::usable_cores();
        auto per_call = std::max(1, shape.files / static_cast<int>(cores * 4));
        return fmt::format(
            "xargs -d '\\n' -P {} -n {} sh -c 'exec openssl dgst -sha256 -r -out \"$(mktemp -p \"$0\")\" \"$@\"' {} < {} "
            "&& cat {}/* | LC_ALL=C sort | cmp -s - {}",
            cores, per_call, quoted(digests), quoted(paths), quoted(digests), quoted(expected));
    }
    // The peers' clean-up before each check.
    std::string fresh_digests() const { return fmt::format("rm -rf {0} && mkdir {0}", quoted(digests)); }
};

// Prints each step's min / median / max over the rounds, and its time per file.
void print_steps(const std::vector<std::map<std::string, double>>& rounds, int files) {
    fmt::print("  steps of ours, wall clock (min / median / max; per file at the median):\n");
    for (const auto& name : step_names) {
        std::vector<double> t;
        for (const auto& r : rounds) t.push_back(r.count(name) ? r.at(name) : 0.0);
        std::sort(t.begin(), t.end());
        const double median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
        fmt::print("    {:<14} {:.3f} / {:.3f} / {:.3f} s   {:.1f} us per file\n", name, t.front(), median, t.back(),
                   median / files * 1e6);
    }
    fmt::print("\n");
    std::fflush(stdout);
}

void run_shape(const Shape& shape, const fs::path& place, int rounds, StepSink& steps) {
    Fixture f(shape, place);
    const auto title = fmt::format("{}: {:.1f} MiB in {} files", shape.name, double(f.bytes()) / (1 << 20), shape.files);
    const auto cores = vorlix_bench::usable_cores();

    const launcher::Network net{f.rs.site.ca_pem(), std::chrono::seconds(60)};
    auto ch = launcher::Channel::make();
    const launcher::Trust trust{f.rs.key};
    const auto ours_dir = f.dir / "ours";
    const auto url = f.rs.bundle_url(f.release);

    std::vector<std::map<std::string, double>> step_rounds;
    // The last round's installation goes on many threads: removing a file whose
    // data is on the disk can wait for the disk (ext4 mounted with discard).
    vorlix_bench::Side install{"install (apply_update_with)", [&] { (void)vlk_platform::remove_tree(ours_dir, 32); },
                               [&]() -> std::string {
                                   (void)steps.taken();
                                   auto r = launcher::apply_update_with(trust, ours_dir, url, "v1", ch.tx, net);
                                   step_rounds.push_back(steps.taken());
                                   ch.rx.drain();
                                   return r ? std::string() : r.error();
                               }};
    const auto tree = f.dir / "peers";
    const auto zip = f.dir / "peers.zip";
    const auto pipeline = fmt::format(
        "curl -sS --fail --cacert {ca} -o {zip} {url} && "
        "test \"$(openssl dgst -sha256 -r {zip} | cut -c1-64)\" = {digest} && "
        "bsdtar -x -f {zip} -C {tree} && (cd {tree} && {check})",
        fmt::arg("ca", quoted(f.ca)), fmt::arg("zip", quoted(zip)), fmt::arg("url", shell_quote(url)),
        fmt::arg("digest", f.release.parsed.bundle.sha256), fmt::arg("tree", quoted(tree)),
        fmt::arg("check", f.parallel_check()));
    // The peers' last tree goes as our last installation does, on many
    // threads: on a disk that trims freed blocks at once each removal waits
    // for the disk, and one `rm -rf` of 50,000 files takes minutes.
    auto fresh = [&](vorlix_bench::Side side) {
        side.prepare = [then = side.prepare, &tree, &zip] {
            if (auto r = vlk_platform::remove_tree(tree, 32); !r) vorlix_bench::fail(r.error());
            if (auto r = vlk_platform::remove_tree(zip, 1); !r) vorlix_bench::fail(r.error());
            fs::create_directory(tree);
            then();
        };
        return side;
    };
    auto peers_install = fresh(vorlix_bench::command_side(
        fmt::format("curl, openssl dgst, bsdtar, xargs -P{} openssl dgst", cores), pipeline, f.fresh_digests()));
    // Ours ends with its files on the disk and its stage and bundle gone; the
    // plain pipeline leaves its tree and bundle in memory, to be written out
    // (or, run again, deleted unwritten) after its time. This one pays for
    // the same end state.
    auto peers_durable = fresh(vorlix_bench::command_side(
        "the same, rm of its bundle, sync -f of its tree",
        fmt::format("{} && rm {} && sync -f {}", pipeline, quoted(zip), quoted(tree)), f.fresh_digests()));
    // Each side starts with nothing of the other's waiting to be written out.
    for (auto* side : {&install, &peers_install, &peers_durable}) {
        side->prepare = [before = side->prepare, &f] {
            before();
            vorlix_bench::settle_disk(f.dir);
        };
    }
    vorlix_bench::race("install of " + title, install, {&peers_install, &peers_durable}, rounds, f.bytes());
    if (!step_rounds.empty()) print_steps(step_rounds, shape.files);
    // The peers' copy is not needed for the verify; its memory is.
    (void)vlk_platform::remove_tree(tree, 32);
    (void)vlk_platform::remove_tree(zip, 1);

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
    vorlix_bench::race("verify of " + title, verify, peers_verify, rounds, f.bytes());
}

}  // namespace

int main(int argc, char** argv) {
    auto opts = vorlix_bench::options(argc, argv);
    std::vector<std::string> wanted;
    long long files = 0, mib = 0;
    bool in_memory = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--tmpfs") {
            in_memory = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) vorlix_bench::fail("a value is missing after " + a);
        if (a == "--shape") {
            wanted.emplace_back(argv[i + 1]);
        } else if (a == "--files" || a == "--mib") {
            const long long n = std::atoll(argv[i + 1]);
            if (n < 1) vorlix_bench::fail("bad number after " + a);
            (a == "--files" ? files : mib) = n;
        } else {
            vorlix_bench::fail("unknown option: " + a);
        }
    }
    std::vector<Shape> shapes;
    if (files > 0 || mib > 0) {
        if (files == 0 || mib == 0) vorlix_bench::fail("--files and --mib go together");
        files = std::min<long long>(files, 100000);
        const auto total = static_cast<std::uint64_t>(std::min<long long>(mib, 1 << 20)) << 20;
        shapes.push_back({fmt::format("{}-files", files), static_cast<int>(files), total / static_cast<std::uint64_t>(files)});
    }
    const bool custom = !shapes.empty();
    for (const auto& s : opts.small ? small_shapes : full_shapes) {
        if (custom) break;
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), s.name) != wanted.end()) shapes.push_back(s);
    }
    if (shapes.empty()) vorlix_bench::fail("no such shape: the shapes are 1k, 10k, 50k and 70k-tiny");

    auto sink = std::make_shared<StepSink>();
    auto log = launcher::named_log(launcher::steps_log_name);
    log->sinks().push_back(sink);
    log->set_level(spdlog::level::debug);
    const auto place = vorlix_bench::working_place("install_bench", in_memory);
    for (const auto& shape : shapes) run_shape(shape, place, opts.rounds, *sink);
    return 0;
}
