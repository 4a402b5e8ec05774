#pragma once
// Reading zip archives, entry by entry in archive order (by where each entry's
// data lies, which is the central directory's order in any ordinary archive),
// from memory or from a file. Nothing here writes to disk except
// `ZipReader::write_entry_to`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vlk_platform/result.hpp"

namespace vlk_platform {

struct ZipEntry {
    std::size_t index = 0;   // 1 for the first entry of the archive
    std::string name;        // as stored, byte for byte; the reader adds "/" to a folder entry's name that lacks one
    bool utf8_name = true;   // false when the name's bytes are not UTF-8
    bool folder = false;     // a name ending in "/" or "\", or a folder entry
    bool regular = false;    // a plain file (not a link, device or other special entry)
    bool encrypted = false;   // flagged so in its central record or its local header
    bool executable = false;  // the archive gives it an executable permission bit
    std::string method;       // the compression method as the reader names it: "deflation", "zstd", ...
    bool supported = true;    // the reader decompresses the method, or the entry is empty
};

// The reader converts each entry's time with the C library's local time, which
// with glibc and no TZ set looks at /etc/localtime again on every conversion,
// under a lock every thread shares. This names that same zone in TZ when TZ is
// not set, so that it is loaded once. It runs before main in every program
// that reads zips (the environment must not change while other threads run).
void hold_time_zone();

inline constexpr std::string_view entry_too_large = "the entry is larger than the size allowed";

class ZipArchive;

class ZipReader {
public:
    // A reader of every entry. The errors are the zip reader's own texts.
    static Result<ZipReader> open_memory(std::string_view bytes);
    static Result<ZipReader> open_file(const std::filesystem::path& path);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // The next entry's header; false after the reader's last entry. An entry
    // whose local header cannot be read, or disagrees with its central record on
    // its name, method or sizes, whose data runs into the next entry, a folder
    // entry that holds data, or an LZMA or XZ entry that asks for a dictionary
    // past 64 MiB, is an error that names the entry.
    Result<bool> next(ZipEntry& entry);
    // Decompressed bytes of the current entry; 0 at its end. An entry whose listed
    // size is 0 is empty, whatever its method.
    Result<std::size_t> read(char* buffer, std::size_t size);
    // Writes the rest of the current entry to a file, created or truncated, and
    // never through a link at that path; an executable entry gives an executable
    // file. The error is the reader's or the system's text, or `entry_too_large`
    // as soon as the entry holds more than `max_size` bytes (nothing past them is
    // written).
    Result<void> write_entry_to(const std::filesystem::path& dest,
                                std::optional<std::uint64_t> max_size = std::nullopt);

private:
    friend class ZipArchive;
    struct State;
    explicit ZipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// An archive whose central directory has been read, once. Readers made from it
// each read a run of consecutive entries and only those entries' headers, so
// several threads can unpack one archive between them without any of them
// walking the others' entries. An archive whose central directory is damaged,
// is not exactly where its end record says, holds another number of entries
// than the end record counts, or where two entries share or overlap one
// another's local header and data, is refused here.
class ZipArchive {
public:
    // The bytes must outlive the archive and every reader made from it.
    static Result<ZipArchive> open_memory(std::string_view bytes);
    static Result<ZipArchive> open_file(const std::filesystem::path& path);

    std::size_t size() const;
    // What the central directory lists for the entry at `i` (0 for the first):
    // its stored (compressed) and unpacked sizes.
    std::uint64_t packed_size(std::size_t i) const;
    std::uint64_t unpacked_size(std::size_t i) const;

    // A reader of the entries from `first` up to, not including, `last`.
    Result<ZipReader> reader(std::size_t first, std::size_t last) const;
    Result<ZipReader> reader() const { return reader(0, size()); }

    struct Index;

private:
    explicit ZipArchive(std::shared_ptr<const Index> index) : index_(std::move(index)) {}
    std::shared_ptr<const Index> index_;
};

}  // namespace vlk_platform
