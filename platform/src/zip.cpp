#include "vlk_platform/zip.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#ifndef _WIN32
#include <locale.h>
#endif

#include "vlk_platform/files.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/utf8.hpp"

namespace vlk_platform {

void hold_time_zone() {
#if defined(__GLIBC__)
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
#endif
}

namespace {

// Before main: the process has one thread.
[[maybe_unused]] const bool time_zone_held = (hold_time_zone(), true);

std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
std::uint32_t le32(const char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }
std::uint64_t le64(const char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

constexpr std::uint32_t unset32 = 0xFFFFFFFF;  // "see the Zip64 field"
constexpr std::uint16_t length_at_end = 8;      // flag: sizes follow the data, the local header may hold 0
constexpr std::uint16_t encrypted_flags = 1 | 0x40;  // traditional or strong encryption

std::uint32_t crc32_of(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFF;
}

// What one header's extra fields say that the checks here need.
struct Extra {
    std::optional<std::uint64_t> unpacked, packed, offset;  // Zip64 values
    std::optional<std::string_view> unicode_name;           // the Info-ZIP Unicode path, when it is for this name
};

// Reads the extra fields as the decompressing reader does, refusing what it
// refuses, so that a directory accepted here is accepted there too.
Result<Extra> read_extra(std::string_view extra, std::string_view name, std::uint32_t unpacked32,
                         std::uint32_t packed32, std::uint32_t offset32) {
    Extra out;
    if (extra.size() < 4) {
        // Some writers pad with zero bytes.
        if (extra.find_first_not_of('\0') != std::string_view::npos) {
            return err(fmt::format("Too-small extra data: Need at least 4 bytes, but only found {} bytes",
                                   extra.size()));
        }
        return out;
    }
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto id = le16(extra.data() + at);
        const std::size_t size = le16(extra.data() + at + 2);
        at += 4;
        if (at + size > extra.size()) {
            return err(fmt::format("Extra data overflow: Need {} bytes but only found {} bytes", size,
                                   extra.size() - at));
        }
        auto field = extra.substr(at, size);
        at += size;
        if (id == 0x0001) {
            auto take = [&](std::uint32_t v32, std::optional<std::uint64_t>& into, const char* what) -> Result<void> {
                if (v32 != unset32) return {};
                if (field.size() < 8 || le64(field.data()) > static_cast<std::uint64_t>(INT64_MAX)) {
                    return err(fmt::format("Malformed 64-bit {}", what));
                }
                into = le64(field.data());
                field.remove_prefix(8);
                return {};
            };
            if (auto r = take(unpacked32, out.unpacked, "uncompressed size"); !r) return std::move(r).take_error();
            if (auto r = take(packed32, out.packed, "compressed size"); !r) return std::move(r).take_error();
            if (auto r = take(offset32, out.offset, "local header offset"); !r) return std::move(r).take_error();
        } else if (id == 0x5455 && size == 0) {
            return err("Incomplete extended time field");
        } else if (id == 0x9901 && size < 6) {
            return err("Incomplete AES field");
        } else if (id == 0x7075 && size >= 5 && le32(field.data() + 1) == crc32_of(name)) {
            // The Info-ZIP Unicode path: the name in UTF-8, when it was written for this very name.
            out.unicode_name = field.substr(5);
        }
    }
    return out;
}

std::string name_of(std::string_view stored, const Extra& extra) {
    return std::string(extra.unicode_name.value_or(stored));
}

// One entry as the central directory lists it.
struct Record {
    std::string name;  // with its Unicode path applied, byte for byte
    std::size_t stored_name_size = 0;  // the name's size in the record itself
    std::uint16_t method = 0;
    bool encrypted = false;  // as its flags say: the decompressor looks only at the local header's
    std::uint64_t packed = 0, unpacked = 0;
    std::int64_t local_offset = 0;  // where its local header lies in the archive
    std::size_t raw_at = 0, raw_size = 0;  // its bytes in the index's copy of the directory
};

// Reads an archive's bytes at offsets, from a file or from memory.
class Bytes {
public:
    explicit Bytes(std::string_view memory) : memory_(memory), size_(memory.size()) {}
    Bytes(File& file, std::uint64_t size) : file_(&file), size_(size) {}
    std::uint64_t size() const { return size_; }
    // Up to `n` bytes at `offset`: fewer only at the end.
    Result<std::string> read(std::uint64_t offset, std::size_t n) {
        if (offset >= size_) return std::string();
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        if (!file_) return std::string(memory_.substr(static_cast<std::size_t>(offset), n));
        std::string out(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            auto r = file_->read_at(out.data() + got, n - got, offset + got);
            if (!r) return std::move(r).take_error();
            if (*r == 0) break;
            got += *r;
        }
        out.resize(got);
        return out;
    }

private:
    std::string_view memory_;
    File* file_ = nullptr;
    std::uint64_t size_ = 0;
};

constexpr std::size_t largest_end_record = 22 + 0xFFFF;  // the end record and the longest comment

}  // namespace

struct ZipArchive::Index {
    std::optional<std::filesystem::path> path;  // the archive's file, else `memory`
    std::string_view memory;
    std::uint64_t data_end = 0;          // where the central directory starts: the entries lie before it
    std::uint64_t stated_directory = 0;  // the directory's offset as the end record states it
    std::string directory;               // the central records, as stored
    std::vector<Record> records;         // in archive order
};

namespace {

// Where the central directory lies, as the end record (and the Zip64 end
// record, when its locator is there) states it.
struct Directory {
    std::uint64_t stated = 0;  // its offset as stated
    std::uint64_t size = 0;
    std::uint64_t ends_at = 0;  // where the record after it was found
    std::int64_t shift = 0;     // what data written before the archive moved it by
    std::uint64_t count = 0;    // the entries the records state
    std::optional<std::uint16_t> count16;  // the end record's own count, beside a Zip64 one
    const char* ended_by = "end record";
};

constexpr std::uint16_t unset16 = 0xFFFF;

// The Zip64 end record, found through its locator. The record lies right
// before the locator; when the locator states another offset, the difference
// is data written before the archive, and every other offset moves with it.
Result<Directory> zip64_directory(Bytes& bytes, const char* eocd, std::uint64_t locator_at, const char* locator) {
    const auto record_disk = le32(locator + 4), disks = le32(locator + 16);
    const auto stated_at = le64(locator + 8);
    if (record_disk != 0 || disks > 1) {
        return err(fmt::format("the Zip64 locator places the Zip64 end record on disk {} of {}: the archive is "
                               "split into several volumes",
                               record_disk, disks));
    }
    std::optional<std::uint64_t> found;
    std::string head;
    for (auto at : {stated_at, locator_at >= 56 ? locator_at - 56 : locator_at}) {
        if (at >= locator_at || locator_at - at < 56) continue;
        auto read = bytes.read(at, 56);
        if (!read) return std::move(read).take_error();
        if (read->size() == 56 && read->compare(0, 4, "PK\x06\x06", 4) == 0 &&
            le64(read->data() + 4) + 12 == locator_at - at) {
            found = at;
            head = std::move(*read);
            break;
        }
    }
    if (!found) {
        return err(fmt::format("the Zip64 locator points at offset {}, and no Zip64 end record lies there or right "
                               "before the locator",
                               stated_at));
    }
    const char* p = head.data();
    const auto disk = le32(p + 16), directory_disk = le32(p + 20);
    if (disk != 0 || directory_disk != 0) {
        return err(fmt::format("the Zip64 end record places itself on disk {} and the directory on disk {}: the "
                               "archive is split into several volumes",
                               disk, directory_disk));
    }
    Directory d;
    d.ended_by = "Zip64 end record";
    d.ends_at = *found;
    d.shift = static_cast<std::int64_t>(*found - stated_at);
    d.count = le64(p + 32);
    d.size = le64(p + 40);
    d.stated = le64(p + 48);
    if (const auto here = le64(p + 24); here != d.count) {
        return err(fmt::format("the Zip64 end record gives an entry count of {} on this disk and {} in all", here,
                               d.count));
    }
    // The end record's own fields are either "see the Zip64 record" or the same values.
    const auto size32 = le32(eocd + 12), offset32 = le32(eocd + 16);
    if (size32 != unset32 && size32 != d.size) {
        return err(fmt::format("the end record gives a directory of {} bytes, the Zip64 end record {}", size32, d.size));
    }
    if (offset32 != unset32 && offset32 != d.stated) {
        return err(fmt::format("the end record places the directory at offset {}, the Zip64 end record at {}", offset32,
                               d.stated));
    }
    d.count16 = le16(eocd + 10);
    return d;
}

Result<Directory> find_directory(Bytes& bytes, const std::string& tail, std::size_t end_at, std::uint64_t eocd_pos) {
    const char* eocd = tail.data() + end_at;
    const auto disk = le16(eocd + 4), directory_disk = le16(eocd + 6);
    const auto here = le16(eocd + 8), total = le16(eocd + 10);
    const bool zip64 = end_at >= 20 && tail.compare(end_at - 20, 4, "PK\x06\x07", 4) == 0;
    // Beside a Zip64 record the end record's fields may all say "see the Zip64 record".
    auto off = [&](std::uint16_t v) { return v != 0 && !(zip64 && v == unset16); };
    if (off(disk) || off(directory_disk)) {
        return err(fmt::format("the end record places itself on disk {} and the directory on disk {}: the archive "
                               "is split into several volumes",
                               disk, directory_disk));
    }
    if (here != total) {
        return err(fmt::format("the end record gives an entry count of {} on this disk and {} in all", here, total));
    }
    if (zip64) return zip64_directory(bytes, eocd, eocd_pos - 20, eocd - 20);

    Directory d;
    d.stated = le32(eocd + 16);
    d.size = le32(eocd + 12);
    d.count = total;
    d.ends_at = eocd_pos;
    // The directory ends where the end record starts: that proves the shift.
    if (d.size + d.stated > eocd_pos) {
        return err(fmt::format("the end record places a directory of {} bytes at offset {}, which runs past the end "
                               "record itself, at offset {}",
                               d.size, d.stated, eocd_pos));
    }
    d.shift = static_cast<std::int64_t>(eocd_pos - d.size - d.stated);
    return d;
}

Result<std::shared_ptr<ZipArchive::Index>> read_index(Bytes& bytes, std::shared_ptr<ZipArchive::Index> index) {
    const auto size = bytes.size();
    const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(size, largest_end_record));
    const auto window_at = size - window;
    auto tail = bytes.read(window_at, window);
    if (!tail) return std::move(tail).take_error();
    // The last end record: an archive stored inside this one may hold another.
    std::size_t end_at = std::string_view::npos;
    for (std::size_t i = tail->size() >= 22 ? tail->size() - 22 + 1 : 0; i-- > 0;) {
        if (tail->compare(i, 4, "PK\x05\x06", 4) == 0) {
            end_at = i;
            break;
        }
    }
    if (end_at == std::string_view::npos) return err("Unrecognized archive format");
    auto found = find_directory(bytes, *tail, end_at, window_at + end_at);
    if (!found) return std::move(found).take_error();
    const Directory& d = *found;
    // The directory starts exactly where its end says, moved only by the
    // shift the end itself proves; it runs right up to the record after it.
    // Another tool reads no other directory.
    const bool exact = d.shift >= 0 && d.size <= d.ends_at &&
                       d.ends_at - d.size >= static_cast<std::uint64_t>(d.shift) &&
                       d.ends_at - d.size - static_cast<std::uint64_t>(d.shift) == d.stated;
    if (!exact) {
        // A plain end record's shift is taken from this very sum: only a Zip64
        // end record, whose shift its locator gives, can disagree.
        if (d.shift != 0) {
            return err(fmt::format("the Zip64 locator points at offset {}, but the Zip64 end record lies at offset {}",
                                   static_cast<std::int64_t>(d.ends_at) - d.shift, d.ends_at));
        }
        return err(fmt::format("the {} places a directory of {} bytes at offset {}, which does not end where the {} "
                               "lies, at offset {}",
                               d.ended_by, d.size, d.stated, d.ended_by, d.ends_at));
    }
    const std::uint64_t directory_at = d.ends_at - d.size;
    index->data_end = directory_at;
    index->stated_directory = d.stated;

    std::string& dir = index->directory;
    auto read = bytes.read(directory_at, static_cast<std::size_t>(d.size));
    if (!read) return std::move(read).take_error();
    dir = std::move(*read);
    std::size_t at = 0;
    auto not_record = [&](const char* what) {
        return err(fmt::format("the {} at offset {} gives a directory of {} bytes from offset {}, but {} at offset {}",
                               d.ended_by, d.ends_at, d.size, directory_at, what, directory_at + at));
    };
    while (at < dir.size()) {
        if (dir.size() - at < 4 || dir.compare(at, 4, "PK\x01\x02", 4) != 0) {
            return not_record("no central record starts");
        }
        if (dir.size() - at < 46) return not_record("the directory ends inside the central record");
        const char* p = dir.data() + at;
        const std::size_t name_size = le16(p + 28), extra_size = le16(p + 30), comment_size = le16(p + 32);
        const auto record_size = 46 + name_size + extra_size + comment_size;
        if (dir.size() - at < record_size) return not_record("the directory ends inside the central record");
        std::string_view stored(p + 46, name_size);
        const auto packed32 = le32(p + 20), unpacked32 = le32(p + 24), offset32 = le32(p + 42);
        auto extra = read_extra(std::string_view(p + 46 + name_size, extra_size), stored, unpacked32, packed32,
                                offset32);
        if (!extra) return err(fmt::format("{}: {}", quote(stored), extra.error()));
        Record r;
        r.name = name_of(stored, *extra);
        r.stored_name_size = name_size;
        r.method = le16(p + 10);
        r.encrypted = (le16(p + 8) & encrypted_flags) != 0;
        r.packed = extra->packed.value_or(packed32);
        r.unpacked = extra->unpacked.value_or(unpacked32);
        r.local_offset = static_cast<std::int64_t>(extra->offset.value_or(offset32)) + d.shift;
        r.raw_at = at;
        r.raw_size = record_size;
        index->records.push_back(std::move(r));
        at += record_size;
    }

    // A count that disagrees with the records would have other tools list
    // other entries. The end record's 16 bits hold the count's low bits.
    auto& records = index->records;
    const std::uint64_t count = records.size();
    if (d.count != count) {
        return err(fmt::format("the {} gives {} as the entry count, the central directory holds {}", d.ended_by,
                               d.count, count));
    }
    if (d.count16 && *d.count16 != unset16 && *d.count16 != (count & 0xFFFF)) {
        return err(fmt::format("the end record gives {} as the entry count, the central directory holds {}",
                               *d.count16, count));
    }

    // Entries are read in the order of their data, as the decompressing reader
    // walks them.
    auto by_offset = [](const Record& a, const Record& b) { return a.local_offset < b.local_offset; };
    if (!std::is_sorted(records.begin(), records.end(), by_offset)) {
        std::stable_sort(records.begin(), records.end(), by_offset);
    }
    // Data written before the archive is proven by the first entry's header
    // where the shift puts it.
    if (d.shift != 0 && !records.empty()) {
        auto head = bytes.read(static_cast<std::uint64_t>(std::max<std::int64_t>(records.front().local_offset, 0)), 4);
        if (!head) return std::move(head).take_error();
        if (records.front().local_offset < 0 || *head != std::string_view("PK\x03\x04", 4)) {
            return err(fmt::format("the {} places the directory at offset {}, but it lies at {}, and no entry "
                                   "lies where that would move the first one",
                                   d.ended_by, d.stated, directory_at));
        }
    }
    // Two records of one header would make one entry of two; a header inside
    // another entry's data is read twice, as that entry and as itself (which
    // is how a small archive unpacks into a great deal). The local header's own
    // extra field is checked as each entry is read.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const auto least_end = static_cast<std::uint64_t>(std::max<std::int64_t>(r.local_offset, 0)) + 30 +
                               r.stored_name_size + r.packed;
        const bool last = i + 1 == records.size();
        if (!last && r.local_offset == records[i + 1].local_offset) {
            return err(fmt::format("{} and {} share one local header", quote(r.name), quote(records[i + 1].name)));
        }
        if (!last && least_end > static_cast<std::uint64_t>(records[i + 1].local_offset)) {
            return err(fmt::format("{} and {} overlap: the second's local header, at offset {}, lies before the "
                                   "first one's data ends, at offset {} or later",
                                   quote(r.name), quote(records[i + 1].name), records[i + 1].local_offset, least_end));
        }
    }
    return index;
}

// The archive as one reader's decompressor sees it: the entries' bytes as
// they stand, then a central directory of only this reader's entries. Its
// reads of the file start small after each jump and grow as they go on: a
// reader mostly needs one header and its data, and should not read far past
// its last entry.
struct Source {
    std::optional<File> file;  // else `memory`
    std::string_view memory;
    std::uint64_t data_end = 0;
    std::string tail;  // at `data_end`: this reader's directory and end record
    std::int64_t position = 0;
    std::vector<char> buffer;    // for a file only
    std::uint64_t block_at = 0;  // the bytes of the file in `buffer`
    std::size_t block_size = 0;
    std::size_t next_read = 0;
    std::string peeked;

    std::uint64_t total() const { return data_end + tail.size(); }

    // Bytes of the archive before its directory, without disturbing the
    // decompressor's reads: from the last block read when it holds them.
    Result<std::string_view> peek(std::int64_t offset, std::size_t n) {
        if (offset < 0 || static_cast<std::uint64_t>(offset) > data_end ||
            n > data_end - static_cast<std::uint64_t>(offset)) {
            return std::string_view();
        }
        const auto at = static_cast<std::uint64_t>(offset);
        if (!file) return memory.substr(static_cast<std::size_t>(at), n);
        if (at >= block_at && at + n <= block_at + block_size) {
            return std::string_view(buffer.data() + (at - block_at), n);
        }
        peeked.resize(n);
        std::size_t got = 0;
        while (got < n) {
            auto r = file->read_at(peeked.data() + got, n - got, at + got);
            if (!r) return std::move(r).take_error();
            if (*r == 0) break;
            got += *r;
        }
        return std::string_view(peeked.data(), got);
    }
};

constexpr std::size_t read_after_jump = 4096;
// The decompressor is never handed more than this at once: it reads a stored
// entry of more than 4 GiB wrongly when the whole of it comes in one block.
constexpr std::size_t largest_block = 1 << 20;

la_ssize_t source_read(archive* a, void* user, const void** out) {
    auto& s = *static_cast<Source*>(user);
    const auto at = static_cast<std::uint64_t>(s.position);
    if (at >= s.total()) return 0;
    std::size_t n = 0;
    if (at >= s.data_end) {
        *out = s.tail.data() + (at - s.data_end);
        n = static_cast<std::size_t>(s.total() - at);
    } else if (!s.file) {
        *out = s.memory.data() + at;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(s.data_end - at, largest_block));
    } else if (at >= s.block_at && at < s.block_at + s.block_size) {
        *out = s.buffer.data() + (at - s.block_at);
        n = static_cast<std::size_t>(s.block_at + s.block_size - at);
    } else {
        const std::size_t want = std::max(read_after_jump, s.next_read);
        s.next_read = std::min(s.buffer.size(), want * 2);
        auto r = s.file->read_at(s.buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(want, s.data_end - at)),
                                 at);
        if (!r) {
            archive_set_error(a, EIO, "%s", r.error().c_str());
            return ARCHIVE_FATAL;
        }
        s.block_at = at;
        s.block_size = *r;
        *out = s.buffer.data();
        n = *r;
    }
    s.position += static_cast<std::int64_t>(n);
    return static_cast<la_ssize_t>(n);
}

la_int64_t source_seek(archive* a, void* user, la_int64_t offset, int whence) {
    auto& s = *static_cast<Source*>(user);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = s.position;
    if (whence == SEEK_END) base = static_cast<std::int64_t>(s.total());
    if (offset < -base) {
        archive_set_error(a, EINVAL, "seek before the start of the archive");
        return ARCHIVE_FATAL;
    }
    s.position = base + offset;
    s.next_read = 0;
    return s.position;
}

la_int64_t source_skip(archive*, void* user, la_int64_t request) {
    auto& s = *static_cast<Source*>(user);
    s.position += request;
    s.next_read = 0;
    return request;
}

// Some of libarchive's texts end in a line feed, which a message that quotes them must not.
std::string error_text(archive* a) {
    const char* s = archive_error_string(a);
    std::string text = s ? s : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.empty() ? "unknown zip error" : text;
}

#ifndef _WIN32
// libarchive converts each name into the current locale's character set, and
// tells a folder by the "/" that ends the name it converted: a name that does
// not fit the locale is held as nothing. The reading thread works in a UTF-8
// locale while it reads headers, so that every name flagged as UTF-8 fits. The
// names given out are the stored bytes all the same.
class Utf8Names {
public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};
#else
// Windows has no UTF-8 locale to read in: libarchive keeps a name as UTF-16,
// from UTF-8 also for names not flagged as such (hdrcharset below).
struct Utf8Names {
    Utf8Names() {}
};
#endif

// libarchive names each entry's compression method in the format name it gives
// for that entry, "ZIP 2.0 (deflation)"; an unknown method is "??".
std::string method_name(archive* a) {
    const char* format = archive_format_name(a);
    std::string_view f = format ? format : "";
    auto open = f.rfind('(');
    auto close = f.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return "unknown";
    auto name = f.substr(open + 1, close - open - 1);
    return name.empty() || name == "??" ? "unknown" : std::string(name);
}

// The methods libarchive decompresses; it refuses the others only when the data is read.
bool decompresses(std::string_view method) {
    for (std::string_view m : {"uncompressed", "deflation", "bzip", "bzip2", "lzma", "xz", "zstd", "ppmd-1"}) {
        if (method == m) return true;
    }
    return false;
}

// The seekable reader walks the central directory it is given.
archive* new_reader() {
    archive* a = archive_read_new();
    if (!a) return a;
    archive_read_support_format_zip_seekable(a);
#ifdef _WIN32
    // Names not flagged as UTF-8 are taken as their bytes elsewhere, not in the
    // DOS code page that Windows would read them in.
    archive_read_set_format_option(a, "zip", "hdrcharset", "UTF-8");
#endif
    return a;
}

// Why an entry cannot lie where its central record puts it, or nothing: its
// header, data and data descriptor must come before the next entry's header
// (`next_at`), and the last entry's before the central directory. Each reader
// sees a directory of its own there, so what overlaps it would read otherwise
// in each. A header that is not one is left to the decompressor to report.
Result<std::optional<std::string>> placement_fault(Source& source, const Record& r,
                                                   std::optional<std::uint64_t> next_at) {
    if (r.local_offset < 0 || static_cast<std::uint64_t>(r.local_offset) + 30 > source.data_end) {
        return std::optional<std::string>("its local header lies outside the archive's entries");
    }
    auto head = source.peek(r.local_offset, 30);
    if (!head) return std::move(head).take_error();
    if (head->size() < 30 || head->compare(0, 4, "PK\x03\x04", 4) != 0) return std::optional<std::string>();
    // A data descriptor is 12 bytes at the least.
    const std::uint64_t end = static_cast<std::uint64_t>(r.local_offset) + 30 + le16(head->data() + 26) +
                              le16(head->data() + 28) + r.packed + (le16(head->data() + 6) & length_at_end ? 12 : 0);
    if (next_at && end > *next_at) {
        return std::optional<std::string>(
            fmt::format("its data runs to offset {}, into the next entry, whose local header is at offset {}", end,
                        *next_at));
    }
    if (end > source.data_end) return std::optional<std::string>("its data runs into the central directory");
    return std::optional<std::string>();
}

// The decompressor sets aside an LZMA entry's whole dictionary as its header
// declares it, up to 4 GiB, before it reads a byte, and an XZ entry's as each of
// its blocks declares it. The bound is fixed, never a size the archive states:
// no encoder's presets go past 64 MiB.
constexpr std::uint16_t lzma_method = 14, xz_method = 95;
constexpr std::uint64_t largest_dictionary = 64ull << 20;

std::optional<std::string> dictionary_too_large(const char* format, std::uint64_t dictionary) {
    if (dictionary <= largest_dictionary) return std::nullopt;
    return fmt::format("its {} dictionary of {} bytes is larger than the {} bytes allowed", format, dictionary,
                       largest_dictionary);
}

Result<std::optional<std::string>> lzma_dictionary_fault(Source& source, const Record& r, std::uint64_t data) {
    if (r.packed < 9) return std::optional<std::string>();
    // Two bytes of version, two of the properties' size, then the properties:
    // one byte of literal and position bits and the dictionary's size.
    auto head = source.peek(static_cast<std::int64_t>(data), 9);
    if (!head) return std::move(head).take_error();
    if (head->size() < 9 || le16(head->data() + 2) < 5) return std::optional<std::string>();
    return dictionary_too_large("LZMA", le32(head->data() + 5));
}

// An XZ multibyte integer at `at`, which it moves past; none when it is cut short.
std::optional<std::uint64_t> xz_number(std::string_view bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9 && at < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return value;
    }
    return std::nullopt;
}

// The dictionary of every block the decompressor could reach, found as it finds
// them: a block's LZMA2 chunks state their own sizes, so where it ends is known
// without decoding it, and the index stated at the end plays no part. Where the
// walk meets what the decompressor refuses, the decompressor stops too.
Result<std::optional<std::string>> xz_dictionary_fault(Source& source, const Record& r, std::uint64_t data) {
    const std::uint64_t end = data + std::min<std::uint64_t>(r.packed, source.data_end - std::min(data, source.data_end));
    auto peek = [&](std::uint64_t at, std::size_t n) -> Result<std::string_view> {
        if (at >= end) return std::string_view();
        return source.peek(static_cast<std::int64_t>(at), static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at)));
    };
    const std::optional<std::string> none;
    auto head = peek(data, 12);
    if (!head) return std::move(head).take_error();
    if (head->size() < 12 || head->compare(0, 6, std::string_view("\xFD" "7zXZ\0", 6)) != 0) return none;
    // The check after each block, by the check type in the stream flags.
    constexpr std::uint8_t check_sizes[16] = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};
    const std::uint64_t check = check_sizes[static_cast<unsigned char>((*head)[7]) & 0x0F];
    auto byte = [](std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::uint64_t at = data + 12; at < end;) {
        auto first = peek(at, 1);
        if (!first) return std::move(first).take_error();
        if (first->empty() || byte(*first, 0) == 0) return none;  // the index: no block follows
        const std::size_t header_size = (byte(*first, 0) + 1u) * 4;
        auto header = peek(at, header_size);
        if (!header) return std::move(header).take_error();
        if (header->size() < header_size) return none;
        std::size_t i = 1;
        const auto flags = byte(*header, i++);
        if ((flags & 0x40) && !xz_number(*header, i)) return none;  // the compressed size
        if ((flags & 0x80) && !xz_number(*header, i)) return none;  // the unpacked size
        const int filters = (flags & 3) + 1;
        for (int f = 0; f < filters; ++f) {
            const auto id = xz_number(*header, i), size = xz_number(*header, i);
            if (!id || !size || *size > header_size - i) return none;
            if (*id == 0x21) {
                // LZMA2, which must come last.
                if (f != filters - 1 || *size != 1 || byte(*header, i) > 40) return none;
                const auto code = byte(*header, i);
                const std::uint64_t dictionary = code == 40 ? 0xFFFFFFFFu : (2u | (code & 1u)) << (code / 2 + 11);
                if (auto fault = dictionary_too_large("XZ", dictionary)) return fault;
            } else if (*id < 0x03 || *id > 0x0B) {
                // Delta and the branch filters take a few bytes; others may be
                // given a dictionary that this walk cannot see.
                return std::optional<std::string>(
                    fmt::format("its XZ data uses filter {:#x}, which the reader does not take", *id));
            }
            i += static_cast<std::size_t>(*size);
        }
        // The LZMA2 chunks, up to the end marker.
        std::uint64_t chunk = at + header_size;
        for (;;) {
            auto c = peek(chunk, 6);
            if (!c) return std::move(c).take_error();
            if (c->empty()) return none;
            const auto control = byte(*c, 0);
            if (control == 0) break;
            const std::size_t sized_at = control >= 0x80 ? 3 : 1;  // a chunk's stored size, less 1, big-endian
            if ((control > 2 && control < 0x80) || c->size() < sized_at + 2) return none;
            const std::uint64_t stored = ((byte(*c, sized_at) << 8) | byte(*c, sized_at + 1)) + 1u;
            chunk += sized_at + 2 + (control >= 0xC0 ? 1 : 0) + stored;
        }
        // The block is padded to four bytes, then its check follows.
        const std::uint64_t block = chunk + 1 - at;
        at += block + (4 - block % 4) % 4 + check;
    }
    return none;
}

Result<std::optional<std::string>> dictionary_fault(Source& source, const Record& r, std::uint64_t data) {
    if (r.method == lzma_method) return lzma_dictionary_fault(source, r, data);
    if (r.method == xz_method) return xz_dictionary_fault(source, r, data);
    return std::optional<std::string>();
}

// Why an entry's local header cannot be trusted beside its central record,
// or nothing. The decompressor takes the local header's name and, where the
// two disagree, some of its sizes: other tools take the central record's, so
// such an archive would unpack otherwise elsewhere. The sizes of an entry
// whose sizes follow its data may be 0 in the local header.
Result<std::optional<std::string>> local_header_fault(Source& source, const Record& r) {
    auto head = source.peek(r.local_offset, 30);
    if (!head) return std::move(head).take_error();
    if (head->size() < 30 || head->compare(0, 4, "PK\x03\x04", 4) != 0) {
        return std::optional<std::string>("Damaged Zip archive");
    }
    const char* p = head->data();
    const auto flags = le16(p + 6), method = le16(p + 8);
    const auto packed32 = le32(p + 18), unpacked32 = le32(p + 22);
    const std::size_t name_size = le16(p + 26), extra_size = le16(p + 28);
    auto rest = source.peek(r.local_offset + 30, name_size + extra_size);
    if (!rest) return std::move(rest).take_error();
    if (rest->size() < name_size + extra_size) return std::optional<std::string>("Truncated ZIP file header");
    const std::string stored(rest->substr(0, name_size));
    auto extra = read_extra(rest->substr(name_size), stored, unpacked32, packed32, 0);
    if (!extra) return std::optional<std::string>(extra.error());
    if (auto name = name_of(stored, *extra); name != r.name) {
        return std::optional<std::string>(fmt::format("its local header gives the name {}", quote(name)));
    }
    if (method != r.method) {
        return std::optional<std::string>(
            fmt::format("its local header gives method {}, the central directory {}", method, r.method));
    }
    // Writers that give the sizes after the data leave 0 in the header, in its
    // 32-bit fields or in its Zip64 field.
    auto given = [&](std::uint32_t v32, std::optional<std::uint64_t> v64) -> std::optional<std::uint64_t> {
        const auto v = v32 == unset32 ? v64 : std::optional<std::uint64_t>(v32);
        if (v == 0u && (flags & length_at_end)) return std::nullopt;
        return v;
    };
    if (auto u = given(unpacked32, extra->unpacked); u && *u != r.unpacked) {
        return std::optional<std::string>(
            fmt::format("its local header gives a size of {} bytes, the central directory {}", *u, r.unpacked));
    }
    if (auto c = given(packed32, extra->packed); c && *c != r.packed) {
        return std::optional<std::string>(fmt::format(
            "its local header gives a stored size of {} bytes, the central directory {}", *c, r.packed));
    }
    return dictionary_fault(source, r, static_cast<std::uint64_t>(r.local_offset) + 30 + name_size + extra_size);
}

}  // namespace

struct ZipReader::State {
    std::shared_ptr<const ZipArchive::Index> index;
    std::size_t next = 0, last = 0;  // the entries still to come
    Source source;  // outlives the archive reader
    archive* a = nullptr;
    bool executable = false;   // the current entry's
    bool empty_entry = false;  // the current entry's listed size is 0
    ~State() {
        if (a) archive_read_free(a);
    }
};

Result<ZipArchive> ZipArchive::open_memory(std::string_view bytes) {
    auto index = std::make_shared<Index>();
    index->memory = bytes;
    Bytes in(bytes);
    auto read = read_index(in, std::move(index));
    if (!read) return std::move(read).take_error();
    return ZipArchive(std::move(*read));
}

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
    auto file = File::open_read(path);
    if (!file) return std::move(file).take_error();
    auto size = file->regular_size();
    if (!size) return std::move(size).take_error();
    if (!*size) return err("not a regular file");
    auto index = std::make_shared<Index>();
    index->path = path;
    Bytes in(*file, **size);
    auto read = read_index(in, std::move(index));
    if (!read) return std::move(read).take_error();
    return ZipArchive(std::move(*read));
}

std::size_t ZipArchive::size() const { return index_->records.size(); }
std::uint64_t ZipArchive::packed_size(std::size_t i) const { return index_->records.at(i).packed; }
std::uint64_t ZipArchive::unpacked_size(std::size_t i) const { return index_->records.at(i).unpacked; }

Result<ZipReader> ZipArchive::reader(std::size_t first, std::size_t last) const {
    last = std::min(last, size());
    first = std::min(first, last);
    auto state = std::make_unique<ZipReader::State>();
    state->index = index_;
    state->next = first;
    state->last = last;
    if (first == last) return ZipReader(std::move(state));

    auto& s = state->source;
    if (index_->path) {
        auto file = File::open_read(*index_->path);
        if (!file) return std::move(file).take_error();
        s.file = std::move(*file);
        s.buffer.resize(256 * 1024);
    } else {
        s.memory = index_->memory;
    }
    s.data_end = index_->data_end;
    // This reader's directory: its own records, placed where the archive's
    // directory starts, so that every offset they state means what it meant.
    std::uint64_t directory_size = 0;
    for (auto i = first; i < last; ++i) {
        const auto& r = index_->records[i];
        s.tail.append(index_->directory, r.raw_at, r.raw_size);
        directory_size += r.raw_size;
    }
    const auto count = last - first;
    const auto stated = index_->stated_directory;
    if (stated >= unset32 || directory_size >= unset32) {
        const auto zip64_at = s.data_end + directory_size;
        s.tail += std::string("PK\x06\x06", 4);
        put64(s.tail, 44);
        put16(s.tail, 45);
        put16(s.tail, 45);
        put32(s.tail, 0);
        put32(s.tail, 0);
        put64(s.tail, count);
        put64(s.tail, count);
        put64(s.tail, directory_size);
        put64(s.tail, stated);
        s.tail += std::string("PK\x06\x07", 4);
        put32(s.tail, 0);
        put64(s.tail, zip64_at);
        put32(s.tail, 1);
    }
    // The entry count is not read back: only its two copies must agree.
    const auto count16 = static_cast<std::uint32_t>(std::min<std::size_t>(count, 0xFFFF));
    s.tail += std::string("PK\x05\x06", 4);
    put16(s.tail, 0);
    put16(s.tail, 0);
    put16(s.tail, count16);
    put16(s.tail, count16);
    put32(s.tail, static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, unset32)));
    put32(s.tail, static_cast<std::uint32_t>(std::min<std::uint64_t>(stated, unset32)));
    put16(s.tail, 0);

    state->a = new_reader();
    if (!state->a) return err("out of memory");
    archive_read_set_read_callback(state->a, source_read);
    archive_read_set_seek_callback(state->a, source_seek);
    archive_read_set_skip_callback(state->a, source_skip);
    archive_read_set_callback_data(state->a, &state->source);
    if (archive_read_open1(state->a) != ARCHIVE_OK) return err(error_text(state->a));
    return ZipReader(std::move(state));
}

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open_memory(std::string_view bytes) {
    auto zip = ZipArchive::open_memory(bytes);
    if (!zip) return std::move(zip).take_error();
    return zip->reader();
}

Result<ZipReader> ZipReader::open_file(const std::filesystem::path& path) {
    auto zip = ZipArchive::open_file(path);
    if (!zip) return std::move(zip).take_error();
    return zip->reader();
}

Result<bool> ZipReader::next(ZipEntry& entry) {
    auto& st = *state_;
    if (st.next >= st.last) return false;
    const Record& record = st.index->records[st.next];
    // Every failure from here on is this entry's: the central directory names it.
    auto failed = [&](const std::string& why) { return err(fmt::format("{}: {}", quote(record.name), why)); };
    std::optional<std::uint64_t> next_at;
    if (st.next + 1 < st.index->records.size()) {
        next_at = static_cast<std::uint64_t>(std::max<std::int64_t>(st.index->records[st.next + 1].local_offset, 0));
    }
    auto placed = placement_fault(st.source, record, next_at);
    if (!placed) return failed(placed.error());
    if (*placed) return failed(**placed);
    Utf8Names names;
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(st.a, &e);
    if (rc == ARCHIVE_EOF) return failed("the archive ended early");
    if (rc < ARCHIVE_WARN) return failed(error_text(st.a));
    auto fault = local_header_fault(st.source, record);
    if (!fault) return failed(fault.error());
    if (*fault) return failed(**fault);
    // The name is the stored one, byte for byte: the decompressor's own is
    // converted on the way (composed, "\\" made "/"), and another tool's is not.
    auto type = archive_entry_filetype(e);
    entry.name = record.name;
    entry.utf8_name = is_utf8(entry.name);
    bool slash_end = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.folder = slash_end || type == AE_IFDIR;
    if (entry.folder && !slash_end) entry.name += '/';
    // Other tools unpack such an entry as a file with its content, or drop the content.
    if (entry.folder && record.unpacked > 0) {
        return failed(fmt::format("it is a folder entry, yet holds {} bytes", record.unpacked));
    }
    entry.index = ++st.next;
    entry.regular = !entry.folder && type == AE_IFREG && archive_entry_hardlink(e) == nullptr;
    entry.encrypted = record.encrypted || archive_entry_is_encrypted(e) != 0;
    entry.executable = (archive_entry_perm(e) & 0111) != 0;
    entry.method = method_name(st.a);
    st.empty_entry = archive_entry_size_is_set(e) && archive_entry_size(e) == 0;
    entry.supported = st.empty_entry || decompresses(entry.method);
    st.executable = entry.executable;
    return true;
}

Result<std::size_t> ZipReader::read(char* buffer, std::size_t size) {
    // Some writers give an empty entry a stream that libarchive cannot decode (an
    // LZMA entry of no byte): the listed size settles it.
    if (!state_->a || state_->empty_entry) return std::size_t{0};
    auto n = archive_read_data(state_->a, buffer, size);
    if (n < 0) return err(error_text(state_->a));
    return static_cast<std::size_t>(n);
}

Result<void> ZipReader::write_entry_to(const std::filesystem::path& dest, std::optional<std::uint64_t> max_size) {
    auto file = File::create_unlinked(dest, state_->executable);
    if (!file) return std::move(file).take_error();
    // The reader's own blocks are written as they stand, not copied out first.
    std::uint64_t written = 0;
    auto put = [&](const char* bytes, std::size_t n) -> Result<void> {
        if (max_size && n > *max_size - written) return err(std::string(entry_too_large));
        written += n;
        return file->write(std::string_view(bytes, n));
    };
    Result<void> outcome;
    while (outcome && state_->a && !state_->empty_entry) {
        const void* block = nullptr;
        std::size_t n = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(state_->a, &block, &n, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            outcome = err(error_text(state_->a));
            break;
        }
        // A gap before a block is zeros.
        static const char zeros[4096] = {};
        while (outcome && offset >= 0 && static_cast<std::uint64_t>(offset) > written) {
            outcome = put(zeros, static_cast<std::size_t>(
                                     std::min<std::uint64_t>(sizeof zeros, static_cast<std::uint64_t>(offset) - written)));
        }
        if (outcome) outcome = put(static_cast<const char*>(block), n);
    }
    if (auto closed = file->close(); !closed && outcome) outcome = std::move(closed);
    return outcome;
}

}  // namespace vlk_platform
