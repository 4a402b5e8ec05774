// Preloaded into the crash test's child: counts the renames, removals and writes
// that touch the installation folder and kills the process, as a power cut or
// a killed task would, right before a chosen one of them.
//
//   VORLIX_CRASH_FOLDER   the folder whose operations count (an absolute path)
//   VORLIX_CRASH_FROM     counting starts at the first operation on a path that
//                         holds this text (unset: at the first operation)
//   VORLIX_CRASH_AT       the operation, counted from 1, that the kill comes before
//   VORLIX_CRASH_REPORT   at a normal exit: the number of operations counted, the
//                         largest total size of the folder's files seen before any
//                         of them, and one line per operation
//
// Writes through stdio reach the system inside the C library and are not seen;
// the launcher writes the files of an update with write(2), rename and copy.

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct State {
    std::string folder;
    std::string from;
    long at = 0;
    std::string report;
    bool active = false;
    long count = 0;
    unsigned long long peak = 0;
    std::string log;
};

// Never destroyed: the report is written after the static destructors have run.
State& state() {
    static State* s = [] {
        auto* made = new State;
        if (const char* v = std::getenv("VORLIX_CRASH_FOLDER")) made->folder = v;
        if (const char* v = std::getenv("VORLIX_CRASH_FROM")) made->from = v;
        if (const char* v = std::getenv("VORLIX_CRASH_AT")) made->at = std::atol(v);
        if (const char* v = std::getenv("VORLIX_CRASH_REPORT")) made->report = v;
        made->active = made->from.empty();
        return made;
    }();
    return *s;
}

unsigned long long folder_bytes;
int add_size(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) folder_bytes += static_cast<unsigned long long>(st->st_size);
    return 0;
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

// One operation on `path`: counted when it lies in the folder, and the kill
// comes before it when its turn has come.
void operation(const char* what, const std::string& path) {
    State& s = state();
    if (s.folder.empty() || path.compare(0, s.folder.size(), s.folder) != 0) return;
    if (!s.active && path.find(s.from) != std::string::npos) s.active = true;
    if (!s.active) return;
    ++s.count;
    if (s.at == s.count) raise(SIGKILL);
    if (!s.report.empty()) {
        folder_bytes = 0;
        nftw(s.folder.c_str(), add_size, 16, FTW_PHYS);
        if (folder_bytes > s.peak) s.peak = folder_bytes;
        s.log += std::to_string(s.count) + " " + what + " " + path.substr(s.folder.size()) + "\n";
    }
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void write_report() {
    State& s = state();
    if (s.report.empty()) return;
    if (std::FILE* f = std::fopen(s.report.c_str(), "w")) {
        std::fprintf(f, "%ld %llu\n%s", s.count, s.peak, s.log.c_str());
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    operation("rename", absolute(from));
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    operation("rename", absolute(from, fromfd));
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    operation("rename", absolute(from, fromfd));
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) {
    operation("unlink", absolute(path));
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    operation("unlink", absolute(path, dirfd));
    return next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int rmdir(const char* path) {
    operation("rmdir", absolute(path));
    return next<int (*)(const char*)>("rmdir")(path);
}

int remove(const char* path) {
    operation("remove", absolute(path));
    return next<int (*)(const char*)>("remove")(path);
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (fd > 2) operation("write", fd_path(fd));
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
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

}  // extern "C"
