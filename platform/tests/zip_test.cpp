/*
 * Exercises ZipReader and ZipArchive on archives that ZipBuilder makes in memory, some of them
 * patched byte by byte afterwards to break one rule at a time. `read_all` walks an archive and
 * returns what it saw, for comparison with a list; `first_fault` does the same walk but stops at
 * the first error and names the step it came from. The calls have an order: next selects an entry,
 * and read or write_entry_to then works on that entry. Later tests cover writing to disk and the
 * limits on unpacked size and on LZMA and XZ dictionaries. The last part builds only on x86-64
 * Linux with glibc, where a forked child is traced to count time zone look-ups.
 */
#include "vlk_platform/zip.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__x86_64__) && defined(__GLIBC__)
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

#include "vorlix_testing/temp_dir.hpp"
#include "vorlix_testing/zip_builder.hpp"

using namespace vlk_platform;
using vorlix_testing::ZipBuilder;

namespace {

// What one entry looked like to the caller. A symbolic link is neither a folder nor regular, so
// both flags are needed to tell the three kinds apart.
struct Seen {
    std::string name;
    bool folder, regular;
    std::string data;
    bool operator==(const Seen&) const = default;
    // GoogleTest finds this by argument-dependent lookup and prints entries through it when a
    // comparison fails.
    friend void PrintTo(const Seen& s, std::ostream* os) {
        *os << s.name << (s.folder ? " folder" : "") << (s.regular ? " regular" : "") << " [" << s.data << "]";
    }
};

// Gathers the entries from where the reader stands to the end. Failures are recorded with EXPECT
// because ASSERT needs a function returning void; after one the loop stops and gives back what it
// has, so a broken archive cannot keep it running.
std::vector<Seen> read_all(ZipReader& zip) {
    std::vector<Seen> out;
    ZipEntry e;
    while (true) {
        // Three outcomes: an error, true with `e` filled in, or false once there are no more
        // entries.
        auto more = zip.next(e);
        EXPECT_TRUE(more.ok()) << more.error();
        if (!more.ok() || !*more) break;
        std::string data;
        char buf[7];  // small reads on purpose
        while (true) {
            // A count of 0 is the end of the entry, not a failure. With 7 bytes a call, a 30-byte
            // entry takes at least five reads and then the one that gives 0, so what the reader
            // keeps between calls is tested too.
            auto n = zip.read(buf, sizeof buf);
            EXPECT_TRUE(n.ok());
            if (!n.ok() || *n == 0) break;
            data.append(buf, *n);
        }
        out.push_back({e.name, e.folder, e.regular, data});
    }
    return out;
}

}  // namespace

TEST(ZipReader, EntriesInDirectoryOrderFromMemoryAndFile) {
    auto bytes = ZipBuilder()
                     .add("b.txt", "bee")
                     .add_folder("dir/")
                     .add("dir/ação.txt", "olá", vorlix_testing::ZipMethod::Zstd)
                     .add_symlink("link", "b.txt")
                     .bytes();
    const std::vector<Seen> expect = {
        {"b.txt", false, true, "bee"},
        {"dir/", true, false, ""},
        {"dir/ação.txt", false, true, "olá"},
        {"link", false, false, ""},  // the target is not content
    };
    // Both ways of opening are held to the same list, so a difference between memory and file
    // shows up as a mismatch in one of them.
    auto mem = ZipReader::open_memory(bytes);
    ASSERT_TRUE(mem.ok());
    EXPECT_EQ(read_all(*mem), expect);

    vorlix_testing::TempDir dir;
    vorlix_testing::write_file(dir / "a.zip", bytes);
    auto file = ZipReader::open_file(dir / "a.zip");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(read_all(*file), expect);

    // An archive without entries is valid: it opens, and the first call to next already reports
    // the end. Only a missing file or bytes that are no archive fail to open.
    vorlix_testing::write_file(dir / "empty.zip", ZipBuilder().bytes());
    auto empty = ZipReader::open_file(dir / "empty.zip");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(read_all(*empty).empty());

    EXPECT_FALSE(ZipReader::open_file(dir / "missing.zip").ok());
    EXPECT_FALSE(ZipReader::open_memory("not a zip").ok());
}

// Past 65,535 entries the plain end record cannot count them: the Zip64 one does.
TEST(ZipReader, MoreEntriesThanSixteenBitsCount) {
    ZipBuilder builder;
    // A count cut to 16 bits would come out as 70000 - 65536 = 4464, which the check on `seen`
    // below would show.
    constexpr int entries = 70000;
    for (int i = 0; i < entries; ++i) builder.add(fmt::format("f{}", i), "", vorlix_testing::ZipMethod::Stored);
    const auto bytes = builder.bytes();
    auto zip = ZipReader::open_memory(bytes);
    ASSERT_TRUE(zip.ok()) << zip.error();
    ZipEntry e;
    int seen = 0;
    std::string last;
    for (;;) {
        auto more = zip->next(e);
        ASSERT_TRUE(more.ok()) << more.error();
        if (!*more) break;
        ++seen;
        last = e.name;
    }
    EXPECT_EQ(seen, entries);
    // The count alone would not notice a walk that repeated entries; the last name must be f69999.
    EXPECT_EQ(last, fmt::format("f{}", entries - 1));
}

// Names in every script a release may use, flagged as UTF-8 or not, arrive as
// the same UTF-8 text on every system, and their entries' content with them.
TEST(ZipReader, NamesInAnyScriptArriveWhole) {
    const std::vector<std::string> names = {
        "Ελληνικά/κείμενο.dat", "Русский/файл карты.bin", "日本語/テスト.txt",
        "🎵 theme.ogg",         "cœur.txt",               "prix-€.txt",
        "Ǆemal-ŀ.txt",          "ação.txt",
    };
    // Each round builds the whole archive again. The last field of ZipItem is the negative of
    // `flagged`, hence the `!flagged` below.
    for (bool flagged : {true, false}) {
        ZipBuilder builder;
        std::vector<Seen> expect;
        for (const auto& name : names) {
            // 0100644 is the Unix mode of a regular file, which is why each entry is expected as
            // regular and not as a folder.
            builder.add(vorlix_testing::ZipItem{name, "content of " + name, vorlix_testing::ZipMethod::Deflate, 0100644,
                                                false, !flagged});
            expect.push_back({name, false, true, "content of " + name});
        }
        const std::string bytes = builder.bytes();
        auto zip = ZipReader::open_memory(bytes);
        ASSERT_TRUE(zip.ok());
        EXPECT_EQ(read_all(*zip), expect) << (flagged ? "flagged as UTF-8" : "not flagged");
    }
}

// Names reach the caller as the archive stores them: not composed, and a "\\"
// is not made a "/", whether the name is flagged as UTF-8 or not.
TEST(ZipReader, NamesArriveAsStored) {
    // The first two names look alike on screen but differ in bytes: an "e" followed by the
    // combining accent U+0301, and the single character U+00E9. A reader that normalised names
    // would turn one into the other and fail the comparison.
    const std::vector<std::string> names = {"cafe\xCC\x81.txt", "caf\xC3\xA9.txt", "data\\win.txt", "a/b\\c"};
    for (bool flagged : {true, false}) {
        ZipBuilder builder;
        std::vector<Seen> expect;
        for (const auto& name : names) {
            builder.add(vorlix_testing::ZipItem{name, name, vorlix_testing::ZipMethod::Stored, 0100644, false, !flagged});
            expect.push_back({name, false, true, name});
        }
        const std::string bytes = builder.bytes();
        auto zip = ZipReader::open_memory(bytes);
        ASSERT_TRUE(zip.ok());
        EXPECT_EQ(read_all(*zip), expect) << (flagged ? "flagged as UTF-8" : "not flagged");
    }
}

namespace {

// The first error met opening `bytes` and reading every entry to its end, or
// the names of the entries read.
std::string first_fault(const std::string& bytes) {
    // Opening and making the reader are separate steps here, and each return carries its own
    // prefix ("open: ", "reader: ", "entry: " or "read: "), so a test also fixes how early a fault
    // is noticed.
    auto zip = ZipArchive::open_memory(bytes);
    if (!zip.ok()) return "open: " + zip.error();
    auto reader = zip->reader();
    if (!reader.ok()) return "reader: " + reader.error();
    std::string names;
    ZipEntry e;
    while (true) {
        auto more = reader->next(e);
        if (!more.ok()) return "entry: " + more.error();
        // The end of the walk: the names joined by spaces, or an empty string for an archive
        // without entries.
        if (!*more) return names;
        // The content is thrown away, but it has to be read to its end, since a fault in the
        // compressed stream shows only while unpacking.
        char buffer[4096];
        while (true) {
            auto n = reader->read(buffer, sizeof buffer);
            if (!n.ok()) return "read: " + n.error();
            if (*n == 0) break;
        }
        names += (names.empty() ? "" : " ") + e.name;
    }
}

// Two stored entries, the second one's data a zip of its own whose central
// directory comes first: a directory looked for by scanning finds that one.
struct Holder {
    std::string bytes;
    std::uint64_t holder_data_at = 0;  // where the second entry's data starts
    std::uint64_t directory_at = 0;    // the real directory
};
Holder holder(bool zip64) {
    using vorlix_testing::ZipMethod;
    auto inner = ZipBuilder().add("data/fake.txt", "fake", ZipMethod::Stored).bytes();
    // Where the inner archive's directory starts: a local header of 30 bytes, the 13 bytes of
    // "data/fake.txt" and the 4 of "fake", 47 in all.
    const auto inner_directory = 30 + 13 + 4;
    // Swaps the two parts, so the inner directory and its end record stand at the very start of
    // the second entry's data.
    std::string content = inner.substr(inner_directory) + inner.substr(0, inner_directory);
    Holder h;
    // The first entry takes 30 + 10 + 4 = 44 bytes, and the second one's header and name 30 + 15 =
    // 45, so its data starts at offset 89. Renaming either entry changes these sums.
    h.holder_data_at = 30 + 10 + 4 + 30 + 15;
    h.directory_at = h.holder_data_at + content.size();
    // The end record is told that the directory is at `holder_data_at`, where a genuine-looking
    // central record does lie. The reader therefore cannot settle for finding a signature there;
    // it has to compare the place with where the directory really ends.
    h.bytes = ZipBuilder()
                  .add("vorlix.exe", "game", ZipMethod::Stored)
                  .add("data/holder.bin", content, ZipMethod::Stored)
                  .end({.zip64 = zip64, .directory_at = h.holder_data_at})
                  .bytes();
    return h;
}

}  // namespace

// Every archive that another tool would read otherwise than this reader is
// refused, saying what was found: the directory is exactly where its end says,
// the counts agree with it, no entry overlaps another, and no folder holds data.
TEST(ZipReader, RefusesWhatOtherToolsReadOtherwise) {
    using vorlix_testing::nested_zip;
    using vorlix_testing::ZipEnd;
    using vorlix_testing::ZipItem;
    using vorlix_testing::ZipMethod;
    // The plain archive most cases start from; `end` sets what its end records state, while the
    // entries stay the same.
    auto two = [](ZipEnd end) {
        return ZipBuilder().add("a.txt", "aaa", ZipMethod::Stored).add("b.txt", "bbb").end(end).bytes();
    };
    // Comes to 78. The directory after it is two central records of 46 + 5 bytes, the 102 used
    // throughout the cases, so the end record starts at 180.
    const std::uint64_t two_directory = 30 + 5 + 3 + 30 + 5 + 5;  // "bbb" deflates to 5 bytes
    const auto holder32 = holder(false), holder64 = holder(true);
    // The second entry's local header claims 40 bytes of extra field, which run into the next entry.
    auto long_local_extra = ZipBuilder().add("a.txt", "aaa", ZipMethod::Stored).add("b.txt", "b", ZipMethod::Stored).bytes();
    // Offset 28 is the low byte of the extra field's length in the local header at the start of
    // the archive, that of "a.txt". Its data then seems to end at 30 + 5 + 40 + 3 = 78, past the
    // next header at 38.
    long_local_extra[28] = 40;
    std::vector<std::string> bomb_names;
    // Three digits keep each name at 8 bytes, so every local header with its name takes 38 bytes,
    // the offset that the expected error gives for "bomb/001".
    for (int i = 0; i < 201; ++i) bomb_names.push_back(fmt::format("bomb/{:03}", i));
    // The second entry's sizes after its data, in either form writers use.
    auto later = [](bool zip64, std::optional<std::uint32_t> local_size = std::nullopt) {
        // `zip64` chooses the form of the record after the data, and `local_size` puts a size in
        // the local header as well. A value of 2 contradicts the 3 bytes of "bbb", which is what
        // the two refused cases rely on.
        return ZipBuilder()
            .add("a.txt", "aaa", ZipMethod::Stored)
            .add(ZipItem{.name = "b.txt",
                         .data = "bbb",
                         .sizes_after_data = true,
                         .zip64_descriptor = zip64,
                         .local_size = local_size})
            .bytes();
    };
    // The end record by itself, cut out so that cases can put bytes before it or append it a
    // second time.
    const auto two_end = two({}).substr(two_directory + 102);
    // Bytes between the last central record and the end record, counted in the directory's size.
    auto stretched = [&](const std::string& gap) {
        auto bytes = two({}).substr(0, two_directory + 102) + gap + two_end;
        const auto size = static_cast<std::uint32_t>(102 + gap.size());
        // The directory's size is a 4-byte little-endian field 12 bytes into the end record. With
        // a gap of 30 bytes that record starts at 210, and the field at 222 becomes 132. The
        // stated offset and count stay as they were, so the gap is the only thing to object to.
        for (int i = 0; i < 4; ++i) bytes[two_directory + 102 + gap.size() + 12 + i] = static_cast<char>(size >> (8 * i));
        return bytes;
    };
    // A deflated entry whose stream holds one byte more than its sizes say.
    auto long_stream = ZipBuilder().add("long.txt", std::string(1000, 'a')).bytes();
    const auto longer = vorlix_testing::zip_compress(ZipMethod::Deflate, std::string(1001, 'a'));
    // The replacement must be exactly as long as the stream it overwrites. Otherwise everything
    // after it would shift, and the archive would be refused for its offsets instead of its
    // content.
    ASSERT_EQ(longer.size(), vorlix_testing::zip_compress(ZipMethod::Deflate, std::string(1000, 'a')).size());
    // The data starts after the 30-byte header and the 8 bytes of "long.txt". The headers go on
    // saying 1000 bytes while the stream now unpacks to 1001.
    long_stream.replace(30 + 8, longer.size(), longer);
    // One archive and the whole text expected for it: a complete error, or the names read when the
    // archive is accepted.
    struct Case {
        const char* what;
        std::string bytes;
        std::string fault;  // what `first_fault` gives
    };
    // Errors are compared word for word, so a change of wording in the reader has to be made here
    // too. The accepted cases matter as much: they keep the checks from refusing valid archives.
    // Among them, an empty entry "assets" that is a folder only by its mode comes back as
    // "assets/".
    const Case cases[] = {
        // The directory where the end says, or moved by data before the archive, which
        // the end and the first entry's header prove.
        {"as written", two({}), "a.txt b.txt"},
        {"data before", ZipBuilder().add("a.txt", "aaa").prepend(std::string(100, '#')).bytes(), "a.txt"},
        {"data before, Zip64", ZipBuilder().add("a.txt", "aaa").end({.zip64 = true}).prepend("#!/bin/sh\n").bytes(),
         "a.txt"},
        {"directory stated early", holder32.bytes,
         fmt::format("open: the end record places the directory at offset {}, but it lies at {}, and no entry lies "
                     "where that would move the first one",
                     holder32.holder_data_at, holder32.directory_at)},
        {"directory stated past its end", two({.directory_at = 1000}),
         fmt::format("open: the end record places a directory of 102 bytes at offset 1000, which runs past the end "
                     "record itself, at offset {}",
                     two_directory + 102)},
        {"Zip64 directory stated early", holder64.bytes,
         fmt::format("open: the Zip64 end record places a directory of 117 bytes at offset {}, which does not end "
                     "where the Zip64 end record lies, at offset {}",
                     holder64.holder_data_at, holder64.directory_at + 117)},
        {"Zip64 directory stated late", two({.zip64 = true, .directory_at = two_directory + 1}),
         fmt::format("open: the Zip64 end record places a directory of 102 bytes at offset {}, which does not end "
                     "where the Zip64 end record lies, at offset {}",
                     two_directory + 1, two_directory + 102)},
        {"Zip64 locator off", two({.zip64 = true, .zip64_at = 7}),
         fmt::format("open: the Zip64 locator points at offset 7, but the Zip64 end record lies at offset {}",
                     two_directory + 102)},
        {"Zip64 locator past its record", two({.zip64 = true, .zip64_at = two_directory + 106}),
         fmt::format("open: the Zip64 locator points at offset {}, but the Zip64 end record lies at offset {}",
                     two_directory + 106, two_directory + 102)},
        // What lies in the directory that the end states is central records, and nothing else.
        {"end record twice", two({}) + two_end,
         fmt::format("open: the end record at offset {} gives a directory of 102 bytes from offset {}, but no central "
                     "record starts at offset {}",
                     two_directory + 102 + 22, two_directory + 22, two_directory + 22)},
        {"directory size past its records", stretched(std::string(30, '\0')),
         fmt::format("open: the end record at offset {} gives a directory of 132 bytes from offset {}, but no central "
                     "record starts at offset {}",
                     two_directory + 132, two_directory, two_directory + 102)},
        {"directory size past its records, into a record's start", stretched(std::string("PK\x01\x02", 4) + "xx"),
         fmt::format("open: the end record at offset {} gives a directory of 108 bytes from offset {}, but the "
                     "directory ends inside the central record at offset {}",
                     two_directory + 108, two_directory, two_directory + 102)},
        // Counts.
        {"count low", two({.count = 1}), "open: the end record gives 1 as the entry count, the central directory holds 2"},
        {"count high", two({.count = 3}), "open: the end record gives 3 as the entry count, the central directory holds 2"},
        {"count zero", two({.count = 0}), "open: the end record gives 0 as the entry count, the central directory holds 2"},
        {"Zip64 count low", two({.zip64 = true, .count = 1}),
         "open: the Zip64 end record gives 1 as the entry count, the central directory holds 2"},
        {"Zip64 count zero", two({.zip64 = true, .count = 0}),
         "open: the Zip64 end record gives 0 as the entry count, the central directory holds 2"},
        {"counts disagree", two({.count_here = 1}),
         "open: the end record gives an entry count of 1 on this disk and 2 in all"},
        {"Zip64 counts disagree", two({.zip64 = true, .zip64_count_here = 1}),
         "open: the Zip64 end record gives an entry count of 1 on this disk and 2 in all"},
        {"another disk", two({.disk = 1}),
         "open: the end record places itself on disk 1 and the directory on disk 0: the archive is split into "
         "several volumes"},
        // Overlaps.
        {"one inside another", nested_zip({"outer.bin", "inner.bin"}, "kernel"),
         "open: \"outer.bin\" and \"inner.bin\" overlap: the second's local header, at offset 39, lies before the "
         "first one's data ends, at offset 84 or later"},
        {"quadratic bomb", nested_zip(bomb_names, std::string(4096, 'k')),
         "open: \"bomb/000\" and \"bomb/001\" overlap: the second's local header, at offset 38, lies before the first "
         "one's data ends, at offset 11734 or later"},
        {"local extra into the next entry", long_local_extra,
         "entry: \"a.txt\": its data runs to offset 78, into the next entry, whose local header is at offset 38"},
        // Folders that carry data.
        {"folder name with data", ZipBuilder().add(ZipItem{"data/", "content", ZipMethod::Stored, 040755}).bytes(),
         "entry: \"data/\": it is a folder entry, yet holds 7 bytes"},
        {"file name, folder by Unix mode", ZipBuilder().add(ZipItem{"assets", "content", ZipMethod::Deflate, 040755}).bytes(),
         "entry: \"assets\": it is a folder entry, yet holds 7 bytes"},
        {"file name, folder by MS-DOS attribute",
         ZipBuilder().add(ZipItem{.name = "assets", .data = "xy", .unix_mode = 040755, .dos_attributes = true}).bytes(),
         "entry: \"assets\": it is a folder entry, yet holds 2 bytes"},
        {"empty folders", ZipBuilder().add_folder("data/").add(ZipItem{"assets", "", ZipMethod::Stored, 040755}).bytes(),
         "data/ assets/"},
        // Sizes after the data: the local header's may be 0, wherever it holds them, and no other value but the true one.
        {"sizes after the data", later(false), "a.txt b.txt"},
        {"sizes after the data, Zip64", later(true), "a.txt b.txt"},
        {"sizes after the data, another size before them", later(false, 2),
         "entry: \"b.txt\": its local header gives a size of 2 bytes, the central directory 3"},
        {"sizes after the data, Zip64, another size before them", later(true, 2),
         "entry: \"b.txt\": its local header gives a size of 2 bytes, the central directory 3"},
        // The decompressor's own texts, without the line feed some of them end in.
        {"stream longer than its sizes", long_stream, "read: ZIP uncompressed data is wrong size (read 1001, expected 1000)"},
    };
    // EXPECT rather than ASSERT, so one failing case does not hide the others; `what` says which
    // it was.
    for (const auto& c : cases) EXPECT_EQ(first_fault(c.bytes), c.fault) << c.what;
}

TEST(ZipReader, WritesEntriesWithTheirExecutableBit) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no executable bit, and making links needs a privilege";
#else
    auto bytes = ZipBuilder()
                     .add(vorlix_testing::ZipItem{"game", "#!/bin/sh\n", vorlix_testing::ZipMethod::Deflate, 0100755})
                     .add("data.txt", "plain")
                     .bytes();
    vorlix_testing::TempDir dir;
    vorlix_testing::write_file(dir / "data.txt", "an older file");
    // The older file starts with every permission bit set, so bits left over from it would show in
    // the exact comparison below.
    std::filesystem::permissions(dir / "data.txt", std::filesystem::perms::all);
    auto zip = ZipReader::open_memory(bytes);
    ASSERT_TRUE(zip.ok());
    ZipEntry e;
    for (const char* name : {"game", "data.txt"}) {
        ASSERT_TRUE(*zip->next(e));
        ASSERT_TRUE(zip->write_entry_to(dir / name).ok());
    }
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(dir / "game").permissions() & perms::owner_exec, perms::owner_exec);
    // All nine bits are compared and must be 0644: the entry is not executable, and nothing of the
    // older file's 0777 may remain.
    EXPECT_EQ(std::filesystem::status(dir / "data.txt").permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    EXPECT_EQ(vorlix_testing::read_file(dir / "data.txt"), "plain");

    std::filesystem::create_symlink(dir / "data.txt", dir / "link");
    auto again = ZipReader::open_memory(bytes);
    // The first entry is "game", whose content differs from "plain". Had it been written through
    // the link, the last check on data.txt would see the script instead.
    ASSERT_TRUE(*again->next(e));
    EXPECT_FALSE(again->write_entry_to(dir / "link").ok());  // never through a link
    EXPECT_EQ(vorlix_testing::read_file(dir / "data.txt"), "plain");
#endif
}

TEST(ZipReader, StopsAnEntryThatGrowsPastItsLimit) {
    // A small deflated entry that unpacks to 1 MiB: nothing past the limit is written.
    const std::string big(1024 * 1024, 'z');
    auto bytes = ZipBuilder().add("bomb.bin", big).add("fits.bin", "12345").bytes();
    vorlix_testing::TempDir dir;
    auto zip = ZipReader::open_memory(bytes);
    ASSERT_TRUE(zip.ok());
    ZipEntry e;
    ASSERT_TRUE(*zip->next(e));
    // The limit is 1000 bytes for an entry of 1,048,576. The error is compared with the
    // `entry_too_large` constant, so callers can tell this refusal from other failures.
    auto written = zip->write_entry_to(dir / "bomb.bin", 1000);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), vlk_platform::entry_too_large);
    // file_size throws if there is no file, so this also expects that a partial file is left
    // behind, holding no more than the limit.
    EXPECT_LE(std::filesystem::file_size(dir / "bomb.bin"), 1000u);
    // A refused entry does not end the walk: next still finds the one after it.
    ASSERT_TRUE(*zip->next(e));
    EXPECT_TRUE(zip->write_entry_to(dir / "fits.bin", 5).ok());  // exactly the limit is allowed
    EXPECT_EQ(vorlix_testing::read_file(dir / "fits.bin"), "12345");
}

TEST(ZipReader, RefusesAnLzmaDictionaryPastWhatAnyEncoderWrites) {
    // The dictionary's size sits 5 bytes into an LZMA entry's data; the
    // decompressor would set all of it aside before reading a byte, whatever
    // size the entry claims.
    struct Case {
        std::uint32_t dictionary;
        bool refused;
        // A false uncompressed size to put in the headers; left empty, none is declared. The last
        // case claims 4 GiB, so that a dictionary as large as its entry is refused as well.
        std::optional<std::uint64_t> declared = std::nullopt;
    };
    // The first two values sit on either side of the limit: 64 MiB, or 67108864 bytes, passes, and
    // one byte more is refused.
    for (const auto& c : {Case{64u << 20, false}, Case{(64u << 20) + 1, true}, Case{0xFF800000u, true},
                          Case{0xFFFFFFFFu, true, 1ull << 32}}) {
        SCOPED_TRACE(c.dictionary);
        auto bytes = ZipBuilder()
                         .add(vorlix_testing::ZipItem{.name = "big.bin",
                                                      .data = std::string(3000, 'q'),
                                                      .method = vorlix_testing::ZipMethod::Lzma,
                                                      .declared_size = c.declared})
                         .bytes();
        // Reads a little-endian 16-bit field. The casts keep a byte of 0x80 or more from being
        // sign-extended where char is signed.
        const auto le16 = [&](std::size_t at) {
            return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        };
        // The name's length is at offset 26 of the local header and the extra field's at 28; the
        // data follows both. Reading them here keeps the patch right whatever extra field the
        // builder writes.
        const std::size_t data = 30 + le16(26) + le16(28);
        // Overwrites the dictionary size in place, low byte first. The entry's checksum covers the
        // unpacked bytes, so this does not upset it.
        for (int i = 0; i < 4; ++i) bytes[data + 5 + i] = static_cast<char>(c.dictionary >> (8 * i) & 0xFF);
        auto zip = ZipReader::open_memory(bytes);
        ASSERT_TRUE(zip.ok()) << zip.error();
        ZipEntry e;
        auto more = zip->next(e);
        // The refusal has to come from next, before any content is asked for.
        if (c.refused) {
            ASSERT_FALSE(more.ok());
            EXPECT_EQ(more.error(),
                      fmt::format("\"big.bin\": its LZMA dictionary of {} bytes is larger than the 67108864 bytes allowed",
                                  c.dictionary));
        } else {
            ASSERT_TRUE(more.ok()) << more.error();
            // Larger than the 3000 bytes expected, so the single read below has to deliver the
            // whole entry, and `n` shows if it gave too much or too little.
            std::string data(4000, '\0');
            auto n = zip->read(data.data(), data.size());
            ASSERT_TRUE(n.ok()) << n.error();
            EXPECT_EQ(data.substr(0, *n), std::string(3000, 'q'));
        }
    }
}

TEST(ZipReader, RefusesAnXzDictionaryPastWhatAnyEncoderWritesInAnyBlock) {
    // Each block of an XZ stream names its own dictionary, which the
    // decompressor sets aside when it reaches the block. The first block here
    // barely compresses (stored chunks), the second does.
    std::string noise(100 * 1024, '\0');
    // A xorshift generator with a fixed seed: the noise is the same on every run. The state must
    // not start at 0, since it would then stay 0 and the block would compress well.
    std::uint32_t x = 2463534242u;
    for (auto& ch : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        ch = static_cast<char>(x);
    }
    const std::string plain(3000, 'q');
    struct Case {
        // One byte per block in the LZMA2 form: the size is 2 or 3, for an even or odd code,
        // shifted left by code / 2 + 11. So 16 is 1 MiB, 28 is 2 << 25 = 64 MiB, and 29 is 3 << 25
        // = 96 MiB.
        std::vector<std::uint8_t> codes;  // each block's stated dictionary
        // The dictionary size the error must name, or empty when the archive has to be read
        // normally.
        std::optional<std::uint64_t> refused;
    };
    const Case cases[] = {
        {{16, 16}, std::nullopt},
        {{28}, std::nullopt},            // 64 MiB
        {{29}, 100663296},               // 96 MiB
        {{16, 40}, 4294967295},          // 4 GiB less a byte, in the second block
        {{16, 16, 39}, 3221225472},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.codes));
        std::vector<std::pair<std::string, std::uint8_t>> blocks;
        std::string data;
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            // Even blocks hold noise and odd ones the plain run, so in the last case the refused
            // dictionary belongs to a third block that is noise again.
            blocks.emplace_back(i % 2 ? plain : noise, c.codes[i]);
            data += blocks.back().first;
        }
        auto bytes = ZipBuilder()
                         .add(vorlix_testing::ZipItem{.name = "big.bin",
                                                      .data = data,
                                                      .method = vorlix_testing::ZipMethod::Xz,
                                                      .packed = vorlix_testing::xz_blocks(blocks)})
                         .bytes();
        auto zip = ZipReader::open_memory(bytes);
        ASSERT_TRUE(zip.ok()) << zip.error();
        if (c.refused) {
            ZipEntry e;
            // The refusal comes from next even when only a later block is too demanding, so the
            // blocks' headers have to be looked at before anything is unpacked.
            auto more = zip->next(e);
            ASSERT_FALSE(more.ok());
            EXPECT_EQ(more.error(),
                      fmt::format("\"big.bin\": its XZ dictionary of {} bytes is larger than the 67108864 bytes allowed",
                                  *c.refused));
        } else {
            // For accepted archives the content must be the blocks' data joined in order, across
            // the block boundary too.
            EXPECT_EQ(read_all(*zip), (std::vector<Seen>{{"big.bin", false, true, data}}));
        }
    }
}

#if defined(__linux__) && defined(__x86_64__) && defined(__GLIBC__)
namespace {

// How often the zone file is looked at while `work` runs in a child process:
// its stat calls on /etc/localtime, counted by tracing the child's system calls.
template <class Work>
int zone_lookups(const Work& work) {
    const pid_t child = ::fork();
    // The child asks to be traced and stops itself, which gives the parent time to set its options
    // before `work` makes its first system call.
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        work();
        ::_exit(0);  // no exit handlers: the sanitizers' would run under the tracer
    }
    // Waits for that stop, because the ptrace requests below work only on a stopped child.
    int status = 0;
    ::waitpid(child, &status, 0);
    // TRACESYSGOOD marks system call stops with an extra 0x80, so they cannot be taken for a real
    // SIGTRAP. EXITKILL makes sure that the child does not outlive this process.
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ADD_FAILURE() << "cannot trace a child process here";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // Not a count: ADD_FAILURE has already failed the test, and the child was killed and
        // reaped first.
        return -1;
    }
    const std::string zone = "/etc/localtime";
    // Copies a string out of the child's memory one word at a time and cuts it at the first zero
    // byte.
    auto text_at = [&](unsigned long long address) {
        std::string out;
        // Stops as soon as there is more text than the zone's path has. That path is 14
        // characters, so two words of 8 bytes hold it and its final zero; a longer path is cut
        // short but still compares unequal.
        while (out.size() <= zone.size()) {
            // PEEKDATA returns the word itself, so -1 can be valid data. Only errno tells a
            // failure, and it has to be cleared before each call.
            errno = 0;
            long word = ::ptrace(PTRACE_PEEKDATA, child, address + out.size(), nullptr);
            if (errno != 0) break;
            out.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
        return out.substr(0, out.find('\0'));
    };
    int lookups = 0;
    bool entering = true;
    // Each round lets the child run to its next stop, either on entering a system call or on
    // leaving it.
    while (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 && ::waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        // Other stops are skipped without touching `entering`. Flipping it for them would swap
        // entries and exits from then on, and the count would be wrong.
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
        // Arguments are read only on the way in, so each call is counted once.
        if (entering) {
            user_regs_struct regs{};
            ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            const auto call = static_cast<long>(regs.orig_rax);
            unsigned long long path = 0;
            // The path is the first argument, in rdi, for these two calls. The two below take a
            // directory descriptor first, so their path is in rsi.
            if (call == SYS_stat || call == SYS_lstat) path = regs.rdi;
            if (call == SYS_newfstatat || call == SYS_statx) path = regs.rsi;
            if (path && text_at(path) == zone) ++lookups;
        }
        entering = !entering;
    }
    // Reached with a live child only if tracing broke off early; it is then killed and reaped so
    // that no stopped process is left behind.
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return lookups;
}

}  // namespace

TEST(ZipReader, ReadingEntriesLooksUpTheTimeZoneOnlyOnce) {
    // The entries are tiny because only the number of headers matters here.
    auto archive = [](int entries) {
        ZipBuilder zip;
        for (int i = 0; i < entries; ++i) zip.add("f" + std::to_string(i), "x");
        return zip.bytes();
    };
    const auto few = archive(2), many = archive(200);
    auto read = [](const std::string& bytes, bool held) {
        // `bytes` is captured by reference, so the archive must outlive the returned function, as
        // `few` and `many` do. `held` is a parameter of the outer lambda and has to be copied.
        return [&bytes, held] {
            ::unsetenv("TZ");
            // Must come before the archive is opened, so that the headers are read with the zone
            // already held.
            if (held) hold_time_zone();
            auto zip = ZipReader::open_memory(bytes);
            // Errors merely end the loop: this runs in the child, where a recorded test failure
            // would never reach the parent. A failed open would show as too few look-ups in the
            // first check.
            for (ZipEntry e; zip.ok();) {
                auto more = zip->next(e);
                if (!more.ok() || !*more) break;
            }
        };
    };
    // Without it, every entry's two headers cost a look-up each: the count can tell.
    EXPECT_GE(zone_lookups(read(many, false)), 200);
    // Comparing 2 entries with 200 shows that the number of look-ups does not grow with the
    // archive.
    const int with_few = zone_lookups(read(few, true));
    EXPECT_EQ(zone_lookups(read(many, true)), with_few);
    // At most one look-up in all; none is accepted as well.
    EXPECT_LE(with_few, 1);
}
#endif
