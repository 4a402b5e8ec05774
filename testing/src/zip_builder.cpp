/*
 * Writes ZIP archives field by field, so that tests can have sound ones as well as ones whose
 * headers contradict each other. `ZipBuilder` only collects items and settings; `bytes` lays them
 * out as local headers with data, then the central directory, then the end records. `sparse_zip`
 * and `nested_zip` build on `stored_header` instead, for an entry too large to hold in memory and
 * for entries that share their data, and close with the same `end_records`. The compressors also
 * serve alone, through `zip_compress`, `xz_blocks` and `gzip`. A failing helper ends the process.
 */
#include "vorlix_testing/zip_builder.hpp"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>

#include "vorlix_testing/temp_dir.hpp"

namespace vorlix_testing {
namespace {

// Aborts because the callers return values and would have nothing usable to give back;
// GoogleTest's fatal ASSERT macros work in void functions only.
[[noreturn]] void zip_fail(const char* what) {
    ADD_FAILURE() << "zip builder: " << what;
    std::abort();
}

// Low byte first, as ZIP wants its numbers. Bits above the sixteenth are dropped: 0x12345 is
// written as 45 23.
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

// The end of an archive whose directory of `count` records and `size` bytes
// starts at `directory_at`, as `end` states it.
std::string end_records(const ZipEnd& end, std::uint64_t archive_size, std::uint64_t directory_at,
                        std::uint64_t size, std::uint64_t count) {
    std::string out;
    // The stated values only change what is written; whether Zip64 is used depends on the real
    // ones. A stated count of 70000 without Zip64 therefore wraps to 4464 in the 16-bit field.
    const auto stated_at = end.directory_at.value_or(directory_at);
    const auto stated_count = end.count.value_or(count);
    // As every writer does: Zip64 wherever the plain end record's fields are too narrow.
    const bool zip64 = end.zip64 || count > 0xFFFF || size >= 0xFFFFFFFF || directory_at >= 0xFFFFFFFF;
    if (zip64) {
        // The Zip64 record is the first thing after the directory, so it starts where the archive
        // ended so far.
        const auto zip64_at = archive_size;
        put32(out, 0x06064b50);
        // The length of the rest of this record, without the signature and this field: 2 + 2 + 4 +
        // 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, end.zip64_count_here.value_or(stated_count));
        put64(out, stated_count);
        put64(out, size);
        put64(out, stated_at);
        // The locator has to stand directly before the plain end record, since readers step back
        // from there to find it.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, end.zip64_at.value_or(zip64_at));
        put32(out, 1);
    }
    // With Zip64 the plain fields hold all ones, which sends a reader to the Zip64 record for the
    // real values.
    const auto count16 = zip64 ? 0xFFFFu : static_cast<std::uint32_t>(stated_count & 0xFFFF);
    put32(out, 0x06054b50);
    put16(out, end.disk.value_or(0));
    put16(out, 0);
    put16(out, end.count_here.value_or(count16));
    put16(out, count16);
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(stated_at));
    put16(out, 0);
    return out;
}

// Deflate with zlib's window bits: -15 for raw deflate, 15 + 16 for gzip.
std::string deflate_bits(std::string_view data, int window_bits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) zip_fail("deflateInit2");
    // The bound is asked after the init because it depends on the settings and the wrapper. With
    // that much room a single `deflate` call has to finish, so any result but Z_STREAM_END is a
    // failure.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) zip_fail("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string deflate_raw(const std::string& data) { return deflate_bits(data, -15); }

std::string bzip2(const std::string& data) {
    // The library's stated worst case is one percent and 600 bytes over the input. `len` goes in
    // as the room available and comes back as the size used.
    unsigned int len = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(len, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        zip_fail("bzip2");
    }
    out.resize(len);
    return out;
}

// Takes over an encoder the caller has set up: runs it to the end in one call and frees it, so `s`
// must not be used afterwards. The output room is a generous guess, half as much again plus 1024
// bytes for headers, and running out of it counts as a failure.
std::string run_lzma(lzma_stream& s, const std::string& data) {
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    s.next_in = reinterpret_cast<const uint8_t*>(data.data());
    s.avail_in = data.size();
    s.next_out = reinterpret_cast<uint8_t*>(out.data());
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) zip_fail("lzma_code");
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

// Zip's LZMA entries: a 4-byte header, the 5 property bytes, then the raw
// stream with its end marker.
std::string lzma1(const std::string& data) {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, 6)) zip_fail("lzma preset");
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) zip_fail("lzma_raw_encoder");
    std::string out;
    // The header is two version bytes of the LZMA SDK and the length of the properties that
    // follow.
    out += static_cast<char>(9);
    out += static_cast<char>(20);
    put16(out, 5);
    // Three settings packed in one byte. Preset 6 has lc 3, lp 0 and pb 2, which gives (2 * 5 + 0)
    // * 9 + 3 = 93.
    out += static_cast<char>((opt.pb * 5 + opt.lp) * 9 + opt.lc);
    put32(out, opt.dict_size);
    return out + run_lzma(s, data);
}

std::string xz(const std::string& data) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&s, 6, LZMA_CHECK_CRC64) != LZMA_OK) zip_fail("lzma_easy_encoder");
    return run_lzma(s, data);
}

// Seven bits to a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
void put_xz_number(std::string& out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7F) | 0x80);
    out += static_cast<char>(v);
}

// The CRC is worked out before anything is appended, so `of` may be a view into `out` itself, as
// it is for the index in `xz_blocks`.
void put_crc(std::string& out, std::string_view of) {
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(of.data()), static_cast<uInt>(of.size()))));
}

// Counts from `from`, not from the start of the string, because xz aligns a block or index by its
// own length. Thirteen bytes get three zeros, twelve get none.
void pad4(std::string& out, std::size_t from) {
    while ((out.size() - from) % 4) out += '\0';
}

std::string zstd(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    auto n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n)) zip_fail("zstd");
    out.resize(n);
    return out;
}

// Ten times the version a reader must support, so 20 means 2.0. LZMA, Zstandard and xz share the
// default.
std::uint16_t version_needed(ZipMethod m) {
    switch (m) {
        case ZipMethod::Stored: return 10;
        case ZipMethod::Deflate: return 20;
        case ZipMethod::Bzip2: return 46;
        default: return 63;
    }
}

bool ascii(const std::string& s) {
    // Read as unsigned: where plain char is signed, bytes from 0x80 up would be negative and pass
    // for ASCII.
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string zip_compress(ZipMethod method, const std::string& data) {
    switch (method) {
        case ZipMethod::Stored: return data;
        case ZipMethod::Deflate: return deflate_raw(data);
        case ZipMethod::Bzip2: return bzip2(data);
        case ZipMethod::Lzma: return lzma1(data);
        case ZipMethod::Zstd: return zstd(data);
        case ZipMethod::Xz: return xz(data);
    }
    zip_fail("unknown method");
}

// Builds an .xz stream by hand, one block for each pair of data and dictionary size code. The
// encoder uses preset 1 whatever the code says, so a header can declare another dictionary than
// the data was packed with.
std::string xz_blocks(const std::vector<std::pair<std::string, std::uint8_t>>& blocks) {
    const std::string flags("\0\1", 2);  // a CRC-32 after each block
    // The literal is split because the hex escape would otherwise take in the 7 as well, and the
    // length is given to keep the zero byte at the end.
    std::string out("\xFD" "7zXZ\0", 6);
    out += flags;
    put_crc(out, flags);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> records;  // unpadded and unpacked sizes
    for (const auto& [data, code] : blocks) {
        lzma_options_lzma opt;
        if (lzma_lzma_preset(&opt, 1)) zip_fail("lzma preset");
        lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_raw_encoder(&s, filters) != LZMA_OK) zip_fail("lzma_raw_encoder");
        const auto packed = run_lzma(s, data);
        const auto at = out.size();
        std::string header;
        header += '\0';  // its size, below
        header += '\0';  // one filter, no sizes
        header += "\x21\x01";
        header += static_cast<char>(code);
        pad4(header, 0);
        // The size counts the CRC still to come, in units of four bytes, less one. Five bytes are
        // padded to 8, and 12 / 4 - 1 gives 2.
        header[0] = static_cast<char>((header.size() + 4) / 4 - 1);
        out += header;
        put_crc(out, header);
        out += packed;
        // Recorded before the padding, which the index must leave out; the 4 stands for the CRC-32
        // of the data, written only after it.
        records.emplace_back(out.size() - at + 4, data.size());  // with the check
        pad4(out, at);
        put_crc(out, data);
    }
    const auto index_at = out.size();
    // A zero where a block header would have its size tells a reader that the index begins.
    out += '\0';
    put_xz_number(out, records.size());
    for (const auto& [unpadded, unpacked] : records) {
        put_xz_number(out, unpadded);
        put_xz_number(out, unpacked);
    }
    pad4(out, index_at);
    put_crc(out, std::string_view(out).substr(index_at));
    std::string footer;
    // The index length, its CRC included, in units of four bytes less one: 8 bytes give 1. The
    // footer's own CRC goes out ahead of the fields it covers.
    put32(footer, static_cast<std::uint32_t>((out.size() - index_at) / 4 - 1));
    footer += flags;
    put_crc(out, footer);
    return out + footer + "YZ";
}

ZipBuilder& ZipBuilder::add(std::string name, std::string data, ZipMethod method) {
    return add(ZipItem{std::move(name), std::move(data), method});
}

ZipBuilder& ZipBuilder::add_folder(std::string name) {
    // The mode marks it as a folder; the name is kept as given, with no slash added.
    return add(ZipItem{std::move(name), "", ZipMethod::Stored, 040755});
}

ZipBuilder& ZipBuilder::add_symlink(std::string name, std::string target) {
    // A link's target is stored as the entry's data.
    return add(ZipItem{std::move(name), std::move(target), ZipMethod::Stored, 0120777});
}

ZipBuilder& ZipBuilder::add(ZipItem item) {
    items_.push_back(std::move(item));
    return *this;
}

// Adds a second directory entry for the item added last, without a local header of its own. The
// item's index is kept, so later additions do not change which one is meant.
ZipBuilder& ZipBuilder::share_header(std::string name) {
    if (items_.empty()) zip_fail("no entry to share a header with");
    shared_.emplace_back(std::move(name), items_.size() - 1);
    return *this;
}

std::string ZipBuilder::bytes() const {
    std::string out, central;
    std::vector<std::string> records, extras;  // each item's central record without its name, and its extra field
    for (const auto& item : items_) {
        // Ready-packed bytes win. A merely declared method leaves the data as it is, so header and
        // content can disagree; otherwise the data is really compressed. The CRC is of the
        // unpacked data in each case.
        auto packed = item.packed ? *item.packed : item.declared_method ? item.data : zip_compress(item.method, item.data);
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        std::uint16_t flags = 0;
        if (item.encrypted) flags |= 1;
        if (item.method == ZipMethod::Lzma) flags |= 2;  // end marker present
        if (!ascii(item.name) && !item.legacy_name) flags |= 1 << 11;  // UTF-8 name
        if (item.sizes_after_data) flags |= 8;
        auto method = item.declared_method.value_or(static_cast<std::uint16_t>(item.method));
        // Taken before the local header is written, since this is where the central record must
        // point.
        auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint16_t dos_time = 0x6000, dos_date = 0x5A21;  // a fixed moment in 2025
        const auto local_name = item.local_name.value_or(item.name);
        const bool later = item.sizes_after_data;
        // Sizes in a Zip64 field, in both headers when declared, else in the local one only.
        const bool wide = item.declared_size || (later && item.zip64_descriptor);
        // A declared size wins, then a false local one. With `local_size` 5 and ten bytes of data,
        // the local header says 5 and the central record 10.
        const std::uint64_t local_size =
            item.declared_size ? *item.declared_size
                               : item.local_size.value_or(later ? 0 : static_cast<std::uint32_t>(item.data.size()));
        const std::uint64_t local_packed = later ? 0 : packed.size();
        std::uint16_t local_flags = flags;
        // Only the encryption bit is replaced, and only here; the central record keeps `flags`.
        if (item.local_encrypted) local_flags = static_cast<std::uint16_t>((flags & ~1) | (*item.local_encrypted ? 1 : 0));

        put32(out, 0x04034b50);
        put16(out, wide ? 45 : version_needed(item.method));
        put16(out, local_flags);
        put16(out, item.local_method.value_or(method));
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, later ? 0 : crc);
        put32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(local_packed));
        put32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(local_size));
        put16(out, static_cast<std::uint32_t>(local_name.size()));
        put16(out, wide ? 20 : 0);
        out += local_name;
        if (wide) {
            // The Zip64 field has the unpacked size first, the reverse of the header's order. With
            // its 4 bytes of id and length it makes up the 20 announced above.
            put16(out, 1);
            put16(out, 16);
            put64(out, local_size);
            put64(out, local_packed);
        }
        out += packed;
        if (later) {
            put32(out, 0x08074b50);
            put32(out, crc);
            // The descriptor has no width of its own to read; its sizes are 8 bytes exactly when
            // the local header has a Zip64 field.
            if (wide) {
                put64(out, packed.size());
                put64(out, item.data.size());
            } else {
                put32(out, static_cast<std::uint32_t>(packed.size()));
                put32(out, static_cast<std::uint32_t>(item.data.size()));
            }
        }

        std::string record;
        put32(record, 0x02014b50);
        put16(record, item.dos_attributes ? 20 : 3 << 8 | 63);  // made on Unix, so the mode below counts
        put16(record, version_needed(item.method));
        put16(record, flags);
        put16(record, method);
        put16(record, dos_time);
        put16(record, dos_date);
        put32(record, crc);
        put32(record, item.declared_size ? 0xFFFFFFFF : static_cast<std::uint32_t>(packed.size()));
        put32(record, item.declared_size ? 0xFFFFFFFF : static_cast<std::uint32_t>(item.data.size()));
        put16(record, static_cast<std::uint32_t>(item.name.size()));
        std::string extra;
        if (item.declared_size) {
            put16(extra, 1);
            put16(extra, 16);
            put64(extra, *item.declared_size);
            put64(extra, packed.size());
        }
        put16(record, static_cast<std::uint32_t>(extra.size()));
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        // The Unix mode fills the upper half and 0x10 is the DOS folder bit: 040755 gives
        // 0x41ED0010. The folder bit stays even when the mode is left out.
        put32(record, (item.dos_attributes ? 0 : item.unix_mode << 16) |
                          ((item.unix_mode & 0170000) == 040000 ? 0x10 : 0));
        put32(record, offset);
        central += record + item.name + extra;
        records.push_back(std::move(record));
        extras.push_back(std::move(extra));
    }
    for (const auto& [name, item] : shared_) {
        auto record = records[item];
        // Bytes 28 and 29 of a central record hold the name's length. All else, the offset
        // included, stays that of the shared item.
        record[28] = static_cast<char>(name.size() & 0xFF);
        record[29] = static_cast<char>(name.size() >> 8);
        central += record + name + extras[item];
    }
    const auto cd_offset = out.size();
    out += central;
    out += end_records(end_, out.size(), cd_offset, central.size(), items_.size() + shared_.size());
    // No offset is adjusted for the prepended bytes: after ten of them the first entry still
    // states offset 0, though it starts at 10.
    return before_ + out;
}

ZipBuilder& ZipBuilder::end(ZipEnd end) {
    end_ = end;
    return *this;
}

ZipBuilder& ZipBuilder::prepend(std::string bytes) {
    before_ = std::move(bytes);
    return *this;
}

namespace {

// The CRC-32 of `n` zero bytes after `crc`.
std::uint32_t crc_after_zeros(std::uint32_t crc, std::uint64_t n) {
    static const std::string zeros(1 << 20, '\0');
    static const auto block = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    // Joins whole blocks by arithmetic on their known CRC, so gigabytes of zeros need not be read.
    // For 3 MiB and 5 bytes it combines three times, then feeds in the last five.
    for (; n >= zeros.size(); n -= zeros.size()) crc = static_cast<std::uint32_t>(crc32_combine(crc, block, zeros.size()));
    return static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(n)));
}

std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A stored entry's local header (with `central` false) or central record, its
// sizes in a Zip64 field when they do not fit 32 bits. With `descriptor` the
// local header leaves the CRC and sizes to the data descriptor, as bsdtar does:
// 0 and 0xFFFFFFFF, and 0 in its Zip64 field.
std::string stored_header(bool central, std::string_view name, std::uint32_t crc, std::uint64_t size,
                          std::uint64_t offset = 0, bool descriptor = false) {
    // 0xFFFFFFFF itself counts as too large, because in the 32-bit field that value means "see the
    // Zip64 field".
    const bool zip64 = size >= 0xFFFFFFFF || (descriptor && !central);
    const bool later = descriptor && !central;
    std::string out;
    put32(out, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(out, 3 << 8 | 45);
    put16(out, zip64 ? 45 : 10);
    put16(out, descriptor ? 8 : 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0x5A21);
    put32(out, later ? 0 : crc);
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, zip64 ? 20 : 0);
    if (central) {
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0100644u << 16);
        // Not widened by the Zip64 field, so the entry has to start below 4 GiB.
        put32(out, static_cast<std::uint32_t>(offset));
    }
    out += name;
    if (zip64) {
        put16(out, 1);
        put16(out, 16);
        put64(out, later ? 0 : size);
        put64(out, later ? 0 : size);
    }
    return out;
}

}  // namespace

// The archive is `head`, then `size` bytes that are zero except for the marks, then `tail`. Only
// the two ends are built here; the middle must be filled with the same marks, or the CRC will not
// match.
SparseZip sparse_zip(const std::vector<std::pair<std::string, std::string>>& small, const std::string& name,
                     std::uint64_t size, const std::vector<std::pair<std::uint64_t, char>>& marks,
                     bool descriptor) {
    SparseZip out;
    out.size = size;
    std::string central;
    for (const auto& [entry, data] : small) {
        // The central record comes first because it needs the length of `head` before this entry
        // is added to it.
        central += stored_header(true, entry, crc_of(data), data.size(), out.head.size());
        out.head += stored_header(false, entry, crc_of(data), data.size()) + data;
    }
    std::uint32_t crc = 0;
    std::uint64_t at = 0;
    for (const auto& [offset, byte] : marks) {
        // Marks must rise strictly and lie inside the entry. Marks at 5 and 9 run as five zeros, a
        // byte, three zeros and a byte; a repeated offset fails, as `at` is already one past it.
        if (offset < at || offset >= size) zip_fail("marks out of order");
        crc = crc_after_zeros(crc, offset - at);
        crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(&byte), 1));
        at = offset + 1;
    }
    crc = crc_after_zeros(crc, size - at);
    central += stored_header(true, name, crc, size, out.head.size(), descriptor);
    out.head += stored_header(false, name, crc, size, 0, descriptor);
    if (descriptor) {
        put32(out.tail, 0x08074b50);
        put32(out.tail, crc);
        // Both sizes are 8 bytes wide to match the local header's Zip64 field, and equal because
        // the data is stored.
        put64(out.tail, size);
        put64(out.tail, size);
    }
    const auto directory_at = out.head.size() + size + out.tail.size();
    out.tail += central + end_records(ZipEnd{.zip64 = true}, directory_at + central.size(), directory_at,
                                     central.size(), small.size() + 1);
    return out;
}

// Each entry's data runs to the end of the kernel and so takes in the local headers of all later
// entries. For "a" and "b" around a 10-byte kernel, b holds 10 bytes and a holds b's 31-byte
// header and those 10, so 41.
std::string nested_zip(const std::vector<std::string>& names, const std::string& kernel) {
    // From the last entry back: each local header goes before all that follows it.
    std::string data = kernel;
    std::vector<std::string> records(names.size());
    for (auto i = names.size(); i-- > 0;) {
        const auto crc = crc_of(data);
        // Its own local header comes first in the data of every entry before it.
        records[i] = stored_header(true, names[i], crc, data.size());
        data = stored_header(false, names[i], crc, data.size()) + data;
    }
    std::string central;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto record = records[i];
        // Building from the back, the offsets were not known yet, so the records hold 0; bytes 42
        // to 45 are filled in now, low byte first.
        for (int b = 0; b < 4; ++b) record[42 + b] = static_cast<char>(offset >> (8 * b) & 0xFF);
        central += record;
        // A local header is 30 bytes and the name. This holds only without a Zip64 field, so the
        // nested data must stay below 0xFFFFFFFF bytes.
        offset += 30 + static_cast<std::uint32_t>(names[i].size());
    }
    const auto directory_at = data.size();
    return data + central +
           end_records(ZipEnd{}, data.size() + central.size(), directory_at, central.size(), names.size());
}

void ZipBuilder::write(const std::filesystem::path& path) const { write_file(path, bytes()); }

std::string gzip(std::string_view data) { return deflate_bits(data, 15 + 16); }

}  // namespace vorlix_testing
