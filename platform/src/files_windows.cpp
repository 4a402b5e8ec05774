// The Windows half; files_posix.cpp is the POSIX one. Through the wide-character API.
#include "vlk_platform/files.hpp"

#include <string>
#include <vector>

#include "win32.hpp"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace vlk_platform {
namespace fs = std::filesystem;
using win32::Handle;
using win32::last_error;

namespace {

Error code_error(DWORD code) { return err(win32::error_text(code)); }

// The form every file function below is handed.
std::wstring sys(const fs::path& path) { return system_path(path).native(); }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Symbolic links and junctions stand for another name; other reparse points
// (cloud placeholders, deduplicated files) are files and folders like any other.
FileKind kind_of(DWORD attributes, DWORD reparse_tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag)) {
        return FileKind::Link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
    return FileKind::File;
}

struct OwnAttributes {
    DWORD attributes = 0;
    DWORD reparse_tag = 0;
};

// The path's own attributes, a link not followed.
Result<OwnAttributes> own_attributes(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(sys(path).c_str(), GetFileExInfoStandard, &data)) return last_error();
    OwnAttributes own{data.dwFileAttributes, 0};
    if ((own.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        WIN32_FIND_DATAW found{};
        HANDLE h = FindFirstFileW(sys(path).c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        FindClose(h);
        own.reparse_tag = found.dwReserved0;
    }
    return own;
}

// Opens what the path leads to, links followed, only to look at it.
Result<Handle> open_to_look(const fs::path& path) {
    Handle h(CreateFileW(sys(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return last_error();
    return h;
}

// The volume and file number: two names of one file give the same.
Result<std::pair<DWORD, ULONGLONG>> identity(const fs::path& path) {
    auto h = open_to_look(path);
    if (!h) return std::move(h).take_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h->get(), &info)) return last_error();
    return std::pair<DWORD, ULONGLONG>(info.dwVolumeSerialNumber,
                                       (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

Result<void> write_whole(const fs::path& path, std::string_view bytes, bool sync) {
    auto file = File::create(path);
    if (!file) return std::move(file).take_error();
    if (auto written = file->write(bytes); !written) return written;
    if (sync) {
        if (auto synced = file->sync(); !synced) return synced;
    }
    return file->close();
}

HANDLE raw(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void OwnedHandle::reset(std::intptr_t handle) {
    if (valid()) CloseHandle(raw(handle_));
    handle_ = handle;
}

fs::path system_path(const fs::path& path) {
    const std::wstring& given = path.native();
    const std::wstring_view verbatim = LR"(\\?\)";
    const std::wstring_view device = LR"(\\.\)";
    if (given.starts_with(verbatim) || given.starts_with(device)) return path;
    if (given.size() < long_path_length && path.is_absolute()) return path;
    // Made absolute by the system's own rules ("/" read as "\", "." and ".."
    // resolved) first: the prefix turns them off.
    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    if (full.size() < long_path_length || full.starts_with(verbatim) || full.starts_with(device)) return path;
    if (full.starts_with(LR"(\\)")) return fs::path(std::wstring(LR"(\\?\UNC\)") + full.substr(2));
    return fs::path(std::wstring(verbatim) + full);
}

Result<FileKind> own_kind(const fs::path& path) {
    auto own = own_attributes(path);
    if (!own) return std::move(own).take_error();
    return kind_of(own->attributes, own->reparse_tag);
}

Result<FileKind> target_kind(const fs::path& path) {
    auto h = open_to_look(path);
    if (!h) return std::move(h).take_error();
    if (GetFileType(h->get()) != FILE_TYPE_DISK) return FileKind::Other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h->get(), &info)) return last_error();
    return kind_of(info.dwFileAttributes, 0);
}

bool is_missing(const fs::path& path) {
    if (GetFileAttributesW(sys(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Result<std::optional<FileKind>> own_kind_if_present(const fs::path& path) {
    auto kind = own_kind(path);
    if (kind) return std::optional<FileKind>(*kind);
    if (is_missing(path)) return std::optional<FileKind>();
    return std::move(kind).take_error();
}

bool exists(const fs::path& path) { return target_kind(path).ok(); }

bool is_file(const fs::path& path) {
    auto kind = target_kind(path);
    return kind.ok() && *kind == FileKind::File;
}

Result<std::string> read_file(const fs::path& path) {
    auto file = File::open_read(path);
    if (!file) return std::move(file).take_error();
    std::string out;
    std::vector<char> buf(65536);
    for (;;) {
        auto n = file->read(buf.data(), buf.size());
        if (!n) return std::move(n).take_error();
        if (*n == 0) break;
        out.append(buf.data(), *n);
    }
    return out;
}

Result<void> write_file(const fs::path& path, std::string_view bytes) { return write_whole(path, bytes, false); }

Result<void> write_file_synced(const fs::path& path, std::string_view bytes) { return write_whole(path, bytes, true); }

// Windows has no call that waits for a folder's entries, and a rename is not
// written through (MOVEFILE_WRITE_THROUGH flushes only a move done as a copy).
// The most it offers is flushing a handle of the folder itself, documented only
// for files; a file system that cannot flush a folder refuses, and then nothing
// more can be done. What a power cut can still undo is in the README.
Result<void> sync_folder(const fs::path& path) {
    auto kind = target_kind(path);
    if (!kind) return std::move(kind).take_error();
    if (*kind != FileKind::Folder) return code_error(ERROR_DIRECTORY);
    Handle h(CreateFileW(sys(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.valid()) (void)FlushFileBuffers(h.get());
    return {};
}

Result<void> rename_replace(const fs::path& from, const fs::path& to) {
    if (!MoveFileExW(sys(from).c_str(), sys(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

Result<void> copy_file(const fs::path& from, const fs::path& to) {
    auto source = target_kind(from);
    if (!source) return std::move(source).take_error();
    if (*source != FileKind::File) return code_error(ERROR_NOT_SUPPORTED);
    if (auto existing = target_kind(to)) {
        if (*existing != FileKind::File) return code_error(ERROR_NOT_SUPPORTED);
        auto a = identity(from);
        auto b = identity(to);
        if (a && b && *a == *b) return code_error(ERROR_FILE_EXISTS);
    }
    // The copy takes the source's attributes, read-only included.
    if (!CopyFileW(sys(from).c_str(), sys(to).c_str(), FALSE)) return last_error();
    return {};
}

Result<void> sync_file(const fs::path& path) {
    // A flush needs a handle that may write, which a read-only file refuses
    // (a copy takes its source's read-only attribute): the attribute is lifted
    // for the flush and put back.
    const DWORD attributes = GetFileAttributesW(sys(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only && !SetFileAttributesW(sys(path).c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        return last_error();
    }
    Result<void> flushed;
    {
        Handle h(CreateFileW(sys(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            flushed = last_error();
        } else if (!FlushFileBuffers(h.get())) {
            flushed = last_error();
        }
    }
    if (read_only && !SetFileAttributesW(sys(path).c_str(), attributes) && flushed) flushed = last_error();
    return flushed;
}

Result<void> copy_file_synced(const fs::path& from, const fs::path& to) {
    if (auto copied = vlk_platform::copy_file(from, to); !copied) return copied;
    return sync_file(to);
}

// Windows files have no executable bit: what a file's permissions say here is
// only whether it may be written.
Result<void> copy_permissions(const fs::path& from, const fs::path& to) {
    auto h = open_to_look(from);
    if (!h) return std::move(h).take_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h->get(), &info)) return last_error();
    const DWORD now = GetFileAttributesW(sys(to).c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return last_error();
    const DWORD wanted = (now & ~DWORD(FILE_ATTRIBUTE_READONLY)) | (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    if (wanted != now && !SetFileAttributesW(sys(to).c_str(), wanted)) return last_error();
    return {};
}

Result<void> create_dirs(const fs::path& path) {
    if (auto kind = target_kind(path); kind && *kind == FileKind::Folder) return {};
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto made = create_dirs(parent); !made) return made;
    }
    if (CreateDirectoryW(sys(path).c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        if (auto kind = target_kind(path); kind && *kind == FileKind::Folder) return {};
    }
    return code_error(code);
}

Result<void> remove_file(const fs::path& path) {
    auto own = own_attributes(path);
    if (!own) return std::move(own).take_error();
    const bool link = kind_of(own->attributes, own->reparse_tag) == FileKind::Link;
    if (link && (own->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A link to a folder is removed as a folder; what it leads to stays.
        if (!RemoveDirectoryW(sys(path).c_str())) return last_error();
        return {};
    }
    if (DeleteFileW(sys(path).c_str())) return {};
    const DWORD code = GetLastError();
    // Elsewhere a file's own permissions do not keep it from being removed.
    if (code == ERROR_ACCESS_DENIED && (own->attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (own->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        SetFileAttributesW(sys(path).c_str(), own->attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) &&
        DeleteFileW(sys(path).c_str())) {
        return {};
    }
    return code_error(code);
}

Result<void> remove_all(const fs::path& path) {
    if (GetFileAttributesW(sys(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        return code_error(code);
    }
    auto kind = own_kind(path);
    if (!kind) return std::move(kind).take_error();
    // A link, to a folder too, goes by itself: nothing behind it is touched.
    if (*kind != FileKind::Folder) return remove_file(path);
    auto entries = list_dir(path);
    if (!entries) return std::move(entries).take_error();
    for (const auto& e : *entries) {
        if (auto removed = vlk_platform::remove_all(path / path_from_utf8(e.name)); !removed) return removed;
    }
    if (!RemoveDirectoryW(sys(path).c_str())) return last_error();
    return {};
}

Result<void> remove_folder(const fs::path& path) {
    if (!RemoveDirectoryW(path.c_str())) return last_error();
    return {};
}

Result<fs::path> desktop_folder() {
    wchar_t* found = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &found);
    if (FAILED(hr)) {
        if (found != nullptr) CoTaskMemFree(found);
        return code_error(HRESULT_CODE(hr));
    }
    fs::path folder(found);
    CoTaskMemFree(found);
    return folder;
}

Result<std::vector<DirEntry>> list_dir(const fs::path& path) {
    WIN32_FIND_DATAW found{};
    const fs::path pattern = path / L"*";
    HANDLE h = FindFirstFileW(sys(pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    std::vector<DirEntry> entries;
    for (;;) {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back(DirEntry{win32::narrow(name), kind_of(found.dwFileAttributes, found.dwReserved0)});
        }
        if (!FindNextFileW(h, &found)) break;
    }
    const DWORD code = GetLastError();
    FindClose(h);
    if (code != ERROR_NO_MORE_FILES) return code_error(code);
    return entries;
}

Result<File> File::open_read(const fs::path& path) {
    Handle h(CreateFileW(sys(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h.valid()) return last_error();
    return File(h.take());
}

// Shared as files are elsewhere: two writers of one file (two set-up threads
// recording the launcher's path) both succeed, as on the other systems.
Result<File> File::create(const fs::path& path) {
    Handle h(CreateFileW(sys(path).c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h.valid()) return last_error();
    return File(h.take());
}

Result<File> File::create_unlinked(const fs::path& path, bool) {
    // CreateFileW would write through a link: one at the path is refused first.
    if (auto kind = own_kind(path); kind && *kind == FileKind::Link) return code_error(ERROR_CANT_ACCESS_FILE);
    return create(path);
}

Result<std::size_t> File::read(char* buffer, std::size_t size) {
    DWORD n = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(raw(handle_.get()), buffer, want, &n, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
        return last_error();
    }
    return static_cast<std::size_t>(n);
}

Result<std::size_t> File::read_at(char* buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(raw(handle_.get()), buffer, want, &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return last_error();
    }
    return static_cast<std::size_t>(n);
}

Result<void> File::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (!WriteFile(raw(handle_.get()), bytes.data(), want, &n, nullptr)) return last_error();
        bytes.remove_prefix(n);
    }
    return {};
}

Result<void> File::sync() {
    if (!FlushFileBuffers(raw(handle_.get()))) return last_error();
    return {};
}

Result<std::optional<std::uint64_t>> File::regular_size() {
    if (GetFileType(raw(handle_.get())) != FILE_TYPE_DISK) return std::optional<std::uint64_t>();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(raw(handle_.get()), &info)) return last_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

Result<void> File::close() {
    if (!CloseHandle(raw(handle_.release()))) return last_error();
    return {};
}

Result<std::optional<FolderLock>> FolderLock::try_take(const fs::path& folder) {
    auto kind = target_kind(folder);
    if (!kind) return std::move(kind).take_error();
    if (*kind != FileKind::Folder) return code_error(ERROR_DIRECTORY);
    // Not inheritable: a started game must not carry the lock on with it. Every
    // taker may open the file; only one holds its lock.
    const fs::path file = folder / path_from_utf8(folder_lock_name);
    Handle h(CreateFileW(sys(file).c_str(), GENERIC_READ, share_all, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
    if (!h.valid()) return last_error();
    OVERLAPPED at{};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return std::optional<FolderLock>();
        return code_error(code);
    }
    return std::optional<FolderLock>(FolderLock(h.take()));
}

}  // namespace vlk_platform
