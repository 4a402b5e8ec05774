#pragma once
// Writes real zip archives for tests, with every compression method the
// launcher reads. Entries can carry unsafe names, links and encryption flags so
// that tests can show such archives are refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix_testing {

enum class ZipMethod : std::uint16_t {
    Stored = 0,
    Deflate = 8,
    Bzip2 = 12,
    Lzma = 14,
    Zstd = 93,
    Xz = 95,
};

struct ZipItem {
    std::string name;
    std::string data;
    ZipMethod method = ZipMethod::Deflate;
    std::uint32_t unix_mode = 0100644;  // file type and permissions
    bool encrypted = false;             // only the flag: the data stays as given
    bool legacy_name = false;           // no UTF-8 flag, whatever the name's bytes
    // Written in place of `method`, with the data stored as given: a method the
    // launcher does not read.
    std::optional<std::uint16_t> declared_method = std::nullopt;
    // The sizes in a data descriptor after the data, the local header's 0 (flag 3).
    bool sizes_after_data = false;
    // With `sizes_after_data`: the local header's sizes 0xFFFFFFFF, its Zip64
    // field's 0, and a descriptor of 64-bit sizes, as bsdtar's zip64 option and
    // Python's zipfile writing to a stream write them.
    bool zip64_descriptor = false;
    // A local header that differs from the central record, as a damaged or
    // crafted archive's does.
    std::optional<std::string> local_name = std::nullopt;
    std::optional<std::uint16_t> local_method = std::nullopt;
    std::optional<std::uint32_t> local_size = std::nullopt;  // unpacked, also beside `sizes_after_data`
    std::optional<bool> local_encrypted = std::nullopt;      // in place of `encrypted`
    // Made on MS-DOS: no Unix mode, and the folder attribute when `unix_mode` is a folder's.
    bool dos_attributes = false;
    // The unpacked size both headers give, in their Zip64 fields, in place of the data's.
    std::optional<std::uint64_t> declared_size = std::nullopt;
    // The stored bytes, in place of the data compressed by `method`.
    std::optional<std::string> packed = std::nullopt;
};

// How an archive ends, as a crafted or damaged archive's end records state it;
// what is not given is stated truly.
struct ZipEnd {
    // A Zip64 end record and its locator; the end record's own offset, size and
    // counts then say "see the Zip64 record". Written without asking when the
    // entries or the directory do not fit the plain end record.
    bool zip64 = false;
    std::optional<std::uint64_t> directory_at = std::nullopt;  // the directory's offset, in every record
    std::optional<std::uint64_t> count = std::nullopt;         // the entries, in every count
    std::optional<std::uint16_t> count_here = std::nullopt;    // the end record's count of entries on this disk
    std::optional<std::uint16_t> disk = std::nullopt;          // the end record's disk number
    std::optional<std::uint64_t> zip64_at = std::nullopt;      // where the locator says the Zip64 end record is
    std::optional<std::uint64_t> zip64_count_here = std::nullopt;  // the Zip64 end record's count of entries on this disk
};

class ZipBuilder {
public:
    ZipBuilder& add(std::string name, std::string data, ZipMethod method = ZipMethod::Deflate);
    ZipBuilder& add_folder(std::string name);  // name should end with "/"
    ZipBuilder& add_symlink(std::string name, std::string target);
    ZipBuilder& add(ZipItem item);
    // A further central record, under another name, for the local header of the
    // entry added last.
    ZipBuilder& share_header(std::string name);
    ZipBuilder& end(ZipEnd end);
    // Bytes before the archive, which its offsets do not count, as a
    // self-extracting archive's program is.
    ZipBuilder& prepend(std::string bytes);

    std::string bytes() const;
    void write(const std::filesystem::path& path) const;

private:
    std::vector<ZipItem> items_;
    std::vector<std::pair<std::string, std::size_t>> shared_;  // name, item
    ZipEnd end_;
    std::string before_;
};

// An archive of small stored entries and then one stored entry of `size`
// bytes, zero but for `marks` (offset, byte), with Zip64 sizes and end
// records: `head` is every byte before that entry's data, `tail` every byte
// after it. With `descriptor` the large entry's sizes and CRC follow its data,
// as bsdtar writes a file past 0xFF000000 bytes. Written as a sparse file, or
// into fresh mapped memory, it costs next to no disk or memory however large it is.
struct SparseZip {
    std::string head;
    std::uint64_t size = 0;
    std::string tail;
    std::uint64_t total() const { return head.size() + size + tail.size(); }
};
SparseZip sparse_zip(const std::vector<std::pair<std::string, std::string>>& small, const std::string& name,
                     std::uint64_t size, const std::vector<std::pair<std::uint64_t, char>>& marks,
                     bool descriptor = false);

// Stored entries, each one's data holding the next one's local header and
// data, the last one's data `kernel`: the overlap of the quadratic zip bomb.
std::string nested_zip(const std::vector<std::string>& names, const std::string& kernel);

// An XZ stream of one block for each (data, dictionary code): the code is the
// one the block's header states, 0 to 40 (40 is 4 GiB less a byte); the data is
// compressed with a dictionary of 1 MiB, so any code from 16 on decodes it.
std::string xz_blocks(const std::vector<std::pair<std::string, std::uint8_t>>& blocks);

// Compresses with the method's own library, as a zip entry stores it.
std::string zip_compress(ZipMethod method, const std::string& data);
// The data in gzip's format, as a web server compresses a response.
std::string gzip(std::string_view data);

}  // namespace vorlix_testing
