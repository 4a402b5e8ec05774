#pragma once
// Files and folders. Every error is the system's own error text, for the caller to
// put into its message.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vlk_platform/result.hpp"

namespace vlk_platform {

// What a path names. `Link` stands for symbolic links (and, on Windows, junctions).
enum class FileKind { File, Folder, Link, Other };

// The path's own kind: a link is reported as `Link`, never followed.
Result<FileKind> own_kind(const std::filesystem::path& path);
// The kind of what the path leads to, links followed; a broken link is an error.
Result<FileKind> target_kind(const std::filesystem::path& path);

// True when the path leads to anything (links followed); any error counts as missing.
bool exists(const std::filesystem::path& path);
// True when the path leads to a regular file (links followed); any error gives false.
bool is_file(const std::filesystem::path& path);

// The whole content of a file.
Result<std::string> read_file(const std::filesystem::path& path);
// Writes the bytes to a file, created or truncated.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes as write_file does and waits until they are on the disk.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes);
// Waits until the folder's entries (names created, renamed or removed) are on the disk.
Result<void> sync_folder(const std::filesystem::path& path);

// Moves `from` over `to`, replacing an existing file at `to`.
Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies the file `from` to `to`, replacing an existing file at `to`; the copy
// gets the permissions of `from`.
Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives `to` the permissions of `from` (links followed): an executable stays one.
Result<void> copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to);
// Creates the folder with all missing parents; an existing folder is success.
Result<void> create_dirs(const std::filesystem::path& path);
// Removes a file or a link (the link itself, never its target); a folder is refused.
Result<void> remove_file(const std::filesystem::path& path);
// Removes a folder with everything in it; a missing path is success.
Result<void> remove_all(const std::filesystem::path& path);

struct DirEntry {
    std::string name;
    FileKind kind;  // the entry's own kind: links are not followed
};
// The entries of a folder, without "." and "..", in the order the system gives them.
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& path);

// An exclusive lock on a folder, held by one process at a time and released
// when the value goes or the process ends, however it ends. Threads of one
// process that take it separately exclude each other too. On Windows the same is
// a lock file in the folder opened without sharing; here it is flock(2) on the
// folder itself, so that taking it writes nothing.
class FolderLock {
public:
    // The lock, or none when another holder has it; never waits.
    static Result<std::optional<FolderLock>> try_take(const std::filesystem::path& folder);

    FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace vlk_platform
