/*
 * Tests how a release zip and an optional launcher become a manifest, through bundle_files,
 * launcher_marker_version and build_manifest. The archives are made in memory by ZipBuilder, which
 * can also write headers that contradict each other, so no fixture files are needed. Expected
 * digests come from digest_of. Refusals are mostly tables of an input and its full error text, so
 * rewording a message in the library means changing the table too.
 */
#include "release_manifest/build.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vorlix_testing/zip_builder.hpp"

using namespace release_manifest;
using vorlix_testing::ZipBuilder;
using vorlix_testing::ZipItem;
using vorlix_testing::ZipMethod;

namespace {

// Hashes with the library's own digest_reader, so the tests check that the right bytes were hashed
// for each entry, not the hash function against known values.
Digest digest_of(const std::string& s) {
    std::istringstream in(s);
    return *digest_reader(in);
}

// The length is given because the text starts with a NUL, at which a plain C string would end: 1 +
// 24 + 6 + 1 = 32 bytes.
const std::string marker_0_17_5 = std::string("\0VORLIX-LAUNCHER-VERSION:0.17.5\0", 32);

// Two stored entries, the second one's local header damaged.
std::string damaged_second_header() {
    // Stored keeps the data "1" at a single byte, which the offset on the next line counts on; a
    // compressed entry would have another length.
    auto bytes = ZipBuilder().add("a.txt", "1", ZipMethod::Stored).add("b.txt", "2", ZipMethod::Stored).bytes();
    // 30 + 5 + 1 = 36 is the first byte of the second local header, the "P" of its signature. The
    // central directory stays whole, so the entry is still listed and only opening it fails.
    bytes[30 + 5 + 1] = 'X';  // after the first entry's header, name and data
    return bytes;
}

}  // namespace

// Covers the accepted side of bundle_files: six compression methods, an empty file, a non-ASCII
// name, sizes written after the data, and folder entries, which must not show up as files.
TEST(BundleFiles, ReadsEveryMethodAndSortsBytewise) {
    std::string big(300 * 1024, '\0');
    // The low byte of i * 7 repeats every 256 bytes; i >> 11 adds a value that changes every 2048
    // bytes and runs from 0 to 149. Byte 0 is thus 0 and byte 2048 is 1, so a lost or swapped
    // block changes the digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) ^ (i >> 11));
    const std::pair<ZipMethod, const char*> methods[] = {
        {ZipMethod::Stored, "stored"}, {ZipMethod::Deflate, "deflate"}, {ZipMethod::Bzip2, "bzip2"},
        {ZipMethod::Lzma, "lzma"},     {ZipMethod::Xz, "xz"},           {ZipMethod::Zstd, "zstd"},
    };
    ZipBuilder zip;
    zip.add_folder("data/");
    // The method's name is appended to the data, so each entry has its own digest and one entry
    // read in place of another is noticed.
    for (const auto& [method, name] : methods) zip.add(std::string("data/") + name + ".bin", big + name, method);
    zip.add("Vorlix.exe", "", ZipMethod::Stored);
    zip.add("ação/mapa.txt", "olá");
    // Sizes written after the data leave 0 in the local header: that is no disagreement.
    zip.add(ZipItem{.name = "data/later.bin", .data = "written late", .sizes_after_data = true});
    // A folder entry whose name ends in a backslash is accepted, unlike a backslash in a file
    // name, which RefusesBadBundles expects to be refused.
    zip.add_folder("empty\\");

    auto files = bundle_files(zip.bytes());
    ASSERT_TRUE(files.ok()) << files.error();
    std::vector<std::string> paths;
    for (const auto& f : *files) paths.push_back(f.path);
    // Bytewise order puts "V" (0x56) before "a" (0x61) and "d" (0x64); an order that ignored case
    // would put Vorlix.exe last.
    EXPECT_EQ(paths, (std::vector<std::string>{"Vorlix.exe", "ação/mapa.txt", "data/bzip2.bin", "data/deflate.bin",
                                               "data/later.bin", "data/lzma.bin", "data/stored.bin", "data/xz.bin",
                                               "data/zstd.bin"}));
    for (const auto& f : *files) {
        // Only the entries built from big are checked in this loop; data/later.bin has other
        // content and is checked by its index below.
        if (f.path.rfind("data/", 0) != 0 || f.path == "data/later.bin") continue;
        // Cuts "data/" (5 characters) and ".bin" (4) off: "data/xz.bin" has 11, so 2 are taken
        // from position 5, giving "xz".
        std::string name = f.path.substr(5, f.path.size() - 9);
        auto expect = digest_of(big + name);
        EXPECT_EQ(f.sha256, expect.sha256) << f.path;
        EXPECT_EQ(f.size, expect.size) << f.path;
    }
    EXPECT_EQ((*files)[0].sha256, digest_of("").sha256);
    // Guards the index used on the next line: if the order changed, this says so before the digest
    // comparison misleads.
    EXPECT_EQ((*files)[4].path, "data/later.bin");
    EXPECT_EQ((*files)[4].sha256, digest_of("written late").sha256);
}

// Each archive in the table must be refused as a whole, with a message that names the offending
// entry or record. Several are readable zips whose two descriptions of an entry, local header and
// central directory, disagree; these must fail even though one of the two alone would look fine.
TEST(BundleFiles, RefusesBadBundles) {
    struct Case {
        // Printed when a check fails, to tell which row of the table it was.
        const char* what;
        std::string bundle;
        std::string message;
    };
    // ZipItem's positional values are name, data, method, Unix mode, encrypted, a switch that
    // leaves the UTF-8 flag off, and a raw method number. Modes are octal: 0100644 is a plain
    // file, 0140644 a socket, 0020644 a character device, 040755 a folder. Offsets in messages
    // follow from the layout. In "directory stated early" two entries of 30 + 5 + 3 = 38 bytes end
    // at 76, and two central records of 46 + 5 = 51 bytes end at 178; a directory of 102 bytes at
    // 38 would end at 140 instead.
    const Case cases[] = {
        {"absolute name", ZipBuilder().add("/etc/passwd", "x").bytes(), "unsafe path in the bundle: \"/etc/passwd\""},
        {"dot-dot", ZipBuilder().add("a/../../x", "x").bytes(), "unsafe path in the bundle: \"a/../../x\""},
        {"colon", ZipBuilder().add("c:x", "x").bytes(), "unsafe path in the bundle: \"c:x\""},
        // A name is taken as stored: a "\\" in it is not made a "/", with or without the UTF-8 flag.
        {"backslash inside", ZipBuilder().add("d/a\\b", "x").bytes(), "unsafe path in the bundle: \"d/a\\\\b\""},
        {"backslash only", ZipBuilder().add("data\\win.txt", "x").bytes(),
         "unsafe path in the bundle: \"data\\\\win.txt\""},
        {"backslash, flagged UTF-8", ZipBuilder().add("data\\w\u00EFn.txt", "x").bytes(),
         "unsafe path in the bundle: \"data\\\\w\u00EFn.txt\""},
        {"backslash, not flagged", ZipBuilder().add(ZipItem{"data\\w\u00EFn.txt", "x", ZipMethod::Deflate, 0100644, false, true}).bytes(),
         "unsafe path in the bundle: \"data\\\\w\u00EFn.txt\""},
        {"twice", ZipBuilder().add("a", "1").add("b", "2").add("a", "3", ZipMethod::Stored).bytes(),
         "\"a\" is in the bundle twice"},
        {"only folders", ZipBuilder().add_folder("a/").add_folder("b\\").bytes(), "the bundle holds no file"},
        {"empty archive", ZipBuilder().bytes(), "the bundle holds no file"},
        // Encrypted by the flag of either header: other tools read the central record's.
        {"encrypted", ZipBuilder().add(ZipItem{"x", "secret", ZipMethod::Stored, 0100644, true}).bytes(),
         "bad zip entry: \"x\" is encrypted"},
        {"encrypted by its central record only",
         ZipBuilder().add(ZipItem{.name = "x", .data = "secret", .encrypted = true, .local_encrypted = false}).bytes(),
         "bad zip entry: \"x\" is encrypted"},
        {"encrypted by its local header only",
         ZipBuilder().add(ZipItem{.name = "x", .data = "secret", .local_encrypted = true}).bytes(),
         "bad zip entry: \"x\" is encrypted"},
        // What the install refuses to unpack is refused here too.
        {"link", ZipBuilder().add("vorlix.exe", "x").add_symlink("data/link", "../../etc/passwd").bytes(),
         "bad zip entry: \"data/link\" is not a plain file"},
        {"socket", ZipBuilder().add(ZipItem{"sock", "", ZipMethod::Stored, 0140644}).bytes(),
         "bad zip entry: \"sock\" is not a plain file"},
        {"device", ZipBuilder().add(ZipItem{"dev/tty", "", ZipMethod::Stored, 0020644}).bytes(),
         "bad zip entry: \"dev/tty\" is not a plain file"},
        {"deflate64", ZipBuilder().add(ZipItem{"x.bin", "data", ZipMethod::Stored, 0100644, false, false, 9}).bytes(),
         "bad zip entry: unsupported method deflation-64-bit in \"x.bin\""},
        {"unknown method", ZipBuilder().add(ZipItem{"x.bin", "data", ZipMethod::Stored, 0100644, false, false, 77}).bytes(),
         "bad zip entry: unsupported method unknown in \"x.bin\""},
        // A folder by its attributes alone: the reader adds the "/".
        {"unsafe folder", ZipBuilder().add("a", "1").add(ZipItem{"../up", "", ZipMethod::Stored, 040755}).bytes(),
         "unsafe path in the bundle: \"../up/\""},
        {"unsafe folder by name", ZipBuilder().add("a", "1").add_folder("x/../../").bytes(),
         "unsafe path in the bundle: \"x/../../\""},
        {"name not UTF-8", ZipBuilder().add("a", "1").add(ZipItem{"b\x82\xff", "2", ZipMethod::Deflate, 0100644, false, true}).bytes(),
         "bad zip entry: the name of entry 2 is not UTF-8: \"b\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"name flagged UTF-8 but not", ZipBuilder().add("b\x82\xff", "2").bytes(),
         "bad zip entry: the name of entry 1 is not UTF-8: \"b\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"file and folder", ZipBuilder().add("data", "1").add("data/a.txt", "2").bytes(),
         "\"data\" is both a file and a folder in the bundle"},
        {"file and folder entry", ZipBuilder().add_folder("bin/tools/").add("bin/tools", "1").bytes(),
         "\"bin/tools\" is both a file and a folder in the bundle"},
        // Other tools unpack what the central directory says: a local header that
        // says otherwise would make the manifest describe another tree.
        {"local name", ZipBuilder().add(ZipItem{.name = "data/a.txt", .data = "a", .local_name = "data/b.txt"}).bytes(),
         "bad zip entry: \"data/a.txt\": its local header gives the name \"data/b.txt\""},
        {"local method",
         ZipBuilder().add(ZipItem{.name = "x.bin", .data = "xx", .method = ZipMethod::Stored, .local_method = 8}).bytes(),
         "bad zip entry: \"x.bin\": its local header gives method 8, the central directory 0"},
        {"local size", ZipBuilder().add(ZipItem{.name = "x.bin", .data = "0123456789", .local_size = 0}).bytes(),
         "bad zip entry: \"x.bin\": its local header gives a size of 0 bytes, the central directory 10"},
        {"one local header twice", ZipBuilder().add("a.txt", "1").share_header("b.txt").bytes(),
         "bad zip: \"a.txt\" and \"b.txt\" share one local header"},
        {"damaged local header", damaged_second_header(), "bad zip entry: \"b.txt\": Damaged Zip archive"},
        // What another tool reads otherwise: the directory elsewhere than its end says,
        // counts that lie, entries that overlap, folders with data.
        {"directory stated early",
         ZipBuilder().add("a.txt", "aaa", ZipMethod::Stored).add("b.txt", "bbb", ZipMethod::Stored)
             .end({.zip64 = true, .directory_at = 38}).bytes(),
         "bad zip: the Zip64 end record places a directory of 102 bytes at offset 38, which does not end where the "
         "Zip64 end record lies, at offset 178"},
        {"count", ZipBuilder().add("a.txt", "1").add("b.txt", "2").end({.count = 1}).bytes(),
         "bad zip: the end record gives 1 as the entry count, the central directory holds 2"},
        {"another disk", ZipBuilder().add("a.txt", "1").end({.disk = 2}).bytes(),
         "bad zip: the end record places itself on disk 2 and the directory on disk 0: the archive is split into "
         "several volumes"},
        {"overlap", vorlix_testing::nested_zip({"outer.bin", "inner.bin"}, "kernel"),
         "bad zip: \"outer.bin\" and \"inner.bin\" overlap: the second's local header, at offset 39, lies before the "
         "first one's data ends, at offset 84 or later"},
        {"folder with data", ZipBuilder().add(ZipItem{"data/", "content", ZipMethod::Stored, 040755}).bytes(),
         "bad zip entry: \"data/\": it is a folder entry, yet holds 7 bytes"},
        {"folder by attribute with data", ZipBuilder().add(ZipItem{"assets", "content", ZipMethod::Stored, 040755}).bytes(),
         "bad zip entry: \"assets\": it is a folder entry, yet holds 7 bytes"},
    };
    for (const auto& c : cases) {
        auto r = bundle_files(c.bundle);
        // ASSERT rather than EXPECT, because error() is read next and that needs a failed result;
        // the rows after a wrongly accepted bundle are then not run.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
    auto garbage = bundle_files("this is not a zip archive at all");
    ASSERT_FALSE(garbage.ok());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // text is left open here.
    EXPECT_EQ(garbage.error().rfind("bad zip: ", 0), 0u) << garbage.error();

    // A damaged entry: its compressed bytes cut up.
    auto damaged = ZipBuilder().add("data.bin", std::string(100000, 'z'), ZipMethod::Deflate).bytes();
    // The local header and the name "data.bin" take 30 + 8 = 38 bytes, so bytes 60 to 89 lie
    // inside the deflate stream and both headers stay intact.
    for (size_t i = 60; i < 90; ++i) damaged[i] = '\xff';
    auto r = bundle_files(damaged);
    ASSERT_FALSE(r.ok());
    // The message starts with the entry's name, not with "bad zip": the archive's structure is in
    // order and only this entry's content is broken.
    EXPECT_EQ(r.error().rfind("data.bin: ", 0), 0u) << r.error();
}

// Guards against Unicode normalisation: if names were composed on the way, the two would become
// one and the bundle would be refused as holding a name twice.
TEST(BundleFiles, NamesAreKeptAsStored) {
    // One name composed and decomposed: two names, each with its own bytes.
    const std::string composed = "caf\u00E9.txt", decomposed = "cafe\u0301.txt";
    // Runs with and without the zip's UTF-8 flag, since the name must come out the same either
    // way.
    for (bool flagged : {true, false}) {
        auto bundle = ZipBuilder()
                          .add(ZipItem{decomposed, "NFD", ZipMethod::Deflate, 0100644, false, !flagged})
                          .add(ZipItem{composed, "NFC", ZipMethod::Deflate, 0100644, false, !flagged})
                          .bytes();
        auto files = bundle_files(bundle);
        ASSERT_TRUE(files.ok()) << files.error();
        // The decomposed name sorts first: after "caf" it has "e" (0x65), where the composed one
        // has the byte 0xC3.
        EXPECT_EQ(*files, (std::vector<FileEntry>{{decomposed, digest_of("NFD").sha256, 3},
                                                  {composed, digest_of("NFC").sha256, 3}}));
    }
}

// Shows that the method of an entry matters only when it has data. Method 77 passes here with no
// data, yet RefusesBadBundles expects it to be refused with four bytes.
TEST(BundleFiles, EmptyEntriesAndFoldersByAttribute) {
    // An empty entry is empty whatever its method: an LZMA stream of no byte, as
    // Python's zipfile writes it, is not one libarchive decodes.
    auto bundle = ZipBuilder()
                      .add("empty.lzma", "", ZipMethod::Lzma)
                      .add("empty.xz", "", ZipMethod::Xz)
                      .add("one.lzma", "1", ZipMethod::Lzma)
                      .add(ZipItem{"empty.unknown", "", ZipMethod::Stored, 0100644, false, false, 77})
                      .add(ZipItem{"assets", "", ZipMethod::Stored, 040755})  // a folder without its "/"
                      .bytes();
    auto files = bundle_files(bundle);
    ASSERT_TRUE(files.ok()) << files.error();
    const auto empty = digest_of("");
    // "assets" is absent: its mode makes it a folder although its name has no slash. one.lzma
    // shows that LZMA data is still decoded when there is some.
    EXPECT_EQ(*files, (std::vector<FileEntry>{{"empty.lzma", empty.sha256, 0},
                                              {"empty.unknown", empty.sha256, 0},
                                              {"empty.xz", empty.sha256, 0},
                                              {"one.lzma", digest_of("1").sha256, 1}}));
}

// The marker is a NUL, a fixed text, a version and a closing NUL, and may lie anywhere in the
// launcher's bytes.
TEST(LauncherMarker, ManifestNumberRule) {
    // The fixed text with no version between it and the closing NUL, 1 + 24 + 1 = 26 bytes.
    const std::string bare_pattern = std::string("\0VORLIX-LAUNCHER-VERSION:\0", 26);
    struct Case {
        std::string bytes;
        std::optional<Version> version;
    };
    // A pattern without a valid version does not end the search: the second row skips one and
    // finds 0.17.5 behind it. With two valid markers the first wins, so the fifth row gives 1.2.3.
    // No valid marker, or no bytes, gives no version.
    const Case cases[] = {
        {"MZ" + marker_0_17_5 + "rest", Version{0, 17, 5}},
        {bare_pattern + "xx" + marker_0_17_5, Version{0, 17, 5}},
        {bare_pattern + "padding", std::nullopt},
        {std::string("\0VORLIX-LAUNCHER-VERSION:01.2.3\0", 32), std::nullopt},  // no leading zeros here
        {std::string("\0VORLIX-LAUNCHER-VERSION:1.2.3\0", 31) + marker_0_17_5, Version{1, 2, 3}},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher_marker_version(c.bytes), c.version);
}

TEST(BuildManifest, BuildsAValidatedManifest) {
    // vorlix.exe is added first, but the manifest's files are sorted, so data/a.bin is expected at
    // index 0 below.
    auto bundle = ZipBuilder().add("vorlix.exe", "game").add("data/a.bin", "aaa", ZipMethod::Zstd).bytes();
    const std::string launcher = "MZ...." + marker_0_17_5 + "....";
    auto m = build_manifest("v1.2.3", "windows", "vorlix-v1.2.3-windows-x64.zip", bundle,
                            LauncherFile{"launcher.exe", launcher});
    ASSERT_TRUE(m.ok()) << m.error();
    // The artifact's digest and size are those of the zip itself, not of the files unpacked from
    // it.
    EXPECT_EQ(m->bundle, (Artifact{"vorlix-v1.2.3-windows-x64.zip", digest_of(bundle).sha256, bundle.size()}));
    ASSERT_TRUE(m->launcher_entry);
    // The digest covers the whole launcher, the bytes around the marker included. The version is
    // the marker's 0.17.5 and has nothing to do with the release tag v1.2.3.
    EXPECT_EQ(*m->launcher_entry,
              (Launcher{"launcher.exe", digest_of(launcher).sha256, launcher.size(), Version{0, 17, 5}}));
    ASSERT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0], (FileEntry{"data/a.bin", digest_of("aaa").sha256, 3}));
    // What build_manifest returns must survive being written and parsed again, so a manifest that
    // parse would refuse or read differently fails here.
    auto again = Manifest::parse(Manifest::render(*m));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *m);

    // A launcher is optional, and leaving it out is no error: the manifest then has no launcher
    // entry.
    auto no_launcher = build_manifest("v1", "windows", "b.zip", bundle, std::nullopt);
    ASSERT_TRUE(no_launcher.ok());
    EXPECT_FALSE(no_launcher->launcher_entry);
}

// When several inputs are bad, the message depends on which is checked first, and this table fixes
// part of that order.
TEST(BuildManifest, RefusalsInOrder) {
    auto bundle = ZipBuilder().add("vorlix.exe", "game").bytes();
    auto bad_bundle = ZipBuilder().add("../x", "x").bytes();
    // The bare marker is enough of a launcher to give a version, so in the last row only the
    // launcher's name is at fault.
    const std::string launcher = marker_0_17_5;
    struct Case {
        std::string tag, os, name;
        std::string bundle;
        std::optional<LauncherFile> launcher;
        std::string message;
    };
    // The second row has both a bad tag and a bad bundle and expects the bundle's message, so the
    // bundle is read before the tag is judged. The third row has the same tag with a good bundle
    // and gets the tag's message.
    const Case cases[] = {
        {"v1", "windows", "b.zip", bundle, LauncherFile{"launcher.exe", "no marker"},
         "launcher.exe carries no launcher version marker"},
        {"v 1", "windows", "b.zip", bad_bundle, std::nullopt, "unsafe path in the bundle: \"../x\""},
        {"v 1", "windows", "b.zip", bundle, std::nullopt, "invalid tag \"v 1\""},
        {"v1", "Windows", "b.zip", bundle, std::nullopt, "invalid os \"Windows\""},
        {"v1", "windows", "a/b.zip", bundle, std::nullopt, "invalid bundle name \"a/b.zip\""},
        {"v1", "windows", "b.zip", bundle, LauncherFile{"bin/launcher.exe", launcher},
         "invalid launcher name \"bin/launcher.exe\""},
    };
    for (const auto& c : cases) {
        auto m = build_manifest(c.tag, c.os, c.name, c.bundle, c.launcher);
        ASSERT_FALSE(m.ok()) << c.message;
        EXPECT_EQ(m.error(), c.message);
    }
}

namespace {

// count is the number of repeats, not of bytes or UTF-16 units: 128 times U+1F3B5 is 512 bytes of
// UTF-8 and 256 UTF-16 units.
std::string long_name(int count, const std::string& piece) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

}  // namespace

// Names that are fine in a zip but not on Windows must stop a Windows release, and only that. Each
// bundle is therefore run for Windows, where it must fail, and for Linux, where it must pass.
TEST(BuildManifest, WindowsReleasesHoldOnlyNamesWindowsCanHold) {
    struct Case {
        std::vector<std::string> names;  // a name ending in "/" or "\\" is a folder entry
        std::string message;             // for os "windows"; every other os builds the manifest
    };
    // A message quotes the full name first and then, where a single component is at fault, that
    // component: "data/NUL" is refused for "NUL". A device name counts in either case and with an
    // extension, even with a space before the dot. For a clash of case the two spellings have a
    // fixed order: with "Data/" and "data/b.txt" the file's folder "data" comes first, although
    // "Data/" was added first. A folder entry given as "Lpt1\" is reported as "Lpt1/".
    const Case cases[] = {
        {{"CON"}, "\"CON\" cannot exist on Windows: \"CON\" is a reserved device name"},
        {{"aux.txt"}, "\"aux.txt\" cannot exist on Windows: \"aux.txt\" is a reserved device name"},
        {{"data/NUL"}, "\"data/NUL\" cannot exist on Windows: \"NUL\" is a reserved device name"},
        {{"com1.dll"}, "\"com1.dll\" cannot exist on Windows: \"com1.dll\" is a reserved device name"},
        {{"Lpt9/x"}, "\"Lpt9/x\" cannot exist on Windows: \"Lpt9\" is a reserved device name"},
        {{"prn .log"}, "\"prn .log\" cannot exist on Windows: \"prn .log\" is a reserved device name"},
        {{"COM\u00B2"}, "\"COM\u00B2\" cannot exist on Windows: \"COM\u00B2\" is a reserved device name"},
        {{"a<b"}, "\"a<b\" cannot exist on Windows: it holds \"<\""},
        {{"a>b"}, "\"a>b\" cannot exist on Windows: it holds \">\""},
        {{"say\"hi\""}, "\"say\\\"hi\\\"\" cannot exist on Windows: it holds \"\\\"\""},
        {{"a|b"}, "\"a|b\" cannot exist on Windows: it holds \"|\""},
        {{"what?"}, "\"what?\" cannot exist on Windows: it holds \"?\""},
        {{"*.txt"}, "\"*.txt\" cannot exist on Windows: it holds \"*\""},
        {{"notes "}, "\"notes \" cannot exist on Windows: \"notes \" ends with a space"},
        {{"data./a"}, "\"data./a\" cannot exist on Windows: \"data.\" ends with a dot"},
        {{"Readme.txt", "README.txt"},
         "\"README.txt\" and \"Readme.txt\" differ only in case, which Windows does not tell apart"},
        {{"Data/a.txt", "data/b.txt"}, "\"Data\" and \"data\" differ only in case, which Windows does not tell apart"},
        {{"Data", "data/b.txt"}, "\"Data\" and \"data\" differ only in case, which Windows does not tell apart"},
        {{"\u00C9t\u00E9.txt", "\u00E9T\u00C9.txt"},
         "\"\u00C9t\u00E9.txt\" and \"\u00E9T\u00C9.txt\" differ only in case, which Windows does not tell apart"},
        // Folder entries: the install creates each of them, empty or not.
        {{"CON/"}, "\"CON/\" cannot exist on Windows: \"CON\" is a reserved device name"},
        {{"data/aux/"}, "\"data/aux/\" cannot exist on Windows: \"aux\" is a reserved device name"},
        {{"trail. /"}, "\"trail. /\" cannot exist on Windows: \"trail. \" ends with a space"},
        {{"dots../"}, "\"dots../\" cannot exist on Windows: \"dots..\" ends with a dot"},
        {{"Lpt1\\"}, "\"Lpt1/\" cannot exist on Windows: \"Lpt1\" is a reserved device name"},
        {{"a|b/"}, "\"a|b/\" cannot exist on Windows: it holds \"|\""},
        {{"Data/", "data/b.txt"}, "\"data\" and \"Data\" differ only in case, which Windows does not tell apart"},
        {{"Maps/Old/", "maps/"}, "\"Maps\" and \"maps\" differ only in case, which Windows does not tell apart"},
        // Windows holds at most 255 UTF-16 units in one component; a character past U+FFFF takes two.
        {{long_name(256, "a")},
         "\"" + long_name(256, "a") +
             "\" cannot exist on Windows: a component of 256 UTF-16 units is longer than the 255 Windows holds"},
        {{long_name(128, "\U0001F3B5")},
         "\"" + long_name(128, "\U0001F3B5") +
             "\" cannot exist on Windows: a component of 256 UTF-16 units is longer than the 255 Windows holds"},
        {{long_name(256, "\u00E9") + "/"},
         "\"" + long_name(256, "\u00E9") +
             "/\" cannot exist on Windows: a component of 256 UTF-16 units is longer than the 255 Windows holds"},
    };
    for (const auto& c : cases) {
        ZipBuilder zip;
        // Some rows hold only folder entries; without a file beside them the bundle would be
        // refused as empty on Linux too.
        zip.add("vorlix.exe", "game");
        for (const auto& n : c.names) {
            // back() needs a non-empty string, so a row must not hold an empty name.
            if (n.back() == '/' || n.back() == '\\') {
                zip.add_folder(n);
            } else {
                zip.add(n, n);
            }
        }
        const auto bundle = zip.bytes();
        auto m = build_manifest("v1", "windows", "b.zip", bundle, std::nullopt);
        ASSERT_FALSE(m.ok()) << c.message;
        EXPECT_EQ(m.error(), c.message);
        // With the os given, bundle_files alone must give the same refusal as build_manifest, word
        // for word.
        auto files = bundle_files(bundle, "windows");
        ASSERT_FALSE(files.ok()) << c.message;
        EXPECT_EQ(files.error(), c.message);
        // The same bytes must pass for another os, which shows that the Windows rule caused the
        // refusal and not a flaw in the archive.
        auto linux = build_manifest("v1", "linux", "b.zip", bundle, std::nullopt);
        EXPECT_TRUE(linux.ok()) << c.message << ": " << linux.error();
        // Without an os, bundle_files applies no Windows rule.
        EXPECT_TRUE(bundle_files(bundle).ok()) << c.message;
    }

    // Names that only look like the refused ones.
    auto fine = ZipBuilder()
                    .add("vorlix.exe", "game")
                    .add("console.txt", "1")
                    .add("com10", "2")
                    .add("lpt", "3")
                    .add("nul-sink/auxiliary.dat", "4")
                    .add(".hidden", "5")
                    .add("a b/c d.txt", "6")
                    .add("Data/x.txt", "7")
                    .add("Data/y.txt", "8")
                    .add(long_name(255, "b"), "9")
                    .add(long_name(127, "\U0001F3B5") + "x", "10")
                    .add_folder(long_name(255, "\u00E9") + "/")
                    .add_folder("Data/")
                    .add_folder("lpt10/")
                    .add_folder("nul-sink/.cache/")
                    .bytes();
    // Some of these sit right at the limit: 127 characters of two UTF-16 units plus "x" make 255,
    // and 255 times U+00E9 is 510 bytes but still 255 units. com10 and lpt10 are no device names,
    // as those end in a single digit. "Data" occurs in two files and a folder entry, but always in
    // one spelling, so nothing clashes.
    auto m = build_manifest("v1", "windows", "b.zip", fine, std::nullopt);
    EXPECT_TRUE(m.ok()) << m.error();
}
