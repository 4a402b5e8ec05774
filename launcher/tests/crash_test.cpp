// An update and a repair stopped at every rename, removal and write of their
// staging, swap and clean-up in turn, by a kill or by a power cut, and an update
// killed at random moments: the next start of the launcher, offline and online,
// must find the folder byte for byte as before or as after, with nothing left
// over and a launcher copy in place.

#include <gtest/gtest.h>
#include <imgui.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app.hpp"
#include "app_fixture.hpp"
#include "install.hpp"
#include "journal.hpp"
#include "launcher_file.hpp"
#include "paths.hpp"
#include "selfupdate.hpp"
#include "shortcuts.hpp"
#include "site.hpp"
#include "verify.hpp"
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

// What the child runs, and the folder before and after it.
struct Flow {
    std::string name;  // as the counts are printed
    std::string mode;  // the child's first argument
    fs::path base;     // a copy of the folder before
    Tree before, after;
    std::string tag = "v2";  // the release it goes to
    std::string from = ".vorlix-new";  // counting starts at the first operation on such a name
};

// A run without a stop: its operations in the order counted.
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

// A report line without its first word: "rename data/a.bin.vorlix-new" of
// "12 rename data/a.bin.vorlix-new", and "data/a.bin.vorlix-new" of that.
std::string operation_of(const std::string& line) { return line.substr(line.find(' ') + 1); }

std::uint64_t tree_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

std::string describe(const std::string* content) {
    if (content == nullptr) return "absent";
    if (content->empty()) return "empty";
    const bool text = content->size() <= 64 && std::all_of(content->begin(), content->end(), [](char c) {
        return c == '\n' || (c >= ' ' && c < 127);
    });
    if (text) return "\"" + *content + "\"";
    const bool zeros = content->find_first_not_of('\0') == std::string::npos;
    return std::to_string(content->size()) + (zeros ? " bytes of zeros" : " bytes");
}

const std::string* find(const Tree& tree, const std::string& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? nullptr : &found->second;
}

// What the stops of one sweep left: each one's state after the offline and the
// online restart, and a line for each that ended neither before nor after.
struct Tally {
    int points = 0;
    std::map<std::string, int> offline, online;
    std::vector<std::string> failures;

    void found(const std::string& what, const std::string& restart, const std::string& state,
               std::map<std::string, int>& counts, bool online_restart) {
        ++counts[state.substr(0, state.find_first_of(":;"))];
        if (state == "new" || (!online_restart && state == "old")) return;
        failures.push_back(what + ", " + restart + ": " + state);
    }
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
    Flow update_flow, repair_flow;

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
        const fs::path old = dir / "old";
        ASSERT_TRUE(update(old, "v1").ok());
        write_file(old / "launcher.exe", old_launcher);  // as the set-up leaves it
        // An earlier launcher update failed: an update rolled back must leave its record as it is.
        write_file(old / "launcher-update.error", earlier_record);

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

        const fs::path installed = dir / "installed";
        copy_tree(old, installed);
        ASSERT_TRUE(update(installed, "v2").ok());
        const Tree new_tree = snapshot(installed);
        ASSERT_EQ(new_tree.at("launcher.exe"), new_launcher);
        ASSERT_EQ(new_tree.count("launcher-update.error"), 0u);
        ASSERT_EQ(new_tree.at("version.txt"), "v2");
        update_flow = {"update", "update", old, snapshot(old), new_tree};

        // v2 installed and then damaged: the game (replaced the game's way), a
        // changed file, an emptied one and a missing one in a folder of its own.
        const fs::path damaged = dir / "damaged";
        copy_tree(installed, damaged);
        write_file(damaged / "vorlix.exe", "game v2, damaged");
        std::string big = new_tree.at("data/big.bin");
        big[4096] = static_cast<char>(~big[4096]);
        write_file(damaged / "data/big.bin", big);
        write_file(damaged / "data/new.txt", "");
        fs::remove(damaged / "maps/deep/one.map");
        repair_flow = {"repair", "verify", damaged, snapshot(damaged), new_tree};
    }

    vlk_platform::Result<void> update(const fs::path& folder, const std::string& tag) {
        auto ch = Channel::make();
        return apply_update_with(trust, folder, site::bundle_url(rs.address(), tag), tag, ch.tx, net);
    }

    vlk_platform::Result<void> verify(const fs::path& folder, const std::string& tag) {
        auto ch = Channel::make();
        verify_worker_with(trust, folder, rs.address(), tag, ch.tx, net);
        for (auto& m : ch.rx.drain()) {
            if (auto* verified = std::get_if<msg::Verified>(&m)) {
                if (!verified->outcome) return vlk_platform::err(verified->outcome.error());
                return {};
            }
        }
        return vlk_platform::err("the verify sent no outcome");
    }

    // Runs the flow to v2 in a child process with the interposer preloaded, on a
    // copy of the flow's folder.
    Child run_child(const Flow& flow, const std::vector<std::string>& crash_env,
                    std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
        copy_tree(flow.base, work());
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

        std::vector<std::string> args = {VORLIX_CRASH_CHILD, flow.mode, work().string(), rs.address(), flow.tag,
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

    // A run of the flow without a stop, counting from its first staged copy, twice:
    // both must count the same operations, each once, and end at the flow's after.
    Report dry_run(const Flow& flow) {
        const auto report_file = dir / "report";
        Report reports[2];
        for (auto& report : reports) {
            const Child dry =
                run_child(flow, {"VORLIX_CRASH_FROM=" + flow.from, "VORLIX_CRASH_REPORT=" + report_file.string()});
            EXPECT_FALSE(dry.killed);
            EXPECT_EQ(dry.code, 0) << dry.errors;
            EXPECT_EQ(snapshot(work()), flow.after);
            report = read_report(report_file);
            EXPECT_EQ(report.lines.size(), static_cast<std::size_t>(report.operations)) << flow.name;
            for (std::size_t i = 0; i < report.lines.size(); ++i) {
                if (report.lines[i].starts_with(std::to_string(i + 1) + " ")) continue;
                ADD_FAILURE() << flow.name << ": operation " << i + 1 << " is logged as " << report.lines[i];
                break;
            }
        }
        // Threads copy and remove in their own order; what is done is the same.
        std::multiset<std::string> first, second;
        for (const auto& line : reports[0].lines) first.insert(operation_of(line));
        for (const auto& line : reports[1].lines) second.insert(operation_of(line));
        EXPECT_EQ(first, second) << flow.name << ": two runs counted different operations";
        EXPECT_GT(reports[0].operations, 20) << flow.name;
        return reports[0];
    }

    // "old" or "new" when the folder is byte for byte the flow's before or after,
    // with either launcher copy; otherwise what differs. The launcher update's
    // record is part of each tree: the old one keeps the earlier record as it
    // was, and only offline, with the old launcher copy still in place, may the
    // new one still say that the launcher update is owed.
    std::string state_of(const Flow& flow, Tree tree, bool offline) const {
        // Folders that staging made may stay, empty, as after any failed install.
        std::erase_if(tree, [](const auto& entry) { return entry.second == "<folder>"; });
        const auto copy = tree.find("launcher.exe");
        if (copy == tree.end()) return "no launcher.exe";
        if (copy->second != old_launcher && copy->second != new_launcher) {
            return "a torn launcher.exe (" + describe(&copy->second) + ")";
        }
        const bool old_copy = copy->second == old_launcher;
        tree.erase("launcher.exe");
        auto strip = [](Tree t) {
            t.erase("launcher.exe");
            std::erase_if(t, [](const auto& entry) { return entry.second == "<folder>"; });
            return t;
        };
        const Tree before = strip(flow.before), after = strip(flow.after);
        if (tree == before) return "old";
        if (tree == after) return "new";
        const auto record = tree.find("launcher-update.error");
        if (offline && old_copy && record != tree.end() &&
            record->second == std::string(launcher_update_unfinished) + "\n") {
            Tree owed = tree;
            owed.erase("launcher-update.error");
            if (owed == after) return "new";
        }
        // File by file: what is neither as before nor as after, and which are which.
        std::set<std::string> paths;
        for (const Tree* t : std::initializer_list<const Tree*>{&tree, &before, &after}) {
            for (const auto& entry : *t) paths.insert(entry.first);
        }
        std::string wrong, as_before, as_after;
        for (const auto& path : paths) {
            const std::string *now = find(tree, path), *b = find(before, path), *a = find(after, path);
            const bool is_before = now ? b && *b == *now : !b, is_after = now ? a && *a == *now : !a;
            if (is_before && is_after) continue;
            if (is_before) as_before += " " + path;
            if (is_after) as_after += " " + path;
            if (!is_before && !is_after) {
                wrong += "; " + path + " is " + describe(now) + " (before: " + describe(b) + ", after: " +
                         describe(a) + ")";
            }
        }
        const std::string* version = find(tree, "version.txt");
        return "mixed" + wrong + "; as before:" + (as_before.empty() ? " none" : as_before) +
               "; as after:" + (as_after.empty() ? " none" : as_after) + "; launcher.exe " +
               (old_copy ? "old" : "new") + "; version.txt " + (version ? "holds " + *version : "absent");
    }

    // The launcher's start as the window makes it, without a network: the
    // launcher copy's and the folder's recovery and the clean-up of old launchers.
    static vlk_platform::Result<void> start(const fs::path& folder) {
        ImGuiContext* context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGui::GetIO().IniFilename = nullptr;
        launcher_test::Recorder recorder;
        auto effects = launcher_test::effects_for(recorder);
        effects.recover = [](fs::path install_dir, Sender tx) { recovery_worker(std::move(install_dir), tx); };
        vlk_platform::Result<void> outcome;
        {
            const TempDir exe_dir;
            auto app = LauncherApp::make(*context, std::move(effects), {exe_dir.path(), folder});
            // The window takes the recovery's outcome as it comes: the old
            // launchers are cleaned up only then.
            for (auto& m : app.rx.drain()) {
                if (auto* recovered = std::get_if<msg::FolderRecovered>(&m); recovered && !recovered->outcome) {
                    outcome = vlk_platform::err("recovery failed: " + recovered->outcome.error());
                }
                app.handle(std::move(m));
            }
        }
        ImGui::DestroyContext(context);
        return outcome;
    }

    std::string restart_offline(const Flow& flow, const fs::path& folder) {
        if (auto recovered = start(folder); !recovered) return recovered.error();
        return state_of(flow, snapshot(folder), true);
    }

    // The start with the site answering, and what the player does then: the
    // install or the launcher update that the check calls for, or a verify
    // after a repair. Must end at the flow's after.
    std::string restart_online(const Flow& flow, const fs::path& folder) {
        if (auto recovered = start(folder); !recovered) return recovered.error();
        auto latest = fetch_latest_tag(agent(short_request_timeout, net), rs.address());
        if (!latest) return "check failed: " + latest.error();
        if (paths::read_installed_version(folder) != *latest || !fs::exists(folder / "vorlix.exe")) {
            if (auto updated = update(folder, *latest); !updated) return "update failed: " + updated.error();
        } else {
            resume_launcher_update(trust, folder, rs.address(), *latest, net);
        }
        if (flow.mode == "verify") {
            if (auto verified = verify(folder, *latest); !verified) return "verify failed: " + verified.error();
        }
        const std::string state = state_of(flow, snapshot(folder), false);
        return state == "new" && snapshot(folder)["launcher.exe"] != new_launcher ? "new with the old launcher" : state;
    }

    // Stops one run as `crash_env` and `kill_after` say, restarts both ways and
    // tallies what it found. A power cut leaves the folder as the disk holds it.
    void stop_and_restart(const Flow& flow, const std::string& what, std::vector<std::string> crash_env,
                          std::optional<std::chrono::microseconds> kill_after, bool power, Tally& tally) {
        const fs::path cut = dir / "cut";
        fs::remove_all(cut);
        if (power) crash_env.push_back("VORLIX_CRASH_POWER=" + cut.string());
        const Child child = run_child(flow, crash_env, kill_after);
        ++tally.points;
        if (!child.killed && child.code != 0) {
            tally.failures.push_back(what + ": the run failed: " + child.errors);
            return;
        }
        if (power) {
            if (!child.killed || !fs::exists(cut)) {
                tally.failures.push_back(what + ": the power cut did not come: " + child.errors);
                return;
            }
            fs::remove_all(work());
            fs::rename(cut, work());
        }
        copy_tree(work(), dir / "online");
        tally.found(what, "offline", restart_offline(flow, work()), tally.offline, false);
        tally.found(what, "online", restart_online(flow, dir / "online"), tally.online, true);
    }

    // Stops the flow before each of the dry run's operations `first` to `last`
    // (counted from 1), and at its end when `last` is past them.
    void sweep(const Flow& flow, const Report& dry, long first, long last, bool power, Tally& tally) {
        for (long at = first; at <= last; ++at) {
            const std::string where =
                at <= dry.operations ? "before " + dry.lines[static_cast<std::size_t>(at - 1)] : "at the exit";
            stop_and_restart(flow, flow.name + (power ? ", power cut " : ", killed ") + where,
                             {"VORLIX_CRASH_FROM=" + flow.from, "VORLIX_CRASH_AT=" + std::to_string(at)},
                             std::nullopt, power, tally);
        }
    }
};

// The first operation of the launcher copy's update in the update's dry run,
// counted from 1: the game's files are in place and committed before it.
long launcher_copy_start(const Report& dry) {
    for (std::size_t i = 0; i < dry.lines.size(); ++i) {
        const std::string operation = operation_of(dry.lines[i]);
        if (operation_of(operation) == std::string(names::launcher_copy) + std::string(names::staged_suffix)) {
            return static_cast<long>(i) + 1;
        }
    }
    return dry.operations + 1;
}

// Prints each sweep's counts and fails once for each sweep with a stop that
// ended neither before nor after, listing them.
void report_sweeps(const char* kind, const std::vector<std::pair<std::string, const Tally*>>& sweeps) {
    for (const auto& [name, tally] : sweeps) {
        int exact = 0;
        for (const auto& [state, n] : tally->offline) {
            if (state == "old" || state == "new") exact += n;
        }
        std::printf("crash test: %s, %s: %d stop points, %d ended exactly old or new offline; offline:", kind,
                    name.c_str(), tally->points, exact);
        for (const auto& [state, n] : tally->offline) std::printf(" %s %d", state.c_str(), n);
        std::printf("; online:");
        for (const auto& [state, n] : tally->online) std::printf(" %s %d", state.c_str(), n);
        std::printf("\n");
        if (tally->failures.empty()) continue;
        std::string lines;
        for (const auto& f : tally->failures) lines += "\n  " + f;
        ADD_FAILURE() << kind << ", " << name << ": " << tally->failures.size() << " of " << tally->points
                      << " restarts did not find the folder exactly as before or as after:" << lines;
    }
}

TEST_F(Crash, EveryKillLeavesTheOldOrTheNewRelease) {
    // Runs without a stop list the operations of the staging, the swap, the
    // clean-up and the launcher copy's update: the kill points.
    const Report update_ops = dry_run(update_flow);
    const Report repair_ops = dry_run(repair_flow);
    ASSERT_FALSE(HasFailure());

    // Every operation of the whole update, with the folder's size before each.
    const auto report_file = dir / "report";
    const Child whole =
        run_child(update_flow, {"VORLIX_CRASH_REPORT=" + report_file.string(), "VORLIX_CRASH_PEAK=1"});
    ASSERT_EQ(whole.code, 0) << whole.errors;
    const Report all = read_report(report_file);
    ASSERT_GE(all.operations, update_ops.operations);

    const long launcher_from = launcher_copy_start(update_ops);
    ASSERT_LE(launcher_from, update_ops.operations) << "the update did not replace the launcher copy";
    Tally game, launcher_copy, repair, random;
    sweep(update_flow, update_ops, 1, launcher_from - 1, false, game);
    sweep(update_flow, update_ops, launcher_from, update_ops.operations, false, launcher_copy);
    sweep(repair_flow, repair_ops, 1, repair_ops.operations, false, repair);

    // At random: before any operation of the whole update, and after a random time.
    const unsigned seed = std::random_device{}();
    std::mt19937 gen(seed);
    std::uniform_int_distribution<long> any_operation(1, all.operations);
    std::uniform_int_distribution<long> any_moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole.took).count());
    for (int i = 0; i < 6; ++i) {
        const long at = any_operation(gen);
        stop_and_restart(update_flow, "seed " + std::to_string(seed) + ", killed before operation " + std::to_string(at),
                         {"VORLIX_CRASH_AT=" + std::to_string(at)}, std::nullopt, false, random);
    }
    for (int i = 0; i < 4; ++i) {
        const auto after = std::chrono::microseconds(any_moment(gen));
        stop_and_restart(update_flow,
                         "seed " + std::to_string(seed) + ", killed after " + std::to_string(after.count()) + " us",
                         {}, after, false, random);
    }

    std::map<std::string, int> kinds;
    for (const auto& line : update_ops.lines) {
        std::istringstream words(line);
        std::string n, kind;
        words >> n >> kind;
        ++kinds[kind];
    }
    std::printf("crash test: update: %ld operations in the staging, swap and clean-up (", update_ops.operations);
    const char* sep = "";
    for (const auto& [kind, n] : kinds) {
        std::printf("%s%d %s", sep, n, kind.c_str());
        sep = ", ";
    }
    std::printf("), from operation %ld the launcher copy's update; random kills with seed %u\n", launcher_from, seed);
    report_sweeps("kill", {{"update's game files", &game},
                           {"update's launcher copy", &launcher_copy},
                           {"repair", &repair},
                           {"update at random", &random}});
    const std::uint64_t old_bytes = tree_bytes(update_flow.base);
    std::printf("crash test: peak disk use of the update: %.2f x the release size (%llu bytes above the old "
                "installation of %llu bytes; release %llu bytes)\n",
                double(all.peak - old_bytes) / double(release_size), all.peak - old_bytes,
                static_cast<unsigned long long>(old_bytes), static_cast<unsigned long long>(release_size));
}

// Copies, renames and removals of many files run on several threads at once:
// each of them is counted once and logged whole, the same in every run.
TEST_F(Crash, OperationsOnManyThreadsAreEachCountedOnce) {
    ReleaseFiles many;
    many.files = {{"vorlix.exe", "game v3"}};
    for (int i = 0; i < 600; ++i) many.files.push_back({"many/" + std::to_string(i) + ".dat", noise(64, i)});
    rs.publish("v3", many);
    const fs::path installed = dir / "v3";
    copy_tree(update_flow.base, installed);
    ASSERT_TRUE(update(installed, "v3").ok());
    Flow flow{"many files", "update", update_flow.base, update_flow.before, snapshot(installed), "v3"};
    const Report ops = dry_run(flow);
    // A staged copy and its move into place, at least, for each file.
    EXPECT_GE(ops.operations, 2 * 601);
}

TEST_F(Crash, EveryPowerCutLeavesTheOldOrTheNewRelease) {
    const Report update_ops = dry_run(update_flow);
    const Report repair_ops = dry_run(repair_flow);
    ASSERT_FALSE(HasFailure());
    const long launcher_from = launcher_copy_start(update_ops);
    ASSERT_LE(launcher_from, update_ops.operations) << "the update did not replace the launcher copy";

    Tally game, launcher_copy, repair;
    sweep(update_flow, update_ops, 1, launcher_from - 1, true, game);
    sweep(update_flow, update_ops, launcher_from, update_ops.operations + 1, true, launcher_copy);
    sweep(repair_flow, repair_ops, 1, repair_ops.operations + 1, true, repair);

    // An update killed once its committed journal is in place, and the next
    // start's recovery, which completes its clean-up, cut at each operation
    // up to and just past the journal's removal.
    const std::string rename_journal =
        "rename " + std::string(names::journal) + std::string(names::temporary_suffix);
    long commit = 0;
    for (long i = 1, journals = 0; i <= update_ops.operations && commit == 0; ++i) {
        if (operation_of(update_ops.lines[static_cast<std::size_t>(i - 1)]) == rename_journal && ++journals == 2) {
            commit = i;
        }
    }
    ASSERT_GT(commit, 0) << "the update wrote no committed journal";
    run_child(update_flow, {"VORLIX_CRASH_FROM=.vorlix-new", "VORLIX_CRASH_AT=" + std::to_string(commit + 1)});
    Flow recovery_flow = update_flow;
    recovery_flow.name = "recovery after the commit";
    recovery_flow.base = dir / "committed";
    recovery_flow.from = std::string(names::backup_suffix);
    copy_tree(work(), recovery_flow.base);
    const Report recovery_ops = dry_run(recovery_flow);
    long journal_gone = 0;
    for (long i = 1; i <= recovery_ops.operations && journal_gone == 0; ++i) {
        const auto& line = recovery_ops.lines[static_cast<std::size_t>(i - 1)];
        if (operation_of(line) == "unlink " + std::string(names::journal)) journal_gone = i;
    }
    ASSERT_GT(journal_gone, 0) << "the recovery did not remove the journal";
    Tally recovery;
    sweep(recovery_flow, recovery_ops, 1, journal_gone + 1, true, recovery);

    report_sweeps("power cut", {{"update's game files", &game},
                                {"update's launcher copy", &launcher_copy},
                                {"repair", &repair},
                                {"recovery after the commit", &recovery}});
}

TEST_F(Crash, AFailedFlushOfAStagedCopyFailsAndLeavesTheFolderAsItWas) {
    // Each flow names the file as its copy step does: the install by the
    // stage entry's name, the repair by the release path.
    const struct {
        const Flow* flow;
        std::string message;
    } cases[] = {
        {&update_flow, "copy \"big.bin\" failed: " + std::string(std::strerror(EIO)) + "\n"},
        {&repair_flow, "write data/big.bin failed: " + std::string(std::strerror(EIO)) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flow->name);
        const std::string failing = "data/big.bin" + std::string(names::staged_suffix);
        const Child child = run_child(*c.flow, {"VORLIX_CRASH_FAIL_SYNC=" + failing});
        EXPECT_FALSE(child.killed);
        EXPECT_EQ(child.code, 1) << "the " << c.flow->name << " succeeded although flushing " << failing << " failed";
        EXPECT_EQ(child.errors, c.message);
        EXPECT_EQ(state_of(*c.flow, snapshot(work()), false), "old");
    }
}

}  // namespace
}  // namespace launcher
