// The POSIX half; files_windows.cpp is the Windows one.
#include "vlk_platform/files.hpp"

#include "posix.hpp"
#include "vlk_platform/env.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace vlk_platform {
namespace fs = std::filesystem;
using posix::Fd;
using posix::fd;
using posix::sys_error;

// Closes what was held before taking the new handle. The result of that close is dropped, so
// writers go through close_checked to learn of a late error.
void OwnedHandle::reset(std::intptr_t handle) {
    if (valid()) ::close(static_cast<int>(handle_));
    handle_ = handle;
}

namespace {

Result<void> checked(const std::error_code& ec) {
    if (ec) return sys_error(ec);
    return {};
}

FileKind kind_of(const fs::file_status& st) {
    switch (st.type()) {
        case fs::file_type::regular: return FileKind::File;
        case fs::file_type::directory: return FileKind::Folder;
        case fs::file_type::symlink: return FileKind::Link;
        default: return FileKind::Other;
    }
}

FileKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::File;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISLNK(mode)) return FileKind::Link;
    return FileKind::Other;
}

// A missing path can arrive as a not_found status instead of an error. Both become errors here, so
// a successful result means something is there; exists() relies on that.
Result<FileKind> status_kind(const fs::file_status& st, const std::error_code& ec) {
    if (ec) return sys_error(ec);
    if (st.type() == fs::file_type::not_found) return sys_error(ENOENT);
    return kind_of(st);
}

// Writes all of the bytes, however many writes that takes.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal arrived before anything was written: the same bytes are tried again.
            if (errno == EINTR) continue;
            return sys_error(errno);
        }
        // A write may take only part: if 4 of 10 bytes went out, the next round starts at the
        // fifth.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Closes the descriptor, reporting what the close reports.
Result<void> close_checked(Fd& f) {
    // The descriptor is released before the close, so that the destructor does not close it a
    // second time, when the number may already belong to another file. Some file systems report a
    // failed write only at close.
    if (::close(static_cast<int>(f.release())) != 0) return sys_error(errno);
    return {};
}

}  // namespace

// Looks at the name itself: a symbolic link gives Link, even when its target is gone.
Result<FileKind> own_kind(const fs::path& path) {
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    return status_kind(st, ec);
}

// Follows links, so a link whose target is gone gives ENOENT here while own_kind still gives Link.
Result<FileKind> target_kind(const fs::path& path) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    return status_kind(st, ec);
}

bool is_missing(const fs::path& path) {
    struct stat st {};
    // ENOTDIR means that a parent in the path is not a folder, so nothing can be there. Other
    // failures, such as a denied search permission, give false: false does not prove that the path
    // exists.
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Has three outcomes: a kind, an empty optional when nothing is at the path, and an error when
// that could not be determined.
Result<std::optional<FileKind>> own_kind_if_present(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileKind>();
        return sys_error(errno);
    }
    return std::optional<FileKind>(kind_of_mode(st.st_mode));
}

// Also false for a link that leads nowhere and for a path that cannot be looked at.
bool exists(const fs::path& path) { return target_kind(path).ok(); }

bool is_file(const fs::path& path) {
    auto kind = target_kind(path);
    return kind.ok() && *kind == FileKind::File;
}

// Reads until read returns 0 and does not ask for the size first, so files that report no useful
// size, such as those under /proc, are read whole too.
Result<std::string> read_file(const fs::path& path) {
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.valid()) return sys_error(errno);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd(f), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

namespace {

Result<void> write_whole(const fs::path& path, std::string_view bytes, bool sync) {
    // The open already empties an existing file, so an error after it leaves only what had been
    // written by then.
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!f.valid()) return sys_error(errno);
    if (auto written = write_all(fd(f), bytes); !written) return written;
    // The sync must come before the close and after the last write, for it covers only what has
    // been written so far.
    if (sync && ::fsync(fd(f)) != 0) return sys_error(errno);
    return close_checked(f);
}

}  // namespace

Result<void> write_file(const fs::path& path, std::string_view bytes) { return write_whole(path, bytes, false); }

Result<void> write_file_synced(const fs::path& path, std::string_view bytes) { return write_whole(path, bytes, true); }

// Flushes the folder's own entries. Syncing a file does not ensure that its name survives a power
// cut; a new or renamed file needs this on its folder as well.
Result<void> sync_folder(const fs::path& path) {
    Fd f(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!f.valid()) return sys_error(errno);
    if (::fsync(fd(f)) != 0) return sys_error(errno);
    return {};
}

// The replacement is atomic: another process sees either the old file or the new one at the
// target. A move between file systems fails instead of turning into a copy.
Result<void> rename_replace(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return checked(ec);
}

namespace {

// Closes the copy, first waiting until its content is on the disk when asked.
Result<void> close_copy(Fd& out, bool synced) {
    // fdatasync leaves out metadata that reading the data back does not need, such as times; a
    // changed size is still written.
    if (synced && ::fdatasync(fd(out)) != 0) return sys_error(errno);
    return close_checked(out);
}

Result<void> copy_whole(const fs::path& from, const fs::path& to, bool synced) {
    // Written out so that a failed write reports its own cause (a full disk as
    // "No space left on device"), where the standard library's copy says only
    // "Input/output error".
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return sys_error(errno);
    struct stat source {};
    if (::fstat(fd(in), &source) != 0) return sys_error(errno);
    if (!S_ISREG(source.st_mode)) return sys_error(ENOTSUP);
    // Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the
    // file type.
    const mode_t mode = source.st_mode & 07777;
    // A copy nearly always goes to a new name: created there in one call. Only
    // something already at `to` needs a look first.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.valid() && errno == EEXIST) {
        struct stat existing {};
        // A failed stat here can be a dangling link or a file removed since; the open below then
        // creates the file or reports why it cannot.
        if (::stat(to.c_str(), &existing) == 0) {
            if (!S_ISREG(existing.st_mode)) return sys_error(ENOTSUP);
            // Same device and inode means both names lead to one file, by a hard link or a
            // symbolic one. Opening it with O_TRUNC would empty the source before a byte was
            // copied.
            if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) return sys_error(EEXIST);
        }
        out = Fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    }
    if (!out.valid()) return sys_error(errno);
    // The umask trims the mode given to open (0777 under 022 becomes 0755), and an existing file
    // keeps its old mode, so the mode is set explicitly.
    if (::fchmod(fd(out), mode) != 0) return sys_error(errno);
    // In the kernel where it can; through a buffer where the file systems
    // cannot copy between each other.
    for (bool any = false;;) {
        // Null offsets make the call use and advance both descriptors' own positions, so each
        // round continues where the last one ended. One call asks for at most 1 GiB.
        const ssize_t n = ::copy_file_range(fd(in), nullptr, fd(out), nullptr, 1 << 30, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n == 0) return close_copy(out, synced);
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
        // Falling back is allowed only before the first byte has been copied; after that, even one
        // of these codes is a real failure.
        if (any || !unsupported) return sys_error(errno);
        break;
    }
    // Nothing has been copied yet, so both positions are still at the start and this loop copies
    // the whole file.
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd(in), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys_error(errno);
        }
        if (n == 0) break;
        if (auto written = write_all(fd(out), std::string_view(buf.data(), static_cast<std::size_t>(n))); !written) {
            return written;
        }
    }
    return close_copy(out, synced);
}

}  // namespace

Result<void> copy_file(const fs::path& from, const fs::path& to) { return copy_whole(from, to, false); }

Result<void> copy_file_synced(const fs::path& from, const fs::path& to) { return copy_whole(from, to, true); }

Result<void> sync_file(const fs::path& path) {
    // The page cache is the file's, not the descriptor's: a descriptor of our
    // own waits for what any other one wrote.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.valid()) return sys_error(errno);
    if (::fdatasync(fd(f)) != 0) return sys_error(errno);
    return close_checked(f);
}

Result<void> copy_permissions(const fs::path& from, const fs::path& to) {
    struct stat source {};
    // Both stat and chmod follow links, so the permissions go from target to target.
    if (::stat(from.c_str(), &source) != 0) return sys_error(errno);
    if (::chmod(to.c_str(), source.st_mode & 07777) != 0) return sys_error(errno);
    return {};
}

// Makes missing parents as well; a folder that already exists is no error.
Result<void> create_dirs(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return checked(ec);
}

// Removes a link itself and not its target. Folders are refused: they go through remove_folder or
// remove_all.
Result<void> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return sys_error(errno);
    return {};
}

// A path that is already missing counts as success. Links inside the tree are removed, not
// followed.
Result<void> remove_all(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return checked(ec);
}

Result<void> remove_folder(const fs::path& path) {
    // Succeeds only on an empty folder.
    if (::rmdir(path.c_str()) != 0) return sys_error(errno);
    return {};
}

// An empty variable counts as unset, so the search moves on to the next one. The folder returned
// is not checked for existence.
Result<fs::path> desktop_folder() {
    if (auto xdg = env_set("XDG_DESKTOP_DIR")) return fs::path(*xdg);
    if (auto home = env_set("HOME")) return fs::path(*home) / "Desktop";
    return sys_error(ENOENT);
}

Result<std::vector<DirEntry>> list_dir(const fs::path& path) {
    // The kinds come with the listing on most file systems: a folder of many
    // files is read without looking at each file again.
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return sys_error(errno);
    // Closes the listing on each way out, the error returns included.
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
    std::vector<DirEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // It is cleared before each call because the work on the previous entry may have set it.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0) return sys_error(errno);
            return entries;
        }
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        FileKind kind;
        switch (e->d_type) {
            case DT_REG: kind = FileKind::File; break;
            case DT_DIR: kind = FileKind::Folder; break;
            case DT_LNK: kind = FileKind::Link; break;
            // Some file systems do not fill in the type. The entry is then looked up relative to
            // the open folder without following links, so a link gives Link just as DT_LNK does. A
            // failure here ends the whole listing with an error.
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return sys_error(errno);
                kind = kind_of_mode(st.st_mode);
                break;
            }
            default: kind = FileKind::Other;
        }
        entries.push_back(DirEntry{std::string(name), kind});
    }
}

Result<File> File::open_read(const fs::path& path) {
    // Non-blocking, so that a FIFO put at the path cannot hold the open up.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!f.valid()) return sys_error(errno);
    struct stat st {};
    // Opening a folder for reading succeeds on POSIX and only the read would fail, so the error is
    // reported already here.
    if (::fstat(fd(f), &st) == 0 && S_ISDIR(st.st_mode)) return sys_error(EISDIR);
    return File(std::move(f));
}

// Follows a link at the path and empties its target; create_unlinked is the one that refuses
// links.
Result<File> File::create(const fs::path& path) {
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!f.valid()) return sys_error(errno);
    return File(std::move(f));
}

Result<File> File::create_unlinked(const fs::path& path, bool executable) {
    const mode_t mode = executable ? 0755 : 0644;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. Links
    // among the parent folders are still followed.
    Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!f.valid()) return sys_error(errno);
    // An existing file keeps its mode through O_TRUNC: set it as asked.
    if (::fchmod(fd(f), mode) != 0) return sys_error(errno);
    return File(std::move(f));
}

// May return fewer bytes than asked for; only 0, for a non-zero size, means the end.
Result<std::size_t> File::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd(handle_), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return sys_error(errno);
    }
}

Result<std::size_t> File::read_at(char* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        // pread leaves the file position alone, so read_at does not disturb a sequence of read
        // calls on the same File.
        const ssize_t n = ::pread(fd(handle_), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return sys_error(errno);
    }
}

Result<void> File::write(std::string_view bytes) { return write_all(fd(handle_), bytes); }

Result<void> File::sync() {
    if (::fsync(fd(handle_)) != 0) return sys_error(errno);
    return {};
}

Result<std::optional<std::uint64_t>> File::regular_size() {
    struct stat st {};
    if (::fstat(fd(handle_), &st) != 0) return sys_error(errno);
    // For pipes, devices and folders st_size is no count of readable bytes, so they give an empty
    // optional instead of a misleading number.
    if (!S_ISREG(st.st_mode)) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.st_size));
}

// The handle is given up even when the close reports an error, so a second attempt is not
// possible.
Result<void> File::close() { return close_checked(handle_); }

Result<std::optional<FolderLock>> FolderLock::try_take(const fs::path& folder) {
    // Close-on-exec: a started game must not carry the lock on with it.
    Fd f(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!f.valid()) return sys_error(errno);
    // The lock is on the folder itself, so no lock file is left in it. It belongs to this open and
    // ends when the descriptor is closed; because each call opens the folder anew, a second
    // attempt within one process is refused as well.
    while (::flock(fd(f), LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EINTR) continue;
        // Someone else holds the lock: an empty optional, kept apart from real errors so that the
        // caller can tell "busy" from "failed".
        if (e == EWOULDBLOCK) return std::optional<FolderLock>();
        return sys_error(e);
    }
    return std::optional<FolderLock>(FolderLock(std::move(f)));
}

}  // namespace vlk_platform
