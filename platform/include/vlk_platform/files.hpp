#pragma once
// Files and folders. Every error is the system's own error text, for the caller to
// put into its message.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vlk_platform/path_text.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_platform {

#ifdef _WIN32
// Windows takes a path of `long_path_length` characters (UTF-16 units) or more
// only when it is absolute and begins with "\\?\", unless the machine has long
// paths turned on: 248 is CreateDirectoryW's limit, the lowest of the file
// functions'.
inline constexpr std::size_t long_path_length = 248;
// The path as the file functions here hand it to the system: a long one in
// that form (a share's as "\\?\UNC\server\share\..."), any other as it is.
std::filesystem::path system_path(const std::filesystem::path& path);
#endif

// What a path names. `Link` stands for symbolic links (and, on Windows, junctions).
enum class FileKind { File, Folder, Link, Other };

// The path's own kind: a link is reported as `Link`, never followed.
Result<FileKind> own_kind(const std::filesystem::path& path);
// The kind of what the path leads to, links followed; a broken link is an error.
Result<FileKind> target_kind(const std::filesystem::path& path);

// True only when nothing is at the path: its own metadata cannot be read because
// the path, or a folder on the way, does not exist. Any other failure (no
// permission to look) gives false: something may be there.
bool is_missing(const std::filesystem::path& path);
// The path's own kind as `own_kind` gives it, or none when nothing is there
// (as `is_missing` decides), in one look where the platform allows.
Result<std::optional<FileKind>> own_kind_if_present(const std::filesystem::path& path);
// True when the path leads to anything (links followed); any error counts as missing.
bool exists(const std::filesystem::path& path);
// True when the path leads to a regular file (links followed); any error gives false.
bool is_file(const std::filesystem::path& path);

// The whole content of a file.
Result<std::string> read_file(const std::filesystem::path& path);
// Writes the bytes to a file, created or truncated.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// What File and FolderLock own: an open file descriptor, or on Windows a handle
// (as an integer), closed when the value goes; -1 holds none. The POSIX half of
// this layer holds every descriptor it opens in one; the Windows half holds its
// handles in a `win32::Handle`, the same owner seen as a HANDLE.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    bool valid() const { return handle_ != -1; }
    std::intptr_t get() const { return handle_; }
    std::intptr_t release() { return std::exchange(handle_, -1); }
    // Closes what is held, if anything, and holds `handle` instead.
    void reset(std::intptr_t handle = -1);

private:
    std::intptr_t handle_ = -1;
};

// An open file, closed when the value goes. Unbuffered: callers read and write
// in blocks of their own.
class File {
public:
    // An existing file, for reading. Opening never waits (not even on a named pipe);
    // a folder is refused.
    static Result<File> open_read(const std::filesystem::path& path);
    // A file for writing, created or truncated.
    static Result<File> create(const std::filesystem::path& path);
    // As `create`, but never through a link at the path, and with exactly the
    // permissions asked for (rw-r--r--, or rwxr-xr-x when executable), also when
    // the file was there before. Windows has no executable bit.
    static Result<File> create_unlinked(const std::filesystem::path& path, bool executable);

    // Up to `size` bytes; 0 at the end of the file.
    Result<std::size_t> read(char* buffer, std::size_t size);
    // Up to `size` bytes from `offset` on, leaving the file's own position alone,
    // so several readers can share one file; 0 at or past its end.
    Result<std::size_t> read_at(char* buffer, std::size_t size, std::uint64_t offset);
    // All of the bytes, however many writes that takes.
    Result<void> write(std::string_view bytes);
    // Waits until what was written is on the disk.
    Result<void> sync();
    // The size of the open file when it is a regular file; none for anything else.
    Result<std::optional<std::uint64_t>> regular_size();
    // Closes the file, reporting what the close reports (a late write error).
    Result<void> close();

private:
    explicit File(OwnedHandle handle) : handle_(std::move(handle)) {}
    OwnedHandle handle_;
};

// Writes the bytes as write_file does and waits until they are on the disk.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes);
// Waits until the folder's entries (names created, renamed or removed) are on the disk.
// Windows has no such wait: there the folder's own handle is flushed where the
// file system allows it, and success says no more than that.
Result<void> sync_folder(const std::filesystem::path& path);

// Moves `from` over `to`, replacing an existing file at `to`.
Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies the file `from` to `to`, replacing an existing file at `to`; the copy
// gets the permissions of `from`.
Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// As copy_file, and waits until the copy's content is on the disk (fdatasync;
// FlushFileBuffers on Windows), for a copy that a commit will make live. A
// failed flush is the copy's failure.
Result<void> copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to);
// Waits until what has been written to the file, through any handle, is on the disk.
Result<void> sync_file(const std::filesystem::path& path);
// Gives `to` the permissions of `from` (links followed): an executable stays one.
Result<void> copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to);
// Creates the folder with all missing parents; an existing folder is success.
Result<void> create_dirs(const std::filesystem::path& path);
// Removes a file or a link (the link itself, never its target); a folder is refused.
Result<void> remove_file(const std::filesystem::path& path);
// Removes a folder with everything in it; a missing path is success.
Result<void> remove_all(const std::filesystem::path& path);
// Removes an empty folder.
Result<void> remove_folder(const std::filesystem::path& path);
// How many threads to remove many files on. A removal mostly waits rather than
// computes: where the file system trims freed blocks at once (ext4 mounted with
// "discard"), removing a file whose data is on the disk waits for the disk in
// the call itself, a few milliseconds on a virtual disk, and the disk takes
// many such requests at once. So more threads than cores: four a core, at
// least 16, at most 64.
unsigned removal_threads();
// As `remove_all`, with the files removed on up to `threads` threads (each
// with some dozens of files at least, so that a small tree stays on the calling
// thread): the tree is listed once, its files removed, then its folders,
// deepest first. Links are removed, never followed. Goes on past failures and
// gives the first one.
Result<void> remove_tree(const std::filesystem::path& path, unsigned threads);
// Removes the files (or links) on up to `threads` threads, as `remove_tree`
// does; a path with nothing there is no failure. Goes on past failures and
// gives the first one in list order.
Result<void> remove_files(const std::vector<std::filesystem::path>& paths, unsigned threads);

// The user's desktop folder: on Windows as the shell reports it; elsewhere
// XDG_DESKTOP_DIR when set, else "Desktop" in the home folder.
Result<std::filesystem::path> desktop_folder();

struct DirEntry {
    std::string name;
    FileKind kind;  // the entry's own kind: links are not followed
};
// The entries of a folder, without "." and "..", in the order the system gives them.
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& path);

// The names in one folder, listed once, so that many names can be looked up
// without a system call each (most of which would fail: a side file that is
// not there). Windows compares file names without regard to case: there a name
// is found in any case, and a name beyond ASCII always counts as found, so that
// the answer "not there" is never wrong.
class FolderNames {
public:
    static Result<FolderNames> list(const std::filesystem::path& folder);
    bool holds(std::string_view name) const;

private:
    std::unordered_set<std::string> names_;
};

// The names of many folders, each folder listed the first time a name in it is
// asked about.
class FolderListings {
public:
    // False only when the path's folder was listed and holds no such name, or is
    // not there at all; true also where the folder cannot be listed. So every
    // step taken on "there" must bear a file that is not.
    bool may_exist(const std::filesystem::path& path);

private:
    std::unordered_map<std::filesystem::path::string_type, std::optional<FolderNames>> folders_;
};

// An exclusive lock on a folder, held by one process at a time and released
// when the value goes or the process ends, however it ends. Threads of one
// process that take it separately exclude each other too, and programs started
// by this one never inherit it. Here it is flock(2) on the folder itself, so that
// taking it writes nothing. Windows locks no byte of a folder: there it is
// LockFileEx on `folder_lock_name` in the folder, a hidden empty file made for
// that and never written to.
inline constexpr std::string_view folder_lock_name = ".vorlix-lock";

class FolderLock {
public:
    // The lock, or none when another holder has it; never waits.
    static Result<std::optional<FolderLock>> try_take(const std::filesystem::path& folder);

private:
    explicit FolderLock(OwnedHandle handle) : handle_(std::move(handle)) {}
    // Closing it ends the lock; so does the end of the process.
    OwnedHandle handle_;
};

}  // namespace vlk_platform
