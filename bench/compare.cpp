/*
 * Times ways of doing the same job against each other and prints the spread of their times, with
 * the helpers a benchmark needs around that. A run passes through timed(), and race() and
 * time_alone() collect the durations and reduce them with spread(). Errors end in fail(), which
 * deletes the paths in the one list that remove_on_failure() fills, so a path has to be registered
 * before the work that may fail. The choice of a place to write rests on file_system_of(), which
 * reads the kernel's mount table.
 */
#include "compare.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace vorlix_bench {
namespace {

struct Spread {
    double min, median, max;
};

// Takes its own copy to sort, so the caller's round order survives. The input must not be empty.
// With an even count the median is the mean of the middle two: {1, 2, 4, 8} gives 3.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

double timed(const Side& side) {
    if (side.prepare) side.prepare();
    auto start = std::chrono::steady_clock::now();
    // The clock stops before the result is looked at, so formatting an error never counts as run
    // time.
    auto failure = side.run();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!failure.empty()) fail(fmt::format("{}: {}", side.name, failure));
    return seconds;
}

// The rate uses decimal megabytes: 1 GiB (1073741824 bytes) at a median of 2 s prints as 537 MB/s.
void print_times(const std::string& who, const std::string& name, const std::vector<double>& times,
                 std::uint64_t bytes, std::size_t width = 44) {
    auto s = spread(times);
    fmt::print("  {:<6} {:<{}} {:.3f} / {:.3f} / {:.3f} s   {:.0f} MB/s at the median\n", who, name, width, s.min,
               s.median, s.max, static_cast<double>(bytes) / s.median / 1e6);
}

}  // namespace

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

std::vector<std::filesystem::path>& doomed() {
    // Built at the first call and shared by the whole program, so registration works at whatever
    // point it happens.
    static std::vector<std::filesystem::path> folders;
    return folders;
}

void remove_on_failure(const std::filesystem::path& folder) { doomed().push_back(folder); }

void fail(const std::string& what) {
    fmt::print(stderr, "{}\n", what);
    std::error_code ec;
    // The error code overload does not throw for a folder that cannot be removed, so the loop
    // still reaches the others and the exit status stays 1.
    for (const auto& folder : doomed()) std::filesystem::remove_all(folder, ec);
    std::exit(1);
}

Side command_side(std::string name, std::string command, std::string prepare) {
    // The braces make the redirection cover the whole command: in "a && b" both outputs are
    // dropped, not just b's. Standard error still comes through.
    auto shell = [](const std::string& c) { return std::system(("{ " + c + "; } >/dev/null").c_str()); };
    // The lambdas hold copies of the command and the shell helper, because the Side outlives this
    // call's parameters.
    Side side{std::move(name), nullptr, [command, shell] {
                  return shell(command) == 0 ? std::string() : "the command failed: " + command;
              }};
    if (!prepare.empty()) {
        side.prepare = [prepare, shell] {
            if (shell(prepare) != 0) fail("the clean-up failed: " + prepare);
        };
    }
    return side;
}

Options options(int& argc, char** argv) {
    Options o;
    // Unknown arguments are moved down over the consumed ones, and slot 0 keeps the program name.
    // For "prog --small x" argc becomes 2 and argv[1] is x.
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--small") {
            o.small = true;
            // The later option wins: "--small --rounds 3" gives 3 rounds, "--rounds 3 --small"
            // gives 1.
            o.rounds = 1;
        } else if (a == "--rounds" && i + 1 < argc) {
            // A negative count becomes 0, and so does text that does not start with a number. A
            // trailing --rounds without a value fails the test above and stays in argv.
            o.rounds = std::max(0, std::atoi(argv[++i]));
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    return o;
}

std::vector<double> race(const std::string& title, const Side& ours, const std::vector<const Side*>& peers,
                         int rounds, std::uint64_t bytes) {
    // One zero per peer keeps the result's size right, which the two-sided overload relies on when
    // it calls front().
    if (rounds == 0) return std::vector<double>(peers.size(), 0.0);
    const auto load_before = load_average();
    std::vector<const Side*> order{&ours};
    order.insert(order.end(), peers.begin(), peers.end());
    // times[0] is ours, times[i] peer i.
    std::vector<std::vector<double>> times(order.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            // With two peers the even rounds run 0, 1, 2 and the odd rounds 2, 1, 0. The times are
            // stored under the side's index, not its turn, so times[0][r] and times[i][r] belong
            // to the same round.
            const auto i = r % 2 == 0 ? k : order.size() - 1 - k;
            times[i].push_back(timed(*order[i]));
        }
    }
    const bool one_peer = peers.size() == 1;
    auto peer_label = [&](std::size_t i) { return one_peer ? std::string("peer") : fmt::format("peer {}", i); };
    fmt::print("{}: {} rounds, sides alternated, wall clock (min / median / max)\n", title, rounds);
    fmt::print("  load average {} before, {} after\n", load_before, load_average());
    std::size_t width = 44;
    for (const auto* side : order) width = std::max(width, side->name.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        print_times(i == 0 ? std::string("ours") : peer_label(i), order[i]->name, times[i], bytes, width);
    }
    std::vector<double> medians;
    for (std::size_t i = 1; i < order.size(); ++i) {
        std::vector<double> ratios;
        // Dividing within a round lets a slow spell of the machine weigh on both times. The median
        // of these ratios can differ from the ratio of the two medians.
        for (int r = 0; r < rounds; ++r) ratios.push_back(times[0][r] / times[i][r]);
        auto q = spread(ratios);
        fmt::print("  time ratio ours / {}, round by round: {:.2f} / {:.2f} / {:.2f}   (below 1: ours is faster)\n",
                   peer_label(i), q.min, q.median, q.max);
        medians.push_back(q.median);
    }
    fmt::print("\n");
    std::fflush(stdout);
    return medians;
}

double race(const std::string& title, const Side& ours, const Side& peer, int rounds, std::uint64_t bytes) {
    return race(title, ours, std::vector<const Side*>{&peer}, rounds, bytes).front();
}

void time_alone(const std::string& title, const Side& side, int rounds, std::uint64_t bytes) {
    if (rounds == 0) return;
    const auto load_before = load_average();
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) times.push_back(timed(side));
    fmt::print("{}: {} rounds, wall clock (min / median / max)\n", title, rounds);
    fmt::print("  load average {} before, {} after\n", load_before, load_average());
    print_times("ours", side.name, times, bytes);
    fmt::print("\n");
    std::fflush(stdout);
}

bool pin_to_cores(unsigned cores) {
    // The processors allowed at the first call, so that a later call can widen the set again.
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        // A failed query leaves the set empty, so a later request for one or more cores finds none
        // and returns false.
        if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
        return set;
    }();
    cpu_set_t want;
    CPU_ZERO(&want);
    unsigned taken = 0;
    // Takes the lowest allowed processors: with 2, 3 and 5 allowed, asking for two gives 2 and 3.
    // If there are too few, the affinity is left as it was.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &want);
            ++taken;
        }
    }
    // Linux applies this to the calling thread alone; what it starts inherits it.
    return taken == cores && sched_setaffinity(0, sizeof want, &want) == 0;
}

void write_noise_file(const std::filesystem::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    // The state has to start above zero, since shifts and xors turn zero into zero for ever. The
    // fixed start makes the content the same on every run.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < size; done += block.size() * 8) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        // A block is 1 MiB (131072 words of 8 bytes) and the last write is cut to what remains:
        // 2.5 MiB takes two full blocks and one of 512 KiB.
        const std::uint64_t n = std::min<std::uint64_t>(block.size() * 8, size - done);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
    // Stream errors stick, so this one check also catches a failed open or an earlier failed
    // write.
    if (!out.flush()) fail("cannot write " + path.string());
}

std::filesystem::path scratch() {
    if (auto memory = memory_folder()) return *memory;
    return std::filesystem::temp_directory_path();
}

std::optional<std::filesystem::path> memory_folder() {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code ec;
    // The space after tmpfs makes the whole type name match, since file_system_of() gives "type on
    // source".
    if (!std::filesystem::is_directory(shm, ec) || !file_system_of(shm).starts_with("tmpfs ")) return std::nullopt;
    return shm;
}

std::string file_system_of(const std::filesystem::path& path) {
    // The mount whose device is the path's: its line in mountinfo reads
    // "id parent major:minor root mount-point options [tags] - type source options".
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "unknown";
    const auto device = fmt::format("{}:{}", major(st.st_dev), minor(st.st_dev));
    std::ifstream mounts("/proc/self/mountinfo");
    std::string found = "unknown";
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != device) continue;
        // The number of tags varies, so the type is found from the separator and not by counting
        // fields. A line ending in "shared:1 - ext4 /dev/vda1 rw" gives "ext4 on /dev/vda1". The
        // loop runs on, so the last matching mount wins.
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        if (rest >> type >> source) found = type + " on " + source;
    }
    return found;
}

std::filesystem::path working_place(const std::string& bench, bool in_memory) {
    std::filesystem::path place;
    if (in_memory) {
        auto memory = memory_folder();
        if (!memory) fail("--tmpfs: this system has no tmpfs at /dev/shm");
        place = *memory;
    } else {
        std::error_code ec;
        place = std::filesystem::current_path(ec);
        if (ec) fail("cannot tell the working folder: " + ec.message());
    }
    fmt::print("{}: writing in {} ({}, {})\n\n", bench, place.string(), file_system_of(place),
               in_memory ? "asked for with --tmpfs" : "the working folder");
    std::fflush(stdout);
    return place;
}

void settle_disk(const std::filesystem::path& place) {
    const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + place.string() + ": " + std::strerror(errno));
    const bool synced = ::syncfs(fd) == 0;
    // Saved before close(), which may set errno itself.
    const int why = errno;
    ::close(fd);
    if (!synced) fail("cannot write out " + place.string() + ": " + std::strerror(why));
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot stand inside single quotes, so the text is closed, an escaped
        // quote added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace vorlix_bench
