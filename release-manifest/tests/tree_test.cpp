/*
 * Checks how an unpacked folder is compared with its manifest. Small files are written to a
 * temporary folder, their digests are put in a manifest, then the folder is damaged and the
 * verdict compared. verify_tree names one fault, listed files first and unlisted entries after
 * them, while mismatched returns the listed entries that fail. Results must not depend on the
 * number of hashing threads, so several tests repeat the same check with different counts. Cases
 * that need links, FIFOs or permission bits are compiled only outside Windows.
 */
#include "release_manifest/tree.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "release_manifest/build.hpp"
#include "vlk_platform/pool.hpp"
#include "vorlix_testing/temp_dir.hpp"
#include "vorlix_testing/os_text.hpp"

using namespace release_manifest;
namespace fs = std::filesystem;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;

namespace {

// The SHA-256 of no bytes at all, used for empty input and for devices that read as empty.
const std::string sha_of_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Takes the digest from the content in memory, not from the file on disk, so later damage to the
// file cannot slip into the expected value.
FileEntry entry_for(const std::string& path, const std::string& content) {
    std::istringstream in(content);
    auto d = digest_reader(in);
    return FileEntry{path, d->sha256, d->size};
}

// A folder holding the files of a small manifest, which tests then damage.
struct Tree {
    TempDir dir;
    Manifest manifest;

    // Writes each file and lists it with a matching digest, so a new Tree passes until a test
    // changes it. The bundle's digest is made up; it plays no part in checking the folder.
    Tree() {
        manifest.tag = "v1";
        manifest.os = "windows";
        manifest.bundle = Artifact{"b.zip", std::string(64, 'a'), 1};
        // Listed in byte order, as Manifest::parse requires. The manifest is filled in by hand
        // here, so nothing checks that order, and the tests on which fault comes first depend on
        // it.
        const std::pair<std::string, std::string> files[] = {
            {"data/maps/one.bin", "map one"}, {"data/two.txt", "two"}, {"vorlix.exe", "game"}};
        for (const auto& [path, content] : files) {
            write_file(dir / path, content);
            manifest.files.push_back(entry_for(path, content));
        }
    }
    fs::path at(const std::string& rel) const { return dir / rel; }
    // Zero means that the thread count is left out of the call, so verify_tree uses its own
    // default.
    std::string check(unsigned threads = 0) const {
        auto r = threads ? verify_tree(dir.path(), manifest, threads) : verify_tree(dir.path(), manifest);
        return r.ok() ? "ok" : r.error();
    }
};

}  // namespace

TEST(Digest, StreamsAndFiles) {
    std::istringstream empty("");
    auto d = digest_reader(empty);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(*d, (Digest{sha_of_empty, 0}));

    TempDir dir;
    // At 204807 bytes the file is not a multiple of any usual buffer size, so the digest has to
    // take in several full reads and a short last one.
    std::string big(200 * 1024 + 7, '\0');
    // The product alone would repeat every 256 bytes. The shifted part adds one more every 512
    // bytes, so neighbouring stretches differ and blocks taken in the wrong order change the
    // digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 9));
    write_file(dir / "big", big);
    std::istringstream in(big);
    auto from_stream = digest_reader(in);
    auto from_file = digest_file(dir / "big");
    ASSERT_TRUE(from_file.ok());
    EXPECT_EQ(*from_file, *from_stream);
    EXPECT_EQ(from_file->size, big.size());

    std::istringstream abc("abc");
    // A published test value for SHA-256. It ties the result to the standard, where the comparison
    // above only shows that two ways of reading agree.
    EXPECT_EQ(digest_reader(abc)->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    auto missing = digest_file(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), vorlix_testing::os_text(vorlix_testing::OsError::missing));

    // The reader can also be a function that fills a buffer and returns the number of bytes or an
    // error. An error in the middle of reading must come back unchanged, not as a digest of what
    // was read so far.
    auto failing = digest_reader([](char*, size_t) -> vlk_platform::Result<size_t> { return vlk_platform::err("boom"); });
    EXPECT_EQ(failing.error(), "boom");
}

TEST(VerifyTree, FindsTheFirstFault) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and reach
        // the folder only through the Tree they are given.
        void (*damage)(Tree&);
        std::string message;
        bool needs_permissions = false;  // root reads everything
    };
    const Case cases[] = {
        {"intact", [](Tree&) {}, "ok"},
        {"missing file", [](Tree& t) { fs::remove(t.at("data/two.txt")); }, "data/two.txt is missing from the bundle"},
        {"missing wins over an extra file",
         [](Tree& t) {
             // The extra file "aaa" would sort before every listed path, yet the missing one is
             // reported: unlisted entries come up only after the listed files have passed.
             fs::remove(t.at("vorlix.exe"));
             write_file(t.at("aaa"), "x");
         },
         "vorlix.exe is missing from the bundle"},
        {"folder in place of a file",
         [](Tree& t) {
             fs::remove(t.at("data/two.txt"));
             fs::create_directory(t.at("data/two.txt"));
         },
         "data/two.txt is missing from the bundle"},
#ifndef _WIN32
        // Linux only: links (Wine makes none), FIFOs, permission bits and names
        // differing only in case, which are one name on Windows.
        {"broken link", [](Tree& t) {
             fs::remove(t.at("data/two.txt"));
             fs::create_symlink("nowhere", t.at("data/two.txt"));
         },
         "data/two.txt is missing from the bundle"},
        {"FIFO in place of a file",
         [](Tree& t) {
             fs::remove(t.at("data/two.txt"));
             // The assertion leaves only this lambda, not the test. If the FIFO could not be made,
             // the failure is recorded and the check below still runs.
             ASSERT_EQ(mkfifo(t.at("data/two.txt").c_str(), 0600), 0);
         },
         "data/two.txt is missing from the bundle"},
        {"unreadable file",
         [](Tree& t) { fs::permissions(t.at("data/two.txt"), fs::perms::none); },
         "data/two.txt does not match the manifest", true},
        {"name differing in case", [](Tree& t) { write_file(t.at("Vorlix.exe"), "game"); },
         "Vorlix.exe is in the bundle but not in the manifest"},
        {"link as an unlisted entry", [](Tree& t) { fs::create_symlink("vorlix.exe", t.at("shortcut")); },
         "shortcut is in the bundle but not in the manifest"},
        {"FIFO as an unlisted entry", [](Tree& t) { ASSERT_EQ(mkfifo(t.at("pipe").c_str(), 0600), 0); },
         "pipe is in the bundle but not in the manifest"},
        {"unreadable folder",
         [](Tree& t) {
             // A folder that cannot be listed might hide unlisted files, so it is an error of its
             // own instead of being passed over.
             fs::create_directory(t.at("locked"));
             fs::permissions(t.at("locked"), fs::perms::none);
         },
         "cannot read the bundle: " + vorlix_testing::os_text(vorlix_testing::OsError::denied), true},
#else
        // A file of another case's name is the listed file itself on Windows.
        {"name differing in case", [](Tree& t) { write_file(t.at("Vorlix.exe"), "gamE"); },
         "vorlix.exe does not match the manifest"},
#endif
        {"wrong size", [](Tree& t) { write_file(t.at("data/two.txt"), "three"); }, "data/two.txt does not match the manifest"},
        {"same size, other content", [](Tree& t) { write_file(t.at("data/two.txt"), "tw0"); },
         "data/two.txt does not match the manifest"},
        {"two faults: the first listed is reported",
         [](Tree& t) {
             // "tw0" has the same three bytes in length as "two", so only the digest can tell them
             // apart. This fault wins because of its place in the manifest, not its kind; the next
             // row has the kinds the other way round.
             write_file(t.at("data/two.txt"), "tw0");
             fs::remove(t.at("vorlix.exe"));
         },
         "data/two.txt does not match the manifest"},
        {"two faults: missing before differing",
         [](Tree& t) {
             fs::remove(t.at("data/maps/one.bin"));
             write_file(t.at("vorlix.exe"), "gamE");
         },
         "data/maps/one.bin is missing from the bundle"},
        {"extra file in a subfolder", [](Tree& t) { write_file(t.at("data/maps/extra.bin"), "x"); },
         "data/maps/extra.bin is in the bundle but not in the manifest"},
        {"extra empty folder", [](Tree& t) { fs::create_directories(t.at("empty/deeper")); }, "ok"},
    };
    // Hashed on one thread and on one thread per file: the verdict is the same.
    for (unsigned threads : {1u, 3u}) {
        for (const auto& c : cases) {
#ifndef _WIN32
            // Root can read files and folders whatever their permission bits say, so these rows
            // would see an undamaged tree.
            if (c.needs_permissions && geteuid() == 0) continue;
#endif
            // A new folder for each row and thread count, so damage from one row does not reach
            // the next.
            Tree t;
            c.damage(t);
            EXPECT_EQ(t.check(threads), c.message) << c.what << " on " << threads << " threads";
        }
    }
}

// Many files on many threads: every fault is found, and reported in manifest order.
TEST(VerifyTree, ManyFilesOnManyThreads) {
    TempDir dir;
    Manifest m;
    for (int i = 0; i < 200; ++i) {
        // Starting at 1000 keeps the numbers at four digits, so the byte order of the names is
        // also their numeric order, f1000 to f1199.
        auto path = "f" + std::to_string(1000 + i);
        // Sizes run from 0 bytes for f1000 to 19303 for f1199, so files take different times to
        // hash and threads may finish out of order.
        auto content = std::string(static_cast<size_t>(i) * 97, static_cast<char>('a' + i % 26));
        write_file(dir / path, content);
        m.files.push_back(entry_for(path, content));
    }
    const std::vector<int> damaged = {7, 8, 90, 199};
    for (int i : damaged) write_file(dir / m.files[static_cast<size_t>(i)].path, "damaged");
    // The missing file has index 150, between two of the damaged ones. It must appear among the
    // mismatches at that place, not before or after the files that merely differ.
    fs::remove(dir / "f1150");
    for (unsigned threads : {1u, 2u, 8u}) {
        // The filter accepts each entry, so the result holds the four damaged files and the
        // missing one. It must be in manifest order whichever thread found a fault first.
        auto bad = mismatched(dir.path(), m, [](const FileEntry&) { return true; }, threads);
        std::vector<std::string> paths;
        for (const auto* e : bad) paths.push_back(e->path);
        EXPECT_EQ(paths, (std::vector<std::string>{"f1007", "f1008", "f1090", "f1150", "f1199"})) << threads;
        EXPECT_EQ(verify_tree(dir.path(), m, threads).error(), "f1007 does not match the manifest") << threads;
    }
    // Repaired up to a later fault, that one is reported.
    for (int i : {7, 8, 90}) {
        const auto& e = m.files[static_cast<size_t>(i)];
        // Rebuilds the original content from the listed size and the letter used above: for index
        // 7 that is 679 times 'h'.
        write_file(dir / e.path, std::string(e.size, static_cast<char>('a' + i % 26)));
    }
    EXPECT_EQ(verify_tree(dir.path(), m, 8).error(), "f1150 is missing from the bundle");
}

// The arguments are the total size and the number of files. More than one thread is expected only
// when both are large, since one file cannot be shared out and tiny files are quickly done.
TEST(VerifyTree, SmallSetsStayOnOneThread) {
    EXPECT_EQ(hashing_threads(0, 0), 1u);
    EXPECT_EQ(hashing_threads(64 * 1024, 1000), 1u);    // many tiny files
    EXPECT_EQ(hashing_threads(1ull << 30, 1), 1u);      // one big file
    auto many = hashing_threads(1ull << 30, 10000);
    // On a machine with a single usable core the lower limit falls to 1, so the test does not
    // demand a second thread there.
    EXPECT_GE(many, std::min(2u, vlk_platform::usable_cores()));
    EXPECT_LE(many, vlk_platform::usable_cores());
}

TEST(VerifyTree, LinksToMatchingFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links (CreateSymbolicLinkW succeeds and makes nothing)";
#endif
    TempDir outside;
    Tree t;
    // A listed file reached through a link to a matching file passes the listed
    // check; the link itself is a listed entry, so the tree passes.
    fs::rename(t.at("vorlix.exe"), outside / "real.exe");
    fs::create_symlink(outside / "real.exe", t.at("vorlix.exe"));
    EXPECT_EQ(t.check(), "ok");
    EXPECT_TRUE(file_matches(t.at("vorlix.exe"), *Manifest::file(t.manifest, "vorlix.exe")));

    // A folder link is not walked into: it is reported under its own name.
    Tree u;
    fs::rename(u.at("data/maps"), outside / "maps");
    fs::create_symlink(outside / "maps", u.at("data/maps"));
    // Reached through the folder link, the listed file still matches. The fault below therefore
    // comes from the search for unlisted entries, where the link stands as an entry that the
    // manifest does not name.
    EXPECT_TRUE(file_matches(u.at("data/maps/one.bin"), *Manifest::file(u.manifest, "data/maps/one.bin")));
    EXPECT_EQ(u.check(), "data/maps is in the bundle but not in the manifest");
}

TEST(FileMatches, OnlyRegularFilesOfTheRightContent) {
    TempDir dir;
    auto entry = entry_for("f", "content");
    write_file(dir / "f", "content");
    EXPECT_TRUE(file_matches(dir / "f", entry));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(file_matches(dir / "folder", entry));
    EXPECT_FALSE(file_matches(dir / "missing", entry));
#ifdef _WIN32
    EXPECT_FALSE(file_matches("NUL", FileEntry{"null", sha_of_empty, 0}));
#else
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Would block forever if the FIFO were opened for reading.
    EXPECT_FALSE(file_matches(dir / "fifo", FileEntry{"fifo", entry.sha256, 0}));
    // Reading this device gives no bytes, so size and digest would both match the entry. It is
    // refused for not being a regular file.
    EXPECT_FALSE(file_matches("/dev/null", FileEntry{"null", sha_of_empty, 0}));
#endif
}

TEST(Mismatched, ReportsDamagedEntriesTheCallerWants) {
    Tree t;
    // Same length as "two", so the entry counts as damaged by its content, while the removed file
    // below counts by its absence.
    write_file(t.at("data/two.txt"), "TWO");
    fs::remove(t.at("vorlix.exe"));
    auto all = mismatched(t.dir.path(), t.manifest, [](const FileEntry&) { return true; });
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->path, "data/two.txt");
    EXPECT_EQ(all[1]->path, "vorlix.exe");
    // The result points into the caller's manifest instead of holding copies, so the manifest must
    // outlive it and its file list must not be changed meanwhile.
    EXPECT_EQ(all[0], &t.manifest.files[1]);

    auto no_exe = mismatched(t.dir.path(), t.manifest, [](const FileEntry& e) { return e.path != "vorlix.exe"; });
    ASSERT_EQ(no_exe.size(), 1u);
    // With no entry wanted, even a folder that does not exist gives an empty result and not a list
    // of missing files.
    EXPECT_TRUE(mismatched("/nonexistent", t.manifest, [](const FileEntry&) { return false; }).empty());
}
