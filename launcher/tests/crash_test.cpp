// An update killed at every rename, removal and write of its staging, swap and
// clean-up in turn, and at random moments: the next start of the launcher core,
// offline and online, must find the folder byte for byte the old or the new
// release, with nothing left over and a launcher copy in place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "install.hpp"
#include "journal.hpp"
#include "launcher_file.hpp"
#include "paths.hpp"
#include "selfupdate.hpp"
#include "shortcuts.hpp"
#include "site.hpp"
#include "vorlix_testing/release_site.hpp"
#include "vorlix_testing/snapshot.hpp"
#include "vorlix_testing/temp_dir.hpp"

extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using launcher::test_files::launcher_bytes;
using vorlix_testing::ReleaseFiles;
using vorlix_testing::ReleaseSite;
using vorlix_testing::snapshot;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;

std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

struct Child {
    bool killed = false;
    int code = -1;
    std::string errors;
    std::chrono::steady_clock::duration took{};
};

class Crash : public ::testing::Test {
protected:
    ReleaseSite rs;
    TempDir dir;
    Trust trust{rs.key};
    Network net{rs.site.ca_pem(), std::chrono::seconds(60)};
    const std::string old_launcher = launcher_bytes("0.17.4", "old");
    const std::string new_launcher = launcher_bytes("0.17.5", "new");
    const std::string earlier_record = "download failed: an earlier failure\n";
    std::uint64_t release_size = 0;
    Tree old_tree, new_tree;

    fs::path base() const { return dir / "old"; }
    fs::path work() const { return dir / "Vorlix"; }

    void SetUp() override {
        write_file(dir / "ca.pem", rs.site.ca_pem());
        write_file(dir / "key", std::string(reinterpret_cast<const char*>(rs.key.bytes.data()), 32));

        ReleaseFiles v1;
        v1.files = {{"vorlix.exe", "game v1"},
                    {"data/big.bin", noise(300 * 1024, 1)},
                    {"data/same.txt", "unchanged"},
                    {"data/gone.txt", "only in v1"}};
        rs.publish("v1", v1);
        ASSERT_TRUE(update(base(), "v1").ok());
        write_file(base() / "launcher.exe", old_launcher);  // as the set-up leaves it
        // An earlier launcher update failed: an update rolled back must leave its record as it is.
        write_file(base() / "launcher-update.error", earlier_record);
        old_tree = snapshot(base());

        // v2 changes the game and a large file, keeps one, adds two (one in a new
        // folder) and ships a newer launcher.
        ReleaseFiles v2;
        v2.files = {{"vorlix.exe", "game v2, a little longer"},
                    {"data/big.bin", noise(320 * 1024, 2)},
                    {"data/same.txt", "unchanged"},
                    {"data/new.txt", "new in v2"},
                    {"maps/deep/one.map", noise(70 * 1024, 3)}};
        v2.launcher = new_launcher;
        auto published = rs.publish("v2", v2);
        for (const auto& f : published.parsed.files) release_size += f.size;

        copy_tree(base(), dir / "expected");
        ASSERT_TRUE(update(dir / "expected", "v2").ok());
        new_tree = snapshot(dir / "expected");
        ASSERT_EQ(new_tree["launcher.exe"], new_launcher);
        ASSERT_EQ(new_tree.count("launcher-update.error"), 0u);
        ASSERT_EQ(new_tree["version.txt"], "v2");
    }

    vlk_platform::Result<void> update(const fs::path& folder, const std::string& tag) {
        auto ch = Channel::make();
        return apply_update_with(trust, folder, site::bundle_url(rs.address(), tag), tag, ch.tx, net);
    }

    // Runs the update to v2 in a child process with the interposer preloaded.
    Child run_child(const std::vector<std::string>& crash_env,
                    std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).starts_with("ASAN_OPTIONS=")) continue;
            env.emplace_back(*e);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The interposer comes before the sanitizer's runtime in the load order.
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
        env.push_back(std::string("LD_PRELOAD=") + VORLIX_CRASH_INTERPOSE);
        env.push_back("VORLIX_CRASH_FOLDER=" + work().string() + "/");
        for (const auto& e : crash_env) env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {VORLIX_CRASH_CHILD, work().string(), rs.address(), "v2",
                                         (dir / "ca.pem").string(), (dir / "key").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const fs::path errors = dir / "child.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Child out;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start the child: " << std::strerror(spawned);
            return out;
        }
        if (kill_after) {
            std::this_thread::sleep_for(*kill_after);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        out.took = std::chrono::steady_clock::now() - start;
        out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        out.errors.assign(std::istreambuf_iterator<char>(in), {});
        return out;
    }

    // "old" or "new" when the folder is byte for byte that release, with either
    // launcher copy; otherwise what differs. The launcher update's record is part
    // of each release's tree: the old one keeps the earlier record as it was, and
    // only offline, with the old launcher copy still in place, may the new one
    // still say that the launcher update is owed.
    std::string state_of(Tree tree, bool offline) const {
        std::string out;
        // Folders that staging made may stay, empty, as after any failed install.
        std::erase_if(tree, [](const auto& entry) { return entry.second == "<folder>"; });
        const auto copy = tree.find("launcher.exe");
        if (copy == tree.end()) return "no launcher.exe";
        if (copy->second != old_launcher && copy->second != new_launcher) return "a torn launcher.exe";
        const bool old_copy = copy->second == old_launcher;
        tree.erase("launcher.exe");
        auto strip = [](Tree t) {
            t.erase("launcher.exe");
            std::erase_if(t, [](const auto& entry) { return entry.second == "<folder>"; });
            return t;
        };
        if (tree == strip(old_tree)) return "old";
        if (tree == strip(new_tree)) return "new";
        const auto record = tree.find("launcher-update.error");
        if (offline && old_copy && record != tree.end() &&
            record->second == std::string(launcher_update_unfinished) + "\n") {
            Tree owed = tree;
            owed.erase("launcher-update.error");
            if (owed == strip(new_tree)) return "new";
        }
        for (const auto& [path, content] : tree) {
            const bool in_old = old_tree.count(path) && old_tree.at(path) == content;
            const bool in_new = new_tree.count(path) && new_tree.at(path) == content;
            if (!in_old && !in_new) out += " extra or changed " + path;
        }
        for (const auto& [path, content] : strip(old_tree)) {
            if (!tree.count(path) && !new_tree.count(path)) out += " missing " + path;
        }
        for (const auto& [path, content] : strip(new_tree)) {
            if (!tree.count(path) && !old_tree.count(path)) out += " missing " + path;
        }
        return "mixed:" + out;
    }

    // The launcher core's start without a network: the recovery, then what the
    // window reads.
    std::string restart_offline(const fs::path& folder) {
        if (auto recovered = start(folder); !recovered) return recovered.error();
        return state_of(snapshot(folder), true);
    }

    // What the window does first: the recovery and the clean-up of old launchers.
    static vlk_platform::Result<void> start(const fs::path& folder) {
        recover_launcher_copy(folder);
        auto recovered = recover_folder(folder);
        if (!recovered) return vlk_platform::err("recovery failed: " + recovered.error());
        clean_old_launchers({folder});
        return {};
    }

    // The start with the site answering: recovery, the check, and the install or
    // the launcher update that the check calls for. Must end at the new release.
    std::string restart_online(const fs::path& folder) {
        if (auto recovered = start(folder); !recovered) return recovered.error();
        auto latest = fetch_latest_tag(agent(short_request_timeout, net), rs.address());
        if (!latest) return "check failed: " + latest.error();
        if (paths::read_installed_version(folder) != *latest || !fs::exists(folder / "vorlix.exe")) {
            if (auto updated = update(folder, *latest); !updated) return "update failed: " + updated.error();
        } else {
            resume_launcher_update(trust, folder, rs.address(), *latest, net);
        }
        const std::string state = state_of(snapshot(folder), false);
        return state == "new" && snapshot(folder)["launcher.exe"] != new_launcher ? "new with the old launcher" : state;
    }

    // Kills one run as `kill` says, restarts both ways and counts what it found.
    void kill_and_restart(const std::string& what, const std::vector<std::string>& crash_env,
                          std::optional<std::chrono::microseconds> kill_after, std::map<std::string, int>& found,
                          std::map<std::string, int>& found_online) {
        SCOPED_TRACE(what);
        copy_tree(base(), work());
        const Child child = run_child(crash_env, kill_after);
        if (!child.killed) {
            EXPECT_EQ(child.code, 0) << child.errors;
        }
        copy_tree(work(), dir / "online");
        const std::string offline = restart_offline(work());
        EXPECT_TRUE(offline == "old" || offline == "new") << offline;
        ++found[offline];
        const std::string online = restart_online(dir / "online");
        EXPECT_EQ(online, "new");
        ++found_online[online];
    }
};

struct Report {
    long operations = 0;
    unsigned long long peak = 0;
    std::vector<std::string> lines;
};

Report read_report(const fs::path& file) {
    Report r;
    std::ifstream in(file);
    in >> r.operations >> r.peak;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) r.lines.push_back(line);
    return r;
}

std::uint64_t tree_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

TEST_F(Crash, EveryKillLeavesTheOldOrTheNewRelease) {
    // A run without a kill lists the operations of the staging, the swap, the
    // clean-up and the launcher copy update: the kill points.
    copy_tree(base(), work());
    const auto report_file = dir / "report";
    const Child dry = run_child({"VORLIX_CRASH_FROM=.vorlix-new", "VORLIX_CRASH_REPORT=" + report_file.string()});
    ASSERT_FALSE(dry.killed);
    ASSERT_EQ(dry.code, 0) << dry.errors;
    ASSERT_EQ(snapshot(work()), new_tree);
    const Report swap = read_report(report_file);
    ASSERT_GT(swap.operations, 20);

    // Every operation of the whole update, with the folder's size before each.
    copy_tree(base(), work());
    const Child whole = run_child({"VORLIX_CRASH_REPORT=" + report_file.string()});
    ASSERT_EQ(whole.code, 0) << whole.errors;
    const Report all = read_report(report_file);
    ASSERT_GE(all.operations, swap.operations);

    std::map<std::string, int> found, found_online;
    for (long at = 1; at <= swap.operations; ++at) {
        kill_and_restart("killed before " + swap.lines[static_cast<std::size_t>(at - 1)],
                         {"VORLIX_CRASH_FROM=.vorlix-new", "VORLIX_CRASH_AT=" + std::to_string(at)}, std::nullopt,
                         found, found_online);
    }

    // At random: before any operation of the whole update, and after a random time.
    const unsigned seed = std::random_device{}();
    std::mt19937 gen(seed);
    std::uniform_int_distribution<long> any_operation(1, all.operations);
    std::uniform_int_distribution<long> any_moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole.took).count());
    int random_points = 0;
    for (int i = 0; i < 6; ++i, ++random_points) {
        const long at = any_operation(gen);
        kill_and_restart("seed " + std::to_string(seed) + ", killed before operation " + std::to_string(at),
                         {"VORLIX_CRASH_AT=" + std::to_string(at)}, std::nullopt, found, found_online);
    }
    for (int i = 0; i < 4; ++i, ++random_points) {
        const auto after = std::chrono::microseconds(any_moment(gen));
        kill_and_restart("seed " + std::to_string(seed) + ", killed after " + std::to_string(after.count()) + " us",
                         {}, after, found, found_online);
    }

    std::map<std::string, int> kinds;
    for (const auto& line : swap.lines) {
        std::istringstream words(line);
        std::string n, kind;
        words >> n >> kind;
        ++kinds[kind];
    }
    std::printf("crash test: %ld kill points in the staging, swap and clean-up (", swap.operations);
    const char* sep = "";
    for (const auto& [kind, n] : kinds) {
        std::printf("%s%d %s", sep, n, kind.c_str());
        sep = ", ";
    }
    std::printf(") and %d at random (seed %u)\n", random_points, seed);
    std::printf("crash test: states found after the offline restart:");
    for (const auto& [state, n] : found) std::printf(" %s %d", state.c_str(), n);
    std::printf("; after the online restart:");
    for (const auto& [state, n] : found_online) std::printf(" %s %d", state.c_str(), n);
    std::printf("\n");
    const std::uint64_t old_bytes = tree_bytes(base());
    std::printf("crash test: peak disk use of the update: %.2f x the release size (%llu bytes above the old "
                "installation of %llu bytes; release %llu bytes)\n",
                double(all.peak - old_bytes) / double(release_size), all.peak - old_bytes,
                static_cast<unsigned long long>(old_bytes), static_cast<unsigned long long>(release_size));
}

}  // namespace
}  // namespace launcher
