// The POSIX half; process_windows.cpp is the Windows one.
#include "vlk_platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "posix.hpp"
#include "search.hpp"
#include "vlk_platform/env.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vlk_platform {
namespace fs = std::filesystem;

using posix::Fd;
using posix::fd;
using posix::sys_error;

namespace {

// Directories usually carry the execute bit too, hence the regular-file test. stat follows
// symbolic links, so a link to a program passes.
bool is_executable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Copies this process's environment and applies the changes in order, so the last change to a name
// wins: setting FOO and then changing it to no value leaves FOO out.
std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& change : changes) {
        // The "=" is part of the match, so a change to PATH leaves PATHEXT alone.
        const std::string prefix = change.name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (change.value) env.push_back(prefix + *change.value);
    }
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the given
// strings, which must outlive the result and not be changed meanwhile.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Both ends of a pipe.
struct Pipe {
    Fd read;
    Fd write;
};

// Frees the action list on each of the early returns in spawn.
struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Arranges one standard stream of the child; `pipe` is used for Capture.
int route(FileActions& fa, int fd, Output how, Pipe& pipe) {
    switch (how) {
        case Output::Inherit:
            // The result is an error number, with 0 for success, like that of the posix_spawn
            // functions; errno is not the channel here.
            return 0;
        case Output::Discard:
            return posix_spawn_file_actions_addopen(&fa.fa, fd, "/dev/null", O_WRONLY, 0);
        case Output::Capture:
        {
            int ends[2];
            // Close-on-exec keeps these ends out of other children. A stray copy of the write end
            // would hold the pipe open, and drain would never see its end.
            if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
            pipe.read.reset(ends[0]);
            pipe.write.reset(ends[1]);
        }
            // dup2 gives the child a copy without the close-on-exec flag, so the stream survives
            // exec while the original ends close. The parameter fd hides the helper of that name,
            // hence posix::fd.
            return posix_spawn_file_actions_adddup2(&fa.fa, posix::fd(pipe.write), fd);
    }
    return EINVAL;
}

// Starts the child; gives its process id.
Result<pid_t> spawn(const Command& command, Pipe& out, Pipe& err) {
    auto found = search::program_path(command);
    if (!found) return std::move(found).take_error();
    const fs::path& path = *found;

    std::vector<std::string> argv_strings;
    // The child sees the program as the caller spelled it, not the path that was found.
    argv_strings.push_back(command.program);
    argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
    auto argv = pointers(argv_strings);
    auto env_strings = child_environment(command.env);
    auto envp = pointers(env_strings);

    FileActions fa;
    int rc = 0;
    // Actions run in the child in the order they are added, before the program is loaded. The
    // first one that cannot be added stops the rest through rc.
    if (command.cwd) rc = posix_spawn_file_actions_addchdir_np(&fa.fa, command.cwd->c_str());
    if (rc == 0 && command.no_input) rc = posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = route(fa, 1, command.out, out);
    if (rc == 0) rc = route(fa, 2, command.err, err);
    if (rc != 0) return sys_error(rc);

    // The child starts with default signal handling and nothing blocked, whatever this
    // process has set up for itself.
    SpawnAttr attr;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Exec resets caught signals by itself but keeps ignored ones ignored, so an ignored SIGPIPE
    // would otherwise pass to the child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr.attr, &none);
    posix_spawnattr_setsigdefault(&attr.attr, &defaults);
    posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    rc = posix_spawn(&pid, path.c_str(), &fa.fa, &attr.attr, argv.data(), envp.data());
    // The child holds its own copies by now. If ours stayed open, reading would never reach the
    // end of the stream. This runs before the check of rc, so a failed start closes them too.
    out.write.reset();
    err.write.reset();
    if (rc != 0) return sys_error(rc);
    return pid;
}

// Gives the raw wait status, which needs WIFEXITED and WEXITSTATUS to be read. A wait interrupted
// by a signal is repeated.
Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return sys_error(errno);
    }
    return status;
}

// Reads both captured streams to their ends at the same time, so that a child
// filling one pipe never blocks while we wait on the other.
Result<void> drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text) {
    std::array<char, 65536> buf{};
    for (;;) {
        // Rebuilt on each round because a finished stream has been reset. poll skips negative
        // descriptors, so a stream that was not captured or has ended takes no part.
        std::array<pollfd, 2> fds{pollfd{fd(out.read), POLLIN, 0}, pollfd{fd(err.read), POLLIN, 0}};
        if (!out.read.valid() && !err.read.valid()) return {};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return sys_error(errno);
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Tests for any event, not just POLLIN: a closed writer may report only POLLHUP, and
            // the read below then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            Pipe& pipe = i == 0 ? out : err;
            std::string& text = i == 0 ? out_text : err_text;
            const ssize_t n = ::read(fd(pipe.read), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            // End of stream and a read error both finish this pipe, keeping the text gathered so
            // far.
            if (n <= 0) {
                pipe.read.reset();
                continue;
            }
            text.append(buf.data(), static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

Result<fs::path> find_program(std::string_view program) {
    if (program.empty()) return sys_error(ENOENT);
    // A name with a slash is taken as a path and returned without checking that it exists; a bad
    // one shows up when the child is started.
    if (program.find('/') != std::string_view::npos) return fs::path(program);
    const auto list = env_var("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    auto found = search::each_folder(list, ':', [&](std::string_view dir) -> std::optional<fs::path> {
        // An empty PATH entry means the current folder, by POSIX custom.
        fs::path candidate = fs::path(dir.empty() ? std::string_view(".") : dir) / program;
        if (is_executable_file(candidate)) return candidate;
        return std::nullopt;
    });
    if (found) return *found;
    return sys_error(ENOENT);
}

Result<Finished> run_wait(const Command& command) {
    Pipe out;
    Pipe err;
    auto pid = spawn(command, out, err);
    if (!pid) return std::move(pid).take_error();
    Finished done;
    // Draining comes before waiting: a child with more output than the pipe holds cannot exit
    // until someone reads it.
    auto drained = drain(out, err, done.out, done.err);
    // The child is collected before a drain error is reported, so that it does not stay a zombie.
    auto status = wait_for(*pid);
    if (!drained) return std::move(drained).take_error();
    if (!status) return std::move(status).take_error();
    // A child ended by a signal has no exit code, and done.code keeps its initial value.
    if (WIFEXITED(*status)) done.code = WEXITSTATUS(*status);
    return done;
}

Result<void> start_detached(const Command& command) {
    const Command c = search::detached(command);
    Pipe out;
    Pipe err;
    auto pid = spawn(c, out, err);
    if (!pid) return std::move(pid).take_error();
    // Someone has to collect the child's exit status so that it leaves no zombie
    // behind; a waiting thread of its own is the POSIX form of closing the handle.
    try {
        // The process id is captured by value because this function returns while the thread is
        // still waiting.
        std::thread([p = *pid] { (void)wait_for(p); }).detach();
    } catch (...) {
        // Without the thread the finished child stays a zombie until we exit: harmless.
    }
    return {};
}

Result<fs::path> current_exe() {
    std::error_code ec;
    // Linux keeps this link pointing at the running executable.
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return sys_error(ec.value());
    return path;
}

}  // namespace vlk_platform
