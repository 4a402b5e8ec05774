// Preloaded into the crash test's child: counts the renames, removals and writes
// that touch the installation folder and stops the process right before a
// chosen one of them, as a killed task or a power cut would.
//
//   VORLIX_CRASH_FOLDER   the folder whose operations count (an absolute path)
//   VORLIX_CRASH_FROM     counting starts at the first operation on a path that
//                         holds this text (unset: at the first operation)
//   VORLIX_CRASH_AT       the operation, counted from 1, that the stop comes
//                         before; one past the last stops the process at its exit
//   VORLIX_CRASH_POWER    a power cut rather than a kill: before the process is
//                         killed, the folder as the disk would hold it is written
//                         to this new folder (see below)
//   VORLIX_CRASH_FAIL_SYNC  a path relative to the folder whose fsync and
//                         fdatasync fail with EIO, as a failing disk's would
//   VORLIX_CRASH_REPORT   at a normal exit: the number of operations counted, the
//                         largest total size of the folder's files seen before any
//                         of them (with VORLIX_CRASH_PEAK set), and one line per
//                         operation
//
// The power cut keeps what a flush put on the disk and nothing else: a file
// holds what it held at its last fsync or fdatasync (sync_file_range is no
// flush), and a folder the entries it had at its own last fsync; sync and
// syncfs flush everything. A file never flushed is empty, even where its name
// is on the disk. What the folder holds when counting starts is on the disk.
// Files are followed by inode, so a rename or a hard link carries the flushed
// content along, and an inode number that is freed and used again is another
// file.
//
// Writes through stdio reach the system inside the C library and are not seen;
// the launcher writes the files of an update with write(2), rename and copy.
// Operations of several threads are counted one at a time.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// What a power cut leaves of one file or folder: its content or its entries as
// of its last flush.
struct Durable {
    enum Kind { File, Folder, Link } kind = File;
    mode_t mode = 0644;
    std::string bytes;                   // a file's content, a link's target
    std::map<std::string, long> entries;  // a folder's names, each to its node
};

struct State {
    std::string folder;
    std::string from;
    long at = 0;
    std::string report;
    std::string power;
    std::string fail_sync;
    bool peak_wanted = false;
    bool active = false;
    long count = 0;
    unsigned long long peak = 0;
    std::string log;

    // The power cut's model: nodes by an id of their own, so that an inode
    // number used again starts a new node.
    std::map<std::pair<dev_t, ino_t>, long> ids;
    std::unordered_map<long, Durable> durable;
    long next_id = 1;
    long root = 0;
};

// Taken around the count, the log and the model. Never destroyed, like the
// state: the report is written after the static destructors have run.
std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}

State& state() {
    static State* s = [] {
        auto* made = new State;
        if (const char* v = std::getenv("VORLIX_CRASH_FOLDER")) made->folder = v;
        if (const char* v = std::getenv("VORLIX_CRASH_FROM")) made->from = v;
        if (const char* v = std::getenv("VORLIX_CRASH_AT")) made->at = std::atol(v);
        if (const char* v = std::getenv("VORLIX_CRASH_REPORT")) made->report = v;
        if (const char* v = std::getenv("VORLIX_CRASH_POWER")) made->power = v;
        if (const char* v = std::getenv("VORLIX_CRASH_FAIL_SYNC")) made->fail_sync = v;
        made->peak_wanted = std::getenv("VORLIX_CRASH_PEAK") != nullptr;
        return made;
    }();
    return *s;
}

// The interposer's own file calls go to the C library directly; this guards
// against one that reaches an interposed function anyway.
thread_local bool inside = false;

struct Inside {
    bool was = inside;
    Inside() { inside = true; }
    ~Inside() { inside = was; }
};

// Below the folder (`folder` ends in "/").
bool below(const State& s, const std::string& path) {
    return !s.folder.empty() && path.compare(0, s.folder.size(), s.folder) == 0;
}

// The folder itself or below it: a flush of the folder counts.
bool in_folder(const State& s, const std::string& path) {
    return below(s, path) || (!s.folder.empty() && path + "/" == s.folder);
}

std::string absolute(const char* path, int dirfd = AT_FDCWD) {
    if (path == nullptr) return {};
    if (path[0] == '/') return path;
    char base[4096];
    std::string link = dirfd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(dirfd);
    const ssize_t n = readlink(link.c_str(), base, sizeof base - 1);
    if (n <= 0) return path;
    return std::string(base, static_cast<std::size_t>(n)) + "/" + path;
}

std::string fd_path(int fd) {
    char buf[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

int real_open(const char* path, int flags, mode_t mode = 0) {
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

bool read_whole(const std::string& path, std::string& out) {
    const int fd = real_open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return n == 0;
}

bool write_whole(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = real_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const auto write_fn = next<ssize_t (*)(int, const void*, size_t)>("write");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_fn(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    fchmod(fd, mode & 07777);
    return close(fd) == 0 && done == bytes.size();
}

// --- the power cut's model; every function here runs under the lock --------

// The node of an inode; one not seen before is new and has never been flushed.
long node_of(State& s, const struct stat& st) {
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (auto found = s.ids.find(key); found != s.ids.end()) return found->second;
    const long id = s.next_id++;
    s.ids[key] = id;
    Durable& d = s.durable[id];
    d.kind = S_ISDIR(st.st_mode) ? Durable::Folder : S_ISLNK(st.st_mode) ? Durable::Link : Durable::File;
    d.mode = st.st_mode & 07777;
    return id;
}

// A file or folder just created: a node of its own, nothing of it on the disk.
void created(State& s, const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    s.ids.erase(std::make_pair(st.st_dev, st.st_ino));
    node_of(s, st);
}

// A name about to go: when it is the inode's last, the inode number is free
// for a new file once the call has gone through.
struct Leaving {
    bool last = false;
    struct stat st {};
};

Leaving leaving(const std::string& path) {
    Leaving out;
    if (lstat(path.c_str(), &out.st) == 0) out.last = S_ISDIR(out.st.st_mode) || out.st.st_nlink <= 1;
    return out;
}

void left(State& s, const Leaving& l) {
    if (l.last) s.ids.erase(std::make_pair(l.st.st_dev, l.st.st_ino));
}

void flush_path(State& s, const std::string& path, int depth);

// The folder's entries as they are now become what its flush put on the disk.
void flush_folder(State& s, const std::string& path, const struct stat& st, bool deep, int depth) {
    Durable& d = s.durable[node_of(s, st)];
    d.kind = Durable::Folder;
    d.mode = st.st_mode & 07777;
    d.entries.clear();
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat child {};
        if (fstatat(dirfd(dir), e->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
        d.entries[name] = node_of(s, child);
        if (deep) flush_path(s, path + "/" + name, depth + 1);
    }
    closedir(dir);
}

void flush_file(State& s, const std::string& path, const struct stat& st) {
    Durable& d = s.durable[node_of(s, st)];
    d.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        d.kind = Durable::Link;
        d.bytes.assign(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
        d.kind = Durable::File;
        read_whole(path, d.bytes);
    }
}

// Everything below `path` as it is now, as after a sync.
void flush_path(State& s, const std::string& path, int depth) {
    struct stat st {};
    if (depth > 64 || lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        flush_folder(s, path, st, true, depth);
    } else {
        flush_file(s, path, st);
    }
}

// A flush of one open file or folder.
void flushed(State& s, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (S_ISDIR(st.st_mode)) {
        flush_folder(s, self, st, false, 0);
    } else {
        flush_file(s, self, st);
    }
}

bool build(const State& s, long id, const std::string& path, int depth) {
    const auto found = s.durable.find(id);
    if (depth > 64 || found == s.durable.end()) return false;
    const Durable& d = found->second;
    switch (d.kind) {
        case Durable::Folder:
            if (next<int (*)(const char*, mode_t)>("mkdir")(path.c_str(), 0755) != 0) return false;
            for (const auto& [name, child] : d.entries) {
                if (!build(s, child, path + "/" + name, depth + 1)) return false;
            }
            return true;
        case Durable::Link: return symlink(d.bytes.c_str(), path.c_str()) == 0;
        case Durable::File: return write_whole(path, d.bytes, d.mode);
    }
    return false;
}

// The power goes: what the disk holds is written out, then the process dies.
[[noreturn]] void cut(State& s) {
    if (!s.power.empty() && !build(s, s.root, s.power, 0)) {
        std::fprintf(stderr, "crash interposer: cannot write the folder after the power cut to %s\n",
                     s.power.c_str());
    }
    raise(SIGKILL);
    std::abort();
}

// Counting starts: what the folder holds now is on the disk.
void start(State& s) {
    s.active = true;
    if (s.power.empty()) return;
    std::string top = s.folder;
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    struct stat st {};
    if (lstat(top.c_str(), &st) != 0) return;
    s.root = node_of(s, st);
    flush_path(s, top, 0);
}

unsigned long long folder_bytes;
int add_size(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) folder_bytes += static_cast<unsigned long long>(st->st_size);
    return 0;
}

// One operation on `path`: counted when it lies in the folder, and the stop
// comes before it when its turn has come.
void operation(const char* what, const std::string& path) {
    State& s = state();
    if (inside || !below(s, path)) return;
    const Inside guard;
    const std::lock_guard hold(lock());
    if (!s.active && path.find(s.from) == std::string::npos) return;
    if (!s.active) start(s);
    ++s.count;
    if (s.at == s.count) cut(s);
    if (!s.report.empty()) {
        if (s.peak_wanted) {
            folder_bytes = 0;
            nftw(s.folder.c_str(), add_size, 16, FTW_PHYS);
            if (folder_bytes > s.peak) s.peak = folder_bytes;
        }
        s.log += std::to_string(s.count) + " " + what + " " + path.substr(s.folder.size()) + "\n";
    }
}

// Whether the model follows `path`: a power cut is asked for and counting has started.
bool modelled(const std::string& path) {
    State& s = state();
    if (s.power.empty() || inside || !in_folder(s, path)) return false;
    const std::lock_guard hold(lock());
    return s.active;
}

template <class F>
void model(F&& change) {
    const Inside guard;
    const std::lock_guard hold(lock());
    change(state());
}

// An open that may create the file: modelled when the name was not there before.
template <class Call>
int creating(const std::string& path, int flags, Call call) {
    struct stat st {};
    const bool made = (flags & O_CREAT) != 0 && modelled(path) && lstat(path.c_str(), &st) != 0;
    const int fd = call();
    if (fd >= 0 && made) model([&](State& s) { created(s, path); });
    return fd;
}

// A folder made by mkdir, which gave `r`.
int made_folder(int r, const char* path, int dirfd) {
    if (r != 0) return r;
    const std::string full = absolute(path, dirfd);
    if (modelled(full)) model([&](State& s) { created(s, full); });
    return r;
}

// An operation on `path` that takes the name `gone` away: the removed name, or
// the one a rename replaces.
template <class Call>
int dropping(const char* what, const std::string& path, const std::string& gone, Call call) {
    operation(what, path);
    const bool follow = modelled(gone);
    const Leaving l = follow ? leaving(gone) : Leaving{};
    const int r = call();
    if (r == 0 && follow) model([&](State& s) { left(s, l); });
    return r;
}

template <class Call>
int removing(const char* what, const std::string& path, Call call) {
    return dropping(what, path, path, call);
}

template <class Call>
int renaming(const std::string& from, const std::string& to, Call call) {
    return dropping("rename", from, to, call);
}

template <class Call>
int syncing(int fd, Call call) {
    State& s = state();
    std::string path;
    if (!s.fail_sync.empty() || !s.power.empty()) path = fd_path(fd);
    if (!s.fail_sync.empty() && path == s.folder + s.fail_sync) {
        errno = EIO;
        return -1;
    }
    const int r = call();
    if (r == 0 && modelled(path)) model([&](State& st) { flushed(st, fd); });
    return r;
}

void synced_all() {
    State& s = state();
    if (s.power.empty() || inside) return;
    model([](State& st) {
        if (!st.active) return;
        std::string top = st.folder;
        while (top.size() > 1 && top.back() == '/') top.pop_back();
        flush_path(st, top, 0);
    });
}

__attribute__((destructor)) void at_exit() {
    State& s = state();
    {
        const Inside guard;
        const std::lock_guard hold(lock());
        if (s.at > 0 && s.at == s.count + 1) cut(s);
    }
    if (s.report.empty()) return;
    if (std::FILE* f = std::fopen(s.report.c_str(), "w")) {
        std::fprintf(f, "%ld %llu\n%s", s.count, s.peak, s.log.c_str());
        std::fclose(f);
    }
}

// One of the opens, by the C library's name; `at` for the ones relative to `dirfd`.
int opening(const char* real, bool at, int dirfd, const char* path, int flags, mode_t mode) {
    const auto call = [&] {
        if (at) return next<int (*)(int, const char*, int, ...)>(real)(dirfd, path, flags, mode);
        return next<int (*)(const char*, int, ...)>(real)(path, flags, mode);
    };
    return (flags & O_CREAT) != 0 ? creating(absolute(path, dirfd), flags, call) : call();
}

bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

mode_t mode_of(int flags, va_list args) { return needs_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0; }

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    return renaming(absolute(from), absolute(to),
                    [&] { return next<int (*)(const char*, const char*)>("rename")(from, to); });
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    return renaming(absolute(from, fromfd), absolute(to, tofd), [&] {
        return next<int (*)(int, const char*, int, const char*)>("renameat")(fromfd, from, tofd, to);
    });
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    return renaming(absolute(from, fromfd), absolute(to, tofd), [&] {
        return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromfd, from, tofd, to,
                                                                                      flags);
    });
}

int unlink(const char* path) {
    return removing("unlink", absolute(path), [&] { return next<int (*)(const char*)>("unlink")(path); });
}

int unlinkat(int dirfd, const char* path, int flags) {
    return removing("unlink", absolute(path, dirfd),
                    [&] { return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags); });
}

int rmdir(const char* path) {
    return removing("rmdir", absolute(path), [&] { return next<int (*)(const char*)>("rmdir")(path); });
}

int remove(const char* path) {
    return removing("remove", absolute(path), [&] { return next<int (*)(const char*)>("remove")(path); });
}

int mkdir(const char* path, mode_t mode) {
    return made_folder(next<int (*)(const char*, mode_t)>("mkdir")(path, mode), path, AT_FDCWD);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    return made_folder(next<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode), path, dirfd);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return opening("open", false, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return opening("open64", false, AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return opening("openat", true, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return opening("openat64", true, dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

ssize_t write(int fd, const void* buf, size_t n) {
    if (fd > 2) operation("write", fd_path(fd));
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    operation("write", fd_path(fd));
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset) {
    operation("write", fd_path(fd));
    return next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, buf, n, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    if (fd > 2) operation("write", fd_path(fd));
    return next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, iov, count);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t n) {
    operation("copy", fd_path(out));
    return next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(out, in, offset, n);
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t n) {
    operation("copy", fd_path(out));
    return next<ssize_t (*)(int, int, off64_t*, size_t)>("sendfile64")(out, in, offset, n);
}

ssize_t copy_file_range(int in, off64_t* in_off, int out, off64_t* out_off, size_t n, unsigned flags) {
    operation("copy", fd_path(out));
    return next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(in, in_off, out,
                                                                                              out_off, n, flags);
}

int fsync(int fd) {
    return syncing(fd, [&] { return next<int (*)(int)>("fsync")(fd); });
}

int fdatasync(int fd) {
    return syncing(fd, [&] { return next<int (*)(int)>("fdatasync")(fd); });
}

int syncfs(int fd) {
    const int r = next<int (*)(int)>("syncfs")(fd);
    if (r == 0) synced_all();
    return r;
}

void sync() {
    next<void (*)()>("sync")();
    synced_all();
}

}  // extern "C"
