/*
 * Runs installs, updates, verification and repair against a local release site that signs with a
 * test key, and also unpacking, staging and starting the game by themselves. The fixture calls
 * each worker on the test's own thread and turns the messages it sent into strings, so their order
 * can be compared. Refusal tests take a snapshot of the folder first and compare it afterwards,
 * because a refused release must change nothing. A test that serves damaged replies has to do so
 * after publish(), which puts good ones in place. Archive tests run on one thread and on four, and
 * the error must not depend on which.
 */
#include "install.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal.hpp"
#include "launcher_file.hpp"
#include "release_manifest/build.hpp"
#include "release_manifest/tree.hpp"
#include "selfupdate.hpp"
#include "site.hpp"
#include "verify.hpp"
#include "vorlix_testing/release_site.hpp"
#include "vlk_platform/path_text.hpp"
#include "vorlix_testing/snapshot.hpp"
#include "vorlix_testing/stand_in.hpp"
#include "vorlix_testing/temp_dir.hpp"
#include "vorlix_testing/os_text.hpp"
#include "vorlix_testing/zip_builder.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace launcher {
namespace {

namespace fs = std::filesystem;
using vorlix_testing::Published;
using vorlix_testing::os_text;
using vorlix_testing::OsError;
using vorlix_testing::read_file;
using vorlix_testing::ReleaseFiles;
using vorlix_testing::ReleaseSite;
using vorlix_testing::snapshot;
using vorlix_testing::TempDir;
using vorlix_testing::write_file;
using vorlix_testing::ZipBuilder;

// Packs the files of one release with a single compression method. A launcher is not part of it;
// tests that need one set it on the result.
ReleaseFiles files(std::vector<std::pair<std::string, std::string>> list,
                   vorlix_testing::ZipMethod method = vorlix_testing::ZipMethod::Deflate) {
    ReleaseFiles f;
    f.files = std::move(list);
    f.method = method;
    return f;
}

// What the window would see: every message a worker sent, in order, as text.
std::vector<std::string> drain_all(Receiver& rx) {
    std::vector<std::string> out;
    // Takes what is there and does not wait, so it is complete only once the worker has returned.
    while (auto m = rx.try_recv()) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, msg::Status>) out.push_back("status " + v.text);
                else if constexpr (std::is_same_v<T, msg::Progress>) {
                    // The number of progress messages depends on how the data arrives, so
                    // neighbours of one kind are folded: fractions 0.1, 0.5 and 1.0 followed by
                    // none become "progress", "progress none".
                    if (!v.fraction && (out.empty() || out.back() != "progress none")) out.push_back("progress none");
                    else if (v.fraction && (out.empty() || out.back() != "progress")) out.push_back("progress");
                } else if constexpr (std::is_same_v<T, msg::Installed>) {
                    // Holds either the installed tag or an error text, which gives "installed v1"
                    // or "failed ...".
                    out.push_back(v.tag ? "installed " + *v.tag : "failed " + v.tag.error());
                } else if constexpr (std::is_same_v<T, msg::Verified>) {
                    // Files checked, then files repaired: "verified 11 10" means that 10 of 11 had
                    // to be replaced.
                    out.push_back(v.outcome ? "verified " + std::to_string(v.outcome->total) + " " +
                                                  std::to_string(v.outcome->repaired)
                                            : "failed " + v.outcome.error());
                } else {
                    // The workers run here are not expected to send other kinds, so this text
                    // makes a comparison of the whole list fail.
                    out.push_back("other");
                }
            },
            *m);
    }
    return out;
}

// The order of the members matters: trust takes its key and net its certificate from rs, so the
// site has to be constructed first.
struct InstallTest : ::testing::Test {
    ReleaseSite rs;
    TempDir dir;
    Channel ch = Channel::make();
    Trust trust{rs.key};
    // The client accepts the certificate authority of the local site. Some tests change the limits
    // in this object, and the workers they start later see the change.
    Network net{rs.site.ca_pem(), std::chrono::seconds(5)};

    // The folder is not created here, so the first install of a test also has to make it.
    fs::path folder() const { return dir / "Vorlix"; }
    std::vector<std::string> install(const std::string& tag) {
        // Returns when the install is over, so draining the channel afterwards gives its complete
        // list of messages. Nothing is left over for the next call.
        install_worker_with(trust, folder(), rs.address(), tag, ch.tx, net);
        return drain_all(ch.rx);
    }
    std::vector<std::string> verify(const std::string& tag) {
        verify_worker_with(trust, folder(), rs.address(), tag, ch.tx, net);
        return drain_all(ch.rx);
    }
};

// Holds the names an install treats specially: version.txt at the top and launcher.exe in any of
// the listed places are not taken from the bundle, while data/version.txt is an ordinary file of
// the game.
const std::vector<std::pair<std::string, std::string>> v1_files = {
    {"vorlix.exe", "game v1"},
    {"data/maps/one.bin", std::string(200000, 'm')},
    {"data/version.txt", "a game file"},
    {"data/old.txt", "dropped in v2"},
    {"version.txt", "the bundle's own"},
    {"launcher.exe", "not installed by the install"},
    {"bin/launcher.exe", "nor this one"},
};

TEST_F(InstallTest, FreshInstallThenUpdate) {
    rs.publish("v1", files(v1_files));
    // The full order of messages: the fraction of the download, then a progress without a fraction
    // for the work whose length is not known, and the result last.
    EXPECT_EQ(install("v1"), (std::vector<std::string>{"status Downloading v1…", "progress", "progress none",
                                                       "status Installing…", "installed v1"}));
    auto tree = snapshot(folder());
    // Indexing a missing path in the map gives an empty string, so a file that was not installed
    // fails the comparison.
    EXPECT_EQ(tree["vorlix.exe"], "game v1");
    EXPECT_EQ(tree["data/maps/one.bin"], std::string(200000, 'm'));
    EXPECT_EQ(tree["data/version.txt"], "a game file");
    EXPECT_EQ(tree["version.txt"], "v1");  // the tag exactly, no line feed
    EXPECT_EQ(tree.count("launcher.exe"), 0u);
    EXPECT_EQ(tree.count("bin/launcher.exe"), 0u);
    // Neither the staging folder nor staged copies nor backups may be left after a successful
    // install.
    for (const auto& [path, content] : tree) {
        EXPECT_FALSE(path.starts_with(".vorlix-update") || path.ends_with(".vorlix-new") ||
                     path.ends_with(".vorlix-old"))
            << path;
    }

    // v2 changes the game, adds a file and no longer lists data/old.txt, which an
    // install leaves where it is: it only ever replaces and adds.
    rs.publish("v2", files({{"vorlix.exe", "game v2"}, {"data/maps/one.bin", "smaller"}, {"data/new.txt", "new"}},
                           vorlix_testing::ZipMethod::Zstd));
    EXPECT_EQ(install("v2").back(), "installed v2");
    tree = snapshot(folder());
    EXPECT_EQ(tree["vorlix.exe"], "game v2");
    EXPECT_EQ(tree["data/maps/one.bin"], "smaller");
    EXPECT_EQ(tree["data/new.txt"], "new");
    // Still there from v1, though v2 does not list it.
    EXPECT_EQ(tree["data/old.txt"], "dropped in v2");
    EXPECT_EQ(tree["version.txt"], "v2");
}

// Each case spoils one thing about v2, and the refusal has to name it. The installation must
// remain v1 byte for byte.
TEST_F(InstallTest, RefusedReleasesLeaveTheInstallationAsItWas) {
    Published v1 = rs.publish("v1", files(v1_files));
    ASSERT_EQ(install("v1").back(), "installed v1");
    const auto installed = snapshot(folder());

    Published v2 = rs.publish("v2", files({{"vorlix.exe", "game v2"}, {"extra.txt", "x"}}));
    // Changes one field and signs the result with the right key, so the signature holds and the
    // field itself has to be what is refused. The text looked for must be in the manifest:
    // replace() throws if find() did not find it.
    auto resign = [&](const std::string& from, const std::string& to) {
        auto text = v2.manifest;
        text.replace(text.find(from), from.size(), to);
        rs.serve_manifest(v2, text, rs.sign(text));
    };
    struct Case {
        const char* what;
        std::function<void()> tamper;
        std::string message;
    };
    std::string bad_bundle = v2.bundle;
    // One bit is flipped in the middle. The length stays the same, so only the digest can tell.
    bad_bundle[bad_bundle.size() / 2] ^= 0x20;
    const Case cases[] = {
        {"tampered bundle", [&] { rs.serve_bundle(v2, bad_bundle); },
         "the download does not match its SHA-256 (expected " + v2.parsed.bundle.sha256},
        {"tampered manifest", [&] { rs.serve_manifest(v2, v2.manifest + "\n", v2.signature); },
         "refused: the manifest's signature does not verify"},
        {"no signature", [&] { rs.site.serve(v2.bundle_path + ".manifest.sig", vorlix_testing::Reply::status_only(404)); },
         "the release is not signed (no manifest signature)"},
        {"another tag", [&] { resign("tag v2\n", "tag v3\n"); }, "refused: the manifest is for \"v3\", not \"v2\""},
        {"another os", [&] { resign("os windows\n", "os linux\n"); }, "refused: the manifest is for linux, not windows"},
        {"another bundle", [&] { resign("vorlix-v2-windows-x64.zip\n", "vorlix-v9-windows-x64.zip\n"); },
         "refused: the manifest is for vorlix-v9-windows-x64.zip, not vorlix-v2-windows-x64.zip"},
        {"unlisted file in the bundle", [&] {
             auto text = v2.manifest;
             // Takes out the first file line with its line feed, so the rest is still a
             // well-formed manifest.
             auto at = text.find("file ");
             auto end = text.find('\n', at);
             text.erase(at, end - at + 1);  // drop extra.txt, the first file line
             rs.serve_manifest(v2, text, rs.sign(text));
         },
         "refused: extra.txt is in the bundle but not in the manifest"},
        {"working name in the manifest", [&] {
             // The digest and size are of a valid form, so the line is refused for its name and
             // not for its syntax.
             auto text = v2.manifest + "file " + std::string(64, 'a') + " 1 zz.vorlix-old\n";
             rs.serve_manifest(v2, text, rs.sign(text));
         },
         "refused: \"zz.vorlix-old\" collides with the launcher's working files"},
    };
    for (const auto& c : cases) {
        // Publishing again takes back what the previous case did to the replies. The files are the
        // same, so the v2 held by the lambdas still fits.
        rs.publish("v2", files({{"vorlix.exe", "game v2"}, {"extra.txt", "x"}}));
        c.tamper();
        auto msgs = install("v2");
        ASSERT_FALSE(msgs.empty());
        // The 7 is the length of "failed ". Only the beginning is compared, since the message
        // about the digest goes on after the expected value.
        EXPECT_EQ(msgs.back().substr(0, 7 + c.message.size()), "failed " + c.message) << c.what;
        EXPECT_EQ(snapshot(folder()), installed) << c.what;
    }
}

// The site is reached and its manifest is signed, but the data it sends is too long, too slow or
// larger than listed. The limits come from the manifest, so the download stops as soon as one is
// passed.
TEST_F(InstallTest, HostileSitesAreRefusedEarlyAndTheInstallationStays) {
    rs.publish("v1", files(v1_files));
    ASSERT_EQ(install("v1").back(), "installed v1");
    const auto installed = snapshot(folder());
    const std::string big(1024 * 1024, 'b');  // compresses to little
    Published v2 = rs.publish("v2", files({{"vorlix.exe", "game v2"}, {"data/big.bin", big}}));
    // The limit is the size the signed manifest gives for the bundle, not a general maximum.
    const std::string too_large = "download too large: more than " + std::to_string(v2.bundle.size()) + " bytes";
    struct Case {
        const char* what;
        std::function<void()> tamper;
        std::string message;
    };
    const Case cases[] = {
        {"endless bundle", [&] {
             auto endless = vorlix_testing::Reply::bytes(v2.bundle);
             // Without a length announced in the reply, the client has to count the bytes itself
             // to notice that there are too many.
             endless.framing = vorlix_testing::Reply::Framing::close;
             endless.endless = true;
             rs.site.serve(v2.bundle_path, endless);
         },
         too_large},
        {"bundle longer than listed", [&] { rs.serve_bundle(v2, v2.bundle + "more"); }, too_large},
        {"trickling bundle", [&] {
             auto trickle = vorlix_testing::Reply::bytes(v2.bundle);
             trickle.trickle = std::chrono::milliseconds(50);
             rs.site.serve(v2.bundle_path, trickle);
             net.trickle_window = std::chrono::seconds(1);
             // The limit for a complete stall is set far beyond the window of 1 second, so the
             // failure comes from the low rate and not from silence between two pieces.
             net.stall = std::chrono::seconds(60);
         },
         "read failed: fewer than 16384 bytes arrived in 1 seconds"},
        {"entry larger than listed", [&] {
             // The bundle is the signed one; its manifest lists a smaller size
             // for the file that unpacks to 1 MiB.
             auto text = v2.manifest;
             // Matches " 1048576 data/big.bin" with its line feed and lists 1000 instead. Size and
             // digest of the bundle stay right, so the download passes and the refusal comes while
             // unpacking.
             const std::string line = " " + std::to_string(big.size()) + " data/big.bin\n";
             text.replace(text.find(line), line.size(), " 1000 data/big.bin\n");
             rs.serve_manifest(v2, text, rs.sign(text));
         },
         "refused: data/big.bin is larger than the 1000 bytes its manifest lists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rs.publish("v2", files({{"vorlix.exe", "game v2"}, {"data/big.bin", big}}));
        // The trickling case changes the limits, so each case starts with fresh ones.
        net = Network{rs.site.ca_pem(), std::chrono::seconds(5)};
        c.tamper();
        auto msgs = install("v2");
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.back(), "failed " + c.message);
        EXPECT_EQ(snapshot(folder()), installed);
    }

    // The repair's download is bounded the same way.
    Published v1 = rs.publish("v1", files(v1_files));
    // With every file intact the verification would not download anything, so one is damaged to
    // make it fetch the bundle.
    write_file(folder() / "data/old.txt", "damaged");
    const auto damaged = snapshot(folder());
    auto endless = vorlix_testing::Reply::bytes(v1.bundle);
    endless.framing = vorlix_testing::Reply::Framing::close;
    endless.endless = true;
    rs.site.serve(v1.bundle_path, endless);
    EXPECT_EQ(verify("v1").back(),
              "failed download too large: more than " + std::to_string(v1.bundle.size()) + " bytes");
    // The failed repair leaves the damaged file as it was, neither removed nor half written.
    EXPECT_EQ(snapshot(folder()), damaged);
}

// Follows launcher-update.error through its life. An install writes it in its swap with the text
// that says the launcher's update is unfinished, the update removes it when done, and
// resume_launcher_update() acts only on that text. A failed install has to bring back what was
// there before.
TEST_F(InstallTest, ALauncherUpdateOwedByAnInstallCutShortIsResumed) {
    using launcher::test_files::launcher_bytes;
    const std::string old_copy = launcher_bytes("0.17.4", "old"), listed = launcher_bytes("0.17.5", "new");
    ReleaseFiles v1 = files({{"vorlix.exe", "game"}});
    v1.launcher = listed;
    const Published p = rs.publish("v1", v1);
    write_file(folder() / "launcher.exe", old_copy);
    const auto record = folder() / "launcher-update.error";

    // An install that fails in its swap leaves the record as it was: before the
    // record is in place (the game cannot be replaced), and after it (the version
    // cannot be written), with and without an earlier record.
    fs::create_directories(folder() / "vorlix.exe");
    // A folder stands where the game's file should go, so that move fails. The message is the one
    // for a game that is running.
    EXPECT_EQ(install("v1").back(), "failed close the game before updating");
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(journal_path(folder())));
    fs::remove(folder() / "vorlix.exe");
    // Makes version.txt a folder that is not empty, so the version cannot be put in its place and
    // the swap fails late, after the game and the record have been moved.
    write_file(folder() / "version.txt/in the way", "");
    for (const char* earlier : {"", "download failed: an earlier failure\n"}) {
        SCOPED_TRACE(earlier);
        // The empty string stands for no earlier record, so no file is written in that round.
        if (*earlier) write_file(record, earlier);
        const std::string failed = install("v1").back();
        EXPECT_TRUE(failed.starts_with("failed write version failed: ")) << failed;
        // A missing record reads as empty here, so one comparison covers both rounds.
        EXPECT_EQ(fs::exists(record) ? read_file(record) : "", earlier);
        EXPECT_FALSE(fs::exists(staged_path(record)));
        EXPECT_FALSE(fs::exists(backup_path(record)));
        // The game had already been moved into place and is taken away again, since there was none
        // before.
        EXPECT_FALSE(fs::exists(folder() / "vorlix.exe"));
        EXPECT_FALSE(fs::exists(journal_path(folder())));
    }
    fs::remove_all(folder() / "version.txt");
    fs::remove(record);
    ASSERT_EQ(install("v1").back(), "installed v1");
    // With the obstacles gone, the same release installs, and the launcher listed in it replaces
    // the old copy.
    ASSERT_EQ(read_file(folder() / "launcher.exe"), listed);

    // What an install killed between its commit and the launcher update leaves.
    write_file(folder() / "launcher.exe", old_copy);
    // The downloads of the launcher so far, to show further down that two calls made none.
    const std::size_t hits = rs.site.hits("/downloads/launcher.exe");
    resume_launcher_update(trust, folder(), rs.address(), "v1", net);  // nothing owed
    EXPECT_EQ(read_file(folder() / "launcher.exe"), old_copy);
    write_file(record, "download failed: an earlier failure\n");
    resume_launcher_update(trust, folder(), rs.address(), "v1", net);  // only what an install owes
    // A record with another text is a failure that has already been reported, so the launcher is
    // not fetched again for it.
    EXPECT_EQ(rs.site.hits("/downloads/launcher.exe"), hits);

    write_file(record, std::string(launcher_update_unfinished) + "\n");
    // The manifest is right but its signature belongs to another text, so nothing from it may be
    // used.
    rs.serve_manifest(p, p.manifest, rs.sign("another text"));
    resume_launcher_update(trust, folder(), rs.address(), "v1", net);  // refused: owed still
    // The record stays, so a later start can try again.
    EXPECT_EQ(read_file(record), std::string(launcher_update_unfinished) + "\n");
    EXPECT_EQ(read_file(folder() / "launcher.exe"), old_copy);
    rs.serve_manifest(p, p.manifest, p.signature);
    resume_launcher_update(trust, folder(), rs.address(), "v1", net);
    EXPECT_EQ(read_file(folder() / "launcher.exe"), listed);
    // Removing the record is what ends the debt, and it goes only once the new launcher is in
    // place.
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(InstallTest, BundleWithoutTheGame) {
    rs.publish("v1", files({{"data/a.txt", "a"}}));
    // The bundle is signed and matches its manifest. It is refused because it does not hold the
    // one file an installation cannot do without.
    EXPECT_EQ(install("v1").back(), "failed bundle missing vorlix.exe");
    EXPECT_FALSE(fs::exists(folder() / ".vorlix-update"));
    EXPECT_FALSE(fs::exists(folder() / ".vorlix-update.zip"));
    // The refusal comes before any staged copy is left beside the installation.
    EXPECT_FALSE(fs::exists(folder() / "data/a.txt.vorlix-new"));
}

TEST_F(InstallTest, StaleStagingIsClearedAndAFailedCheckDownloadsNothing) {
    write_file(folder() / ".vorlix-update/left.txt", "from an interrupted run");
    write_file(folder() / ".vorlix-update.zip", "partial");
    auto msgs = install("v7");  // nothing published
    // No progress is in the list, so the worker stopped at the manifest's signature and never
    // asked for the bundle.
    EXPECT_EQ(msgs, (std::vector<std::string>{"status Downloading v7…",
                                              "failed the release is not signed (no manifest signature)"}));
    // The leavings of the earlier run are cleared although this install fails as well.
    EXPECT_FALSE(fs::exists(folder() / ".vorlix-update"));
    EXPECT_FALSE(fs::exists(folder() / ".vorlix-update.zip"));
}

TEST_F(InstallTest, VerifyRepairsExactlyTheDamagedFiles) {
    std::vector<std::pair<std::string, std::string>> list = {{"launcher.exe", "l"}, {"bin/launcher.exe", "l"},
                                                             {"version.txt", "v"}};
    // Each file has its own size and content: f3 is 1003 times 'd', f5 is 1005 times 'f'. A file
    // put back under the wrong name would show.
    for (int i = 0; i < 10; ++i) list.emplace_back("data/f" + std::to_string(i) + ".bin", std::string(1000 + i, 'a' + i));
    list.emplace_back("vorlix.exe", "game");
    rs.publish("v1", files(list, vorlix_testing::ZipMethod::Xz));
    ASSERT_EQ(install("v1").back(), "installed v1");

    // The count is 11, the ten data files and the game. The two launchers and version.txt are in
    // the release but are not checked. With nothing damaged there is no download.
    EXPECT_EQ(verify("v1"), (std::vector<std::string>{"status Verifying files…", "verified 11 0"}));

    write_file(folder() / "data/f3.bin", "damaged");
    fs::remove(folder() / "vorlix.exe");
    // Takes the whole folder away, the damaged f3 with it, so the repair also has to create the
    // folder again.
    fs::remove_all(folder() / "data");
    // Has exactly the published content, so of the ten data files nine are missing. With the game
    // that makes the 10 repairs expected below.
    write_file(folder() / "data/f5.bin", std::string(1005, 'f'));  // intact
    write_file(folder() / "unlisted.txt", "mine");
    fs::remove(folder() / "version.txt");
    auto before = snapshot(folder());
    // The status goes back to verifying after the download, since the repair checks what it
    // unpacks against the manifest.
    EXPECT_EQ(verify("v1"), (std::vector<std::string>{"status Verifying files…",
                                                      "status Downloading to verify the files…", "progress",
                                                      "status Verifying files…", "verified 11 10"}));
    auto after = snapshot(folder());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(after["data/f" + std::to_string(i) + ".bin"], std::string(1000 + i, 'a' + i));
    }
    EXPECT_EQ(after["vorlix.exe"], "game");
    // A file the manifest does not list is neither counted nor removed.
    EXPECT_EQ(after["unlisted.txt"], "mine");
    EXPECT_EQ(after.count("version.txt"), 0u);  // the launcher's own file is not repaired
    EXPECT_EQ(after.count(".vorlix-verify.zip"), 0u);
    for (const auto& [path, content] : after) EXPECT_FALSE(path.ends_with(".vorlix-new")) << path;
}

// Names in Greek, Cyrillic and Japanese, with an emoji and Latin beyond
// Latin-1: the release installs with every name as published, verifies clean,
// and a damaged and a deleted file among them are repaired.
TEST_F(InstallTest, NamesInAnyScriptInstallVerifyAndRepair) {
    const std::vector<std::pair<std::string, std::string>> list = {
        {"vorlix.exe", "game"},
        {"Ελληνικά/κείμενο.dat", "greek"},
        {"Русский/файл карты.bin", std::string(5000, 'r')},
        {"日本語/テスト.txt", "japanese"},
        {"🎵 theme.ogg", "music"},
        {"cœur.txt", "heart"},
        {"prix-€.txt", "price"},
        // One name composed and decomposed: two files, each under its own bytes.
        {"caf\u00E9.txt", "composed"},
        {"cafe\u0301.txt", "decomposed"},
    };
    rs.publish("v1", files(list));
    ASSERT_EQ(install("v1").back(), "installed v1");
    // The names are UTF-8 and go through path_from_utf8(), because building a path from a plain
    // string would use the local code page on Windows.
    auto installed = [&](const std::string& name) { return folder() / vlk_platform::path_from_utf8(name); };
    for (const auto& [name, content] : list) EXPECT_EQ(read_file(installed(name)), content) << name;
    EXPECT_EQ(verify("v1").back(), "verified 9 0");

    write_file(installed("Русский/файл карты.bin"), "damaged");
    fs::remove(installed("🎵 theme.ogg"));
    // Of the nine files, the damaged one and the deleted one are put back.
    EXPECT_EQ(verify("v1").back(), "verified 9 2");
    for (const auto& [name, content] : list) EXPECT_EQ(read_file(installed(name)), content) << name;
}

// An installation folder longer than Windows takes as it is (260 characters),
// holding release paths that reach past 500: the release installs, verifies
// and is repaired there. Windows cannot start a program from so long a folder:
// PLAY says so, instead of calling the game missing.
TEST_F(InstallTest, AFolderLongerThanWindowsTakesAsItIs) {
    // Each folder name has 120 characters, which is within what file systems take for one name.
    // Only the path as a whole is too long.
    const fs::path deep = dir / std::string(120, 'l') / std::string(120, 'm');
    ASSERT_GT(deep.native().size(), 260u);
    // Adds another 210 characters below the folder, so staged and final names are longer still.
    const std::string far_file = "data/" + std::string(100, 'd') + "/" + std::string(100, 'f') + ".bin";
#ifdef _WIN32
    // Windows has to find a real program here, or the refusal to start it might have another
    // reason than the path.
    const std::string game = read_file(vorlix_testing::StandIns::program());
#else
    const std::string game = "#!/bin/sh\n";
#endif
    rs.publish("v1", files({{"vorlix.exe", game}, {far_file, "far away"}, {"a.txt", "a"}}));
    install_worker_with(trust, deep, rs.address(), "v1", ch.tx, net);
    ASSERT_EQ(drain_all(ch.rx).back(), "installed v1");
    EXPECT_EQ(read_file(deep / far_file), "far away");

    write_file(deep / far_file, "damaged");
    verify_worker_with(trust, deep, rs.address(), "v1", ch.tx, net);
    // Three files checked, one repaired: the damaged file is found and replaced under its long
    // path.
    EXPECT_EQ(drain_all(ch.rx).back(), "verified 3 1");
    EXPECT_EQ(read_file(deep / far_file), "far away");

#ifdef _WIN32
    EXPECT_EQ(launch_game(deep), "Could not start vorlix.exe: the installation folder's path is too long for Windows "
                                 "to start the game (" +
                                     std::to_string(deep.native().size()) + " characters; at most 248)");
#else
    // The right to execute is added by hand, as the test does not rely on the install to set it.
    fs::permissions(deep / "vorlix.exe", fs::perms::owner_exec, fs::perm_options::add);
    // No value means the game was started. The limit on the folder's length applies to Windows
    // alone.
    EXPECT_EQ(launch_game(deep), std::nullopt);
#endif
}

// The bundle passes its own digest, but one file in it differs from its line in the manifest. The
// repair must check each file it takes, and one bad file stops it as a whole.
TEST_F(InstallTest, RepairRefusesABundleThatDoesNotMatch) {
    Published v1 = rs.publish("v1", files({{"vorlix.exe", "game"}, {"a.txt", "a"}, {"b.txt", "b"}}));
    ASSERT_EQ(install("v1").back(), "installed v1");
    // A bundle whose a.txt differs, with a manifest that lists it as before: the
    // manifest's bundle digest is made to match the new bundle.
    auto bundle = ZipBuilder().add("vorlix.exe", "game").add("a.txt", "A").add("b.txt", "b").bytes();
    auto text = v1.manifest;
    // Built only to get the digest and size of the new bundle. The manifest that is served keeps
    // its old file lines.
    auto digest = release_manifest::build_manifest("v1", "windows", "vorlix-v1-windows-x64.zip", bundle, std::nullopt);
    // A SHA-256 digest in hexadecimal is 64 characters long.
    text.replace(text.find(v1.parsed.bundle.sha256), 64, digest->bundle.sha256);
    // The size is looked up with a space on either side so that it is not found inside a longer
    // number. That is why 2 is added to the length replaced.
    text.replace(text.find(" " + std::to_string(v1.parsed.bundle.size) + " "),
                 std::to_string(v1.parsed.bundle.size).size() + 2, " " + std::to_string(bundle.size()) + " ");
    rs.serve_bundle(v1, bundle);
    rs.serve_manifest(v1, text, rs.sign(text));
    write_file(folder() / "a.txt", "x");
    // The bundle's copy of b.txt is right, and still it may not be put back, because a.txt fails.
    write_file(folder() / "b.txt", "y");
    auto before = snapshot(folder());
    EXPECT_EQ(verify("v1").back(), "failed refused: a.txt does not match the manifest");
    EXPECT_EQ(snapshot(folder()), before);
}

TEST_F(InstallTest, RepairCannotReplaceARunningGame) {
    Published v1 = rs.publish("v1", files({{"vorlix.exe", "game"}, {"a.txt", "a"}, {"b.txt", "b"}}));
    ASSERT_EQ(install("v1").back(), "installed v1");
    write_file(folder() / "vorlix.exe", "damaged game");
    write_file(folder() / "b.txt", "damaged b");
    const fs::path bundle = dir / "bundle.zip";
    write_file(bundle, v1.bundle);
    // The filter accepts each path, so the list is made of what differs from the manifest: the
    // game and b.txt.
    const auto damaged = release_manifest::mismatched(folder(), v1.parsed, [](const auto&) { return true; });
    ASSERT_EQ(damaged.size(), 2u);
    const auto before = snapshot(folder());
    // The game holds its file open: moving anything over it fails.
    const fs::path game = folder() / "vorlix.exe";
    std::vector<std::string> moves;
    // Stands in for the system's rename. It notes each move and refuses those onto the game, which
    // lets a running game be tried without a process and on any system.
    auto running = [&](const fs::path& from, const fs::path& to) -> vlk_platform::Result<void> {
        moves.push_back(from.filename().string() + " -> " + to.filename().string());
        if (to == game) return vlk_platform::err("Text file busy");
        return platform_rename(from, to);
    };
    auto repaired = put_back_with(folder(), bundle, damaged, running);
    ASSERT_FALSE(repaired.ok());
    EXPECT_EQ(repaired.error(), "close the game before updating");
    // One move was tried and no other. Because the game goes first, a refusal comes before another
    // file has been replaced, and nothing has to be undone.
    EXPECT_EQ(moves, (std::vector<std::string>{"vorlix.exe.vorlix-new -> vorlix.exe"}));  // the game goes first
    // The staged copies of both files are removed again after the failure.
    EXPECT_EQ(snapshot(folder()), before);
}

#ifdef _WIN32
// A game really running from the installation folder: Windows refuses to replace
// its executable, so the update asks the player to close it and changes nothing;
// once the game has ended the same update goes through.
TEST_F(InstallTest, ARunningGameIsNotReplaced) {
    // The game has to be a program that Windows can run, so that the system itself holds its file.
    const std::string game = read_file(vorlix_testing::StandIns::program());
    ASSERT_FALSE(game.empty());
    rs.publish("v1", files({{"vorlix.exe", game}, {"a.txt", "a1"}}));
    ASSERT_EQ(install("v1").back(), "installed v1");
    // Started as the window starts it; it runs until the test lets it end.
    write_file(dir / "behaviour-vorlix", "wait-for " + vlk_platform::utf8_of(dir / "game may end") + "\n");
    ASSERT_EQ(launch_game(folder()), std::nullopt);
    // Starting takes a while, so the test waits up to 3000 * 10 ms = 30 seconds for the sign that
    // the program is running.
    for (int i = 0; i < 3000 && !fs::exists(dir / "calls"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(dir / "calls")) << "the game did not start";

    // Bytes added at the end make it another file by digest, though the program still begins the
    // same.
    rs.publish("v2", files({{"vorlix.exe", game + "v2"}, {"a.txt", "a2"}}));
    const auto before = snapshot(folder());
    EXPECT_EQ(install("v2").back(), "failed close the game before updating");
    EXPECT_EQ(snapshot(folder()), before);
    // Reading a running program is allowed, so verification works and finds nothing to repair,
    // which also shows that the failed update left v1 whole.
    const std::string verified = verify("v1").back();
    EXPECT_TRUE(verified.starts_with("verified ") && verified.ends_with(" 0")) << verified;

    write_file(dir / "game may end", "");
    std::vector<std::string> done;
    // The process needs some time to end and to let go of its file. The same install is repeated
    // for up to about 30 seconds, and earlier refusals do no harm because they change nothing.
    for (int i = 0; i < 300; ++i) {
        done = install("v2");
        if (done.back() == "installed v2") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(done.back(), "installed v2");
    EXPECT_EQ(read_file(folder() / "vorlix.exe"), game + "v2");
    EXPECT_EQ(read_file(folder() / "a.txt"), "a2");
}
#endif

// The launcher's own file is fetched after the game is in place. Its failure is written to a
// record and not reported as a failed install.
TEST_F(InstallTest, ALauncherUpdateThatFailsLeavesTheInstallDone) {
    struct Case {
        const char* name;
        bool served;
        std::string error;  // the beginning of launcher-update.error; empty: none
    };
    const std::string fresh = test_files::launcher_bytes("0.18.0", "new");
    for (const Case& c : {Case{"the launcher cannot be downloaded", false, "download failed: "},
                          Case{"the launcher arrives", true, ""}}) {
        SCOPED_TRACE(c.name);
        // Each case begins without an installation, or the second would find the record and the
        // files of the first.
        fs::remove_all(folder());
        const std::string old_copy = test_files::launcher_bytes("0.17.5", "old");
        write_file(folder() / "launcher.exe", old_copy);
        ReleaseFiles f = files({{"vorlix.exe", "game"}, {"a.txt", "a"}});
        f.launcher = fresh;
        rs.publish("v1", f);
        // Done after publish(), which would otherwise serve the launcher again.
        if (!c.served) rs.site.serve("/downloads/launcher.exe", vorlix_testing::Reply::status_only(404));
        std::vector<std::string> sent = {"status Downloading v1…", "progress", "progress none", "status Installing…"};
        // Appears only if bytes of the launcher arrive. The install reports its success last in
        // both cases.
        if (c.served) sent.push_back("progress");  // the launcher's download
        sent.push_back("installed v1");
        EXPECT_EQ(install("v1"), sent);
        auto tree = snapshot(folder());
        EXPECT_EQ(tree["vorlix.exe"], "game");
        EXPECT_EQ(tree["version.txt"], "v1");
        // On failure the old launcher stays usable, never a part of the new one.
        EXPECT_EQ(tree["launcher.exe"], c.served ? fresh : old_copy);
        if (c.error.empty()) {
            EXPECT_EQ(tree.count("launcher-update.error"), 0u);
        } else {
            // The beginning is fixed by the launcher. What follows describes the cause and is not
            // compared.
            EXPECT_EQ(tree["launcher-update.error"].substr(0, c.error.size()), c.error);
        }
        EXPECT_EQ(tree.count("launcher.exe.vorlix-new"), 0u);
    }
}

TEST(ExtractZip, RefusesEntriesThatCouldLeaveTheStage) {
    struct Case {
        const char* what;
        std::string zip;
        std::string message;
    };
    // Paths that climb or start at the root, and entries whose mode says link or device. The mode
    // 020644 is octal and marks a character device.
    const Case cases[] = {
        {"dot-dot", ZipBuilder().add("a/../../escape.txt", "x").bytes(),
         "extract failed: unsafe entry path \"a/../../escape.txt\""},
        {"absolute", ZipBuilder().add("/tmp/escape.txt", "x").bytes(),
         "extract failed: unsafe entry path \"/tmp/escape.txt\""},
        {"link", ZipBuilder().add_symlink("link", "/etc").bytes(), "extract failed: \"link\" is not a plain file"},
        {"device", ZipBuilder().add(vorlix_testing::ZipItem{"dev", "", vorlix_testing::ZipMethod::Stored, 020644}).bytes(),
         "extract failed: \"dev\" is not a plain file"},
    };
    for (unsigned threads : {1u, 4u}) {
        for (const auto& c : cases) {
            TempDir dir;
            write_file(dir / "bundle.zip", c.zip);
            // The target lies two levels below the temporary folder, so "a/../../escape.txt" would
            // end up at stage/escape.txt, still inside what the snapshot covers.
            fs::create_directories(dir / "stage/inner");
            // The manifest is empty, and the message is still the one about the path or the kind
            // of entry, so these checks come before the one against the list.
            auto r = extract_zip(dir / "bundle.zip", dir / "stage/inner", release_manifest::Manifest{}, threads);
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.message) << c.what << ", threads " << threads;
            auto tree = snapshot(dir.path());
            EXPECT_EQ(tree.size(), 3u) << c.what;  // bundle.zip, stage, stage/inner
        }
    }
    TempDir dir;
    EXPECT_EQ(extract_zip(dir / "missing.zip", dir.path(), release_manifest::Manifest{}).error(), "open zip failed: " + os_text(OsError::missing));
    write_file(dir / "not.zip", "not a zip");
    // rfind with position 0 tests whether the text begins with "bad zip: ". The rest is left open.
    EXPECT_EQ(extract_zip(dir / "not.zip", dir.path(), release_manifest::Manifest{}).error().rfind("bad zip: ", 0), 0u);
}

// A manifest that lists these files at these sizes (their digests play no part in unpacking).
release_manifest::Manifest listing(const std::vector<std::pair<std::string, std::uint64_t>>& files) {
    release_manifest::Manifest m;
    // Each file gets a digest of 64 zeros, so such a manifest is of use for extract_zip() but not
    // for verification.
    for (const auto& [path, size] : files) m.files.push_back({path, std::string(64, '0'), size});
    return m;
}

TEST(ExtractZip, NamesTheEntryInEveryFailure) {
    using vorlix_testing::ZipItem;
    using vorlix_testing::ZipMethod;
    auto damaged = ZipBuilder().add("data.bin", std::string(100000, 'z'), ZipMethod::Deflate).bytes();
    // These bytes lie beyond the 30 fixed bytes of the local header and the 8 of the name, so the
    // header still reads well and the damage is met while unpacking.
    for (size_t i = 60; i < 90; ++i) damaged[i] = '\xff';
    struct Case {
        const char* what;
        std::string zip;
        std::string message;
    };
    // Lists both data and data/a.txt, which cannot exist together. Otherwise the entries would be
    // refused as unlisted before the clash on disk could arise.
    const auto listed = listing({{"data", 1}, {"data/a.txt", 1}, {"x.bin", 4}, {"data.bin", 100000}});
    const Case cases[] = {
        {"file, then a file in it", ZipBuilder().add("data", "1").add("data/a.txt", "2").bytes(),
         "extract failed: \"data/a.txt\": " + os_text(OsError::file_in_the_way)},
        {"folder, then a file of its name", ZipBuilder().add_folder("data/").add("data", "1").bytes(),
         "extract failed: \"data\": " + os_text(OsError::folder_in_the_way)},
        {"file, then a folder of its name", ZipBuilder().add("data", "1").add_folder("data/").bytes(),
         "extract failed: \"data/\": " + os_text(OsError::file_in_the_way)},
        {"unsupported method", ZipBuilder().add(ZipItem{"x.bin", "data", ZipMethod::Stored, 0100644, false, false, 9}).bytes(),
         "extract failed: unsupported method deflation-64-bit in \"x.bin\""},
        {"encrypted by its central record only",
         ZipBuilder().add(ZipItem{.name = "x.bin", .data = "data", .encrypted = true, .local_encrypted = false}).bytes(),
         "extract failed: \"x.bin\" is encrypted"},
        {"encrypted by its local header only",
         ZipBuilder().add(ZipItem{.name = "x.bin", .data = "data", .local_encrypted = true}).bytes(),
         "extract failed: \"x.bin\" is encrypted"},
        // The rest is the zip reader's own text.
        {"damaged data", damaged, "extract failed: \"data.bin\": ZIP decompression failed"},
    };
    for (unsigned threads : {1u, 4u}) {
        for (const auto& c : cases) {
            TempDir dir;
            write_file(dir / "bundle.zip", c.zip);
            auto r = extract_zip(dir / "bundle.zip", dir / "stage", listed, threads);
            ASSERT_FALSE(r.ok()) << c.what;
            // Compares the beginning only, because the reader's text for damaged data may go on.
            EXPECT_EQ(r.error().substr(0, c.message.size()), c.message)
                << c.what << ", threads " << threads << ": " << r.error();
        }
    }

    // An empty entry unpacks as an empty file whatever its method.
    TempDir dir;
    // With a size of 0 there is nothing to decompress, so a method the unpacking might not know
    // does not matter.
    write_file(dir / "bundle.zip", ZipBuilder().add("empty.txt", "", ZipMethod::Lzma).bytes());
    auto r = extract_zip(dir / "bundle.zip", dir / "stage", listing({{"empty.txt", 0}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(dir / "stage/empty.txt"), "");
}

TEST(ExtractZip, RefusesLocalHeadersThatDisagreeWithTheDirectoryNamingTheEntry) {
    using vorlix_testing::ZipItem;
    using vorlix_testing::ZipMethod;
    // The entry in question comes after others, so that on several threads it is not the first of its run.
    auto after_others = [](ZipItem item) {
        ZipBuilder zip;
        // Six good entries before the one in question and one after it.
        for (int i = 0; i < 6; ++i) zip.add("pack/f" + std::to_string(i), "content");
        return zip.add(std::move(item)).add("pack/last", "content").bytes();
    };
    auto damaged = after_others(ZipItem{.name = "data/a.txt", .data = "a", .method = ZipMethod::Stored});
    const auto local_at = [&] {
        // The local header is the one followed by the entry's name.
        for (auto at = damaged.find("PK\x03\x04"); at != std::string::npos; at = damaged.find("PK\x03\x04", at + 1)) {
            if (damaged.compare(at + 30, 10, "data/a.txt") == 0) return at;
        }
        return std::string::npos;
    }();
    ASSERT_NE(local_at, std::string::npos);
    // Spoils the second byte of the signature, so the reader no longer finds a local header at the
    // place the directory names.
    damaged[local_at + 1] = 'X';
    struct Case {
        const char* what;
        std::string zip;
        std::string message;
    };
    const Case cases[] = {
        {"name", after_others(ZipItem{.name = "data/a.txt", .data = "a", .local_name = "data/b.txt"}),
         "extract failed: \"data/a.txt\": its local header gives the name \"data/b.txt\""},
        {"method", after_others(ZipItem{.name = "data/a.txt", .data = "a", .method = ZipMethod::Stored, .local_method = 93}),
         "extract failed: \"data/a.txt\": its local header gives method 93, the central directory 0"},
        {"size", after_others(ZipItem{.name = "data/a.txt", .data = "a", .local_size = 0}),
         "extract failed: \"data/a.txt\": its local header gives a size of 0 bytes, the central directory 1"},
        {"one header twice", ZipBuilder().add("data/a.txt", "a").share_header("data/b.txt").bytes(),
         "bad zip: \"data/a.txt\" and \"data/b.txt\" share one local header"},
        {"damaged header", damaged, "extract failed: \"data/a.txt\": Damaged Zip archive"},
    };
    // Both names that occur in the cases are listed, so a refusal cannot come from the manifest.
    // "content" has 7 bytes.
    std::vector<std::pair<std::string, std::uint64_t>> files{{"data/a.txt", 1}, {"data/b.txt", 1}, {"pack/last", 7}};
    for (int i = 0; i < 6; ++i) files.emplace_back("pack/f" + std::to_string(i), 7);
    for (unsigned threads : {1u, 4u}) {
        for (const auto& c : cases) {
            TempDir dir;
            write_file(dir / "bundle.zip", c.zip);
            auto r = extract_zip(dir / "bundle.zip", dir / "stage", listing(files), threads);
            ASSERT_FALSE(r.ok()) << c.what;
            // The whole message is compared on one thread and on four, so the name of the entry
            // must not be lost or mixed up when another thread meets the fault.
            EXPECT_EQ(r.error(), c.message) << c.what << ", threads " << threads;
        }
    }
    // Sizes given only after the data leave 0 in the local header, in its own
    // fields or in its Zip64 field: that is no disagreement.
    for (bool zip64 : {false, true}) {
        TempDir dir;
        // Such an entry states its sizes in a descriptor behind its data, and the sizes in the
        // central directory are the ones to go by.
        write_file(dir / "bundle.zip", after_others(ZipItem{.name = "data/a.txt",
                                                            .data = "a",
                                                            .sizes_after_data = true,
                                                            .zip64_descriptor = zip64}));
        auto r = extract_zip(dir / "bundle.zip", dir / "stage", listing(files), 4);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(read_file(dir / "stage/data/a.txt"), "a");
    }
}

// Twenty files in folders, with every method, as several threads unpack them.
struct ManyEntries {
    ZipBuilder zip;
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    std::map<std::string, std::string> tree;  // the snapshot of a stage that holds them all

    // Fills the archive, the list of sizes and the expected tree together, so the three cannot
    // drift apart.
    ManyEntries() {
        using vorlix_testing::ZipMethod;
        const ZipMethod methods[] = {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Zstd};
        // Only pack0 has an entry of its own. The folders pack1 and pack2 have to be made from the
        // paths of their files.
        zip.add_folder("pack0/");
        tree["pack0"] = "<folder>";
        for (int i = 0; i < 20; ++i) {
            // Neighbouring entries go to different folders and use different methods. Entry 7, for
            // example, is pack1/f7.bin: 40 + 7 * 7 = 89 times 'h', packed with Zstd.
            auto folder = "pack" + std::to_string(i % 3);
            auto name = folder + "/f" + std::to_string(i) + ".bin";
            std::string content(40 + 7 * static_cast<std::size_t>(i), static_cast<char>('a' + i));
            zip.add(name, content, methods[i % 4]);
            // One element per file in archive order, without the folder entry, so index 6 is the
            // file f6.
            sizes.emplace_back(name, content.size());
            tree[folder] = "<folder>";
            tree[name] = content;
        }
    }
};

TEST(ExtractZip, SeveralThreadsUnpackEveryEntryInItsPlace) {
    ManyEntries many;
    TempDir dir;
    write_file(dir / "bundle.zip", many.zip.bytes());
    auto r = extract_zip(dir / "bundle.zip", dir / "stage", listing(many.sizes), 4);
    ASSERT_TRUE(r.ok()) << r.error();
    // Compares names, folders and contents at once, so content written under another entry's name
    // would show.
    EXPECT_EQ(snapshot(dir / "stage"), many.tree);
}

TEST(ExtractZip, TheFirstFailureInArchiveOrderIsReportedWhicheverThreadMetIt) {
    // Entries 6 and 15 hold more than their manifest lists; a later entry is not listed at all.
    ManyEntries many;
    auto listed = many.sizes;
    // Entry 6 has 40 + 7 * 6 = 82 bytes and is listed with 81. It is the first of three faults in
    // the archive, so it is the one to be reported.
    listed[6].second -= 1;
    listed[15].second -= 1;
    many.zip.add("unlisted.bin", "x");
    TempDir dir;
    write_file(dir / "bundle.zip", many.zip.bytes());
    // Which thread meets its fault first varies from run to run. Ten runs give a report that
    // depends on timing a chance to show.
    for (int run = 0; run < 10; ++run) {
        fs::remove_all(dir / "stage");
        auto r = extract_zip(dir / "bundle.zip", dir / "stage", listing(listed), 4);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), too_large(listed[6].first, listed[6].second));
    }
    // With the sizes right, the unlisted entry is the failure.
    fs::remove_all(dir / "stage");
    // Uses the correct sizes, so entries 6 and 15 pass and the last entry is the only one left to
    // fail.
    auto r = extract_zip(dir / "bundle.zip", dir / "stage", listing(many.sizes), 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "refused: unlisted.bin is in the bundle but not in the manifest");
}

// Archives that another tool would unpack otherwise are refused before any
// installed file is touched.
TEST_F(InstallTest, BundlesOtherToolsReadOtherwiseLeaveTheInstallationAsItWas) {
    using vorlix_testing::ZipItem;
    using vorlix_testing::ZipMethod;
    rs.publish("v1", files(v1_files));
    ASSERT_EQ(install("v1").back(), "installed v1");
    const auto installed = snapshot(folder());
    auto game = [] {
        // Both files are stored without compression, so the offsets in the messages can be worked
        // out from the lengths of names and contents.
        return ZipBuilder().add("vorlix.exe", "game v2", ZipMethod::Stored).add("extra.txt", "x", ZipMethod::Stored);
    };
    struct Case {
        const char* what;
        std::string bundle;
        std::string message;
    };
    // The offsets follow from the layout. The first entry takes 30 + 10 + 7 = 47 bytes and the
    // second 30 + 9 + 1 = 40, so the directory begins at 87. It is 46 + 10 + 46 + 9 = 111 long and
    // ends at 198. In the nested archive the first entry's data begins at 30 + 10 = 40 and holds
    // the second entry of 40 bytes, hence 80.
    const Case cases[] = {
        {"directory stated early", game().end({.zip64 = true, .directory_at = 47}).bytes(),
         "bad zip: the Zip64 end record places a directory of 111 bytes at offset 47, which does not end where the "
         "Zip64 end record lies, at offset 198"},
        {"count", game().end({.count = 3}).bytes(),
         "bad zip: the end record gives 3 as the entry count, the central directory holds 2"},
        {"another disk", game().end({.disk = 1}).bytes(),
         "bad zip: the end record places itself on disk 1 and the directory on disk 0: the archive is split into "
         "several volumes"},
        {"overlap", vorlix_testing::nested_zip({"vorlix.exe", "extra.txt"}, "x"),
         "bad zip: \"vorlix.exe\" and \"extra.txt\" overlap: the second's local header, at offset 40, lies before the "
         "first one's data ends, at offset 80 or later"},
        {"folder with data", game().add(ZipItem{"data/", "content", ZipMethod::Stored, 040755}).bytes(),
         "extract failed: \"data/\": it is a folder entry, yet holds 7 bytes"},
        {"backslash", game().add("data\\win.txt", "w").bytes(), "extract failed: unsafe entry path \"data\\\\win.txt\""},
    };
    for (const auto& c : cases) {
        Published v2 = rs.publish("v2", files({{"vorlix.exe", "game v2"}, {"extra.txt", "x"}}));
        // The manifest names this bundle, signed as its publisher would sign it.
        std::istringstream in(c.bundle);
        // Size and digest of the special bundle are written into the manifest and signed, so
        // download and signature pass and the refusal has to come from reading the archive.
        const auto digest = *release_manifest::digest_reader(in);
        auto text = v2.manifest;
        // Matches digest and size together, as they stand next to each other in the manifest, and
        // so cannot hit the line of a file.
        const auto old = v2.parsed.bundle.sha256 + " " + std::to_string(v2.parsed.bundle.size) + " ";
        text.replace(text.find(old), old.size(), digest.sha256 + " " + std::to_string(digest.size) + " ");
        rs.serve_manifest(v2, text, rs.sign(text));
        rs.serve_bundle(v2, c.bundle);
        EXPECT_EQ(install("v2").back(), "failed " + c.message) << c.what;
        EXPECT_EQ(snapshot(folder()), installed) << c.what;
    }
}

#ifdef __linux__
// A stored entry past 4 GiB, zero but for a few bytes at its ends and around
// 4 GiB, each read by its own path through the zip reader: the manifest is built
// from the bundle in memory, its sizes after its data as bsdtar writes so large
// a file, and the bundle with its sizes before its data is installed from a
// file against that manifest, which holds only when both read alike.
TEST(HugeBundle, AStoredEntryPast4GiBIsListedAndInstalled) {
    // 4.5 GiB, more than a size or offset of 32 bits can express.
    constexpr std::uint64_t size = 4'831'838'208;
    // The first and last byte of the data and the two on either side of the 4 GiB boundary. An
    // offset cut to 32 bits would put 'b' at 0, where 'H' belongs.
    const std::vector<std::pair<std::uint64_t, char>> marks = {
        {0, 'H'}, {(1ull << 32) - 1, 'a'}, {1ull << 32, 'b'}, {size - 1, 'Z'}};
    TempDir dir;
    struct statvfs disk{};
    // The stage and the staged copy each hold the entry whole; the bundle itself is sparse.
    constexpr std::uint64_t needed = 2 * size + (1ull << 30);
    ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
    // Widened to 64 bits before multiplying. f_bavail counts the blocks open to ordinary users.
    // The need is 2 * 4.5 GiB plus 1 GiB to spare, which is 10 GiB.
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < needed) {
        GTEST_SKIP() << "the install needs " << needed << " bytes free where the test's folder is, and "
                     << static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize << " are";
    }

    // In memory: pages never written read as zero and cost nothing.
    const auto later = vorlix_testing::sparse_zip({{"vorlix.exe", "game"}}, "data/huge.bin", size, marks, true);
    // MAP_NORESERVE asks the system not to set memory aside for the whole range, as only a few
    // pages of it are written.
    void* mapped = ::mmap(nullptr, later.total(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                          -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<char*>(mapped);
    // Lays the archive out as head, data and tail. The data is already zero, so only the marks
    // have to be written.
    std::copy(later.head.begin(), later.head.end(), bytes);
    for (const auto& [at, byte] : marks) bytes[later.head.size() + at] = byte;
    std::copy(later.tail.begin(), later.tail.end(), bytes + later.head.size() + later.size);
    auto manifest = release_manifest::build_manifest("v1", "windows", "huge.zip",
                                                     std::string_view(bytes, later.total()), std::nullopt);
    ::munmap(mapped, later.total());
    // Checked after the mapping has been released, so a failure that ends the test here does not
    // keep it.
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    ASSERT_EQ(manifest->files.size(), 2u);
    EXPECT_EQ(manifest->files[0].path, "data/huge.bin");
    EXPECT_EQ(manifest->files[0].size, size);

    // As a sparse file.
    const auto zip = vorlix_testing::sparse_zip({{"vorlix.exe", "game"}}, "data/huge.bin", size, marks);
    const auto bundle = dir / "huge.zip";
    const int fd = ::open(bundle.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writes at a given offset and succeeds only if each byte was written. Skipping over the zeros
    // leaves holes that read as zero and take no space.
    auto put = [&](std::string_view data, std::uint64_t at) {
        return ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(data.size());
    };
    bool written = put(zip.head, 0) && put(zip.tail, zip.head.size() + zip.size);
    for (const auto& [at, byte] : marks) written = written && put(std::string_view(&byte, 1), zip.head.size() + at);
    // Closed before the result is checked, so a failed write does not leave the descriptor open.
    ASSERT_EQ(::close(fd), 0);
    ASSERT_TRUE(written);
    // Called directly, without site or signature, with the manifest built from the other archive.
    // It fits only if the bundle in memory and the one on disk give the same digests for their
    // files.
    auto r = install_bundle(dir / "Vorlix", dir / "Vorlix/.vorlix-update", bundle, *manifest, "v1");
    ASSERT_TRUE(r.ok()) << r.error();
    const auto huge = dir / "Vorlix/data/huge.bin";
    EXPECT_EQ(fs::file_size(huge), size);
    std::ifstream in(huge, std::ios::binary);
    // Reads single bytes by position instead of the whole file. Together with the size they show
    // that nothing was shifted or cut at 4 GiB.
    for (const auto& [at, byte] : marks) {
        char got = 0;
        in.seekg(static_cast<std::streamoff>(at));
        in.read(&got, 1);
        EXPECT_EQ(got, byte) << at;
    }
    EXPECT_EQ(read_file(dir / "Vorlix/version.txt"), "v1");
}
#endif

TEST(StageGameFiles, ACopyThatFailsOnAnyThreadLeavesNothingStaged) {
    TempDir dir;
    for (int i = 0; i < 12; ++i) write_file(dir / "stage/data" / ("f" + std::to_string(i)), std::string(100, 'x'));
    write_file(dir / "stage/vorlix.exe", "game");
    // Two staged names are taken by folders: their copies fail.
    fs::create_directories(dir / "game/data/f3.vorlix-new");
    fs::create_directories(dir / "game/data/f8.vorlix-new");
    // Includes the two folders that are in the way: they were there before and have to stay.
    const auto before = snapshot(dir / "game");
    std::vector<std::string> errors;
    for (unsigned threads : {1u, 4u}) {
        auto r = stage_game_files(dir / "stage", dir / "game", threads);
        ASSERT_FALSE(r.ok());
        errors.push_back(r.error());
        // Copies that had already succeeded on other threads are removed again when one fails.
        EXPECT_EQ(snapshot(dir / "game"), before) << "threads " << threads;
    }
    EXPECT_EQ(errors[0].rfind("copy \"f", 0), 0u) << errors[0];
    // With two names blocked, either could be met first on four threads. The reported one has to
    // be the same as on a single thread.
    EXPECT_EQ(errors[1], errors[0]);

    fs::remove_all(dir / "game/data");
    auto staged = stage_game_files(dir / "stage", dir / "game", 4);
    ASSERT_TRUE(staged.ok()) << staged.error();
    // The twelve files in data and the game.
    EXPECT_EQ(staged->size(), 13u);
    std::vector<fs::path> in_order;
    // A second staging into another folder gives a list to compare with. The order of the paths
    // must not depend on which thread finished first.
    ASSERT_TRUE(stage_into(dir / "stage", dir / "again", true, in_order).ok());
    ASSERT_EQ(in_order.size(), staged->size());
    for (std::size_t i = 0; i < in_order.size(); ++i) {
        // The two lists have different roots, so the paths are compared relative to them.
        EXPECT_EQ(fs::relative(in_order[i], dir / "again"), fs::relative((*staged)[i], dir / "game"));
    }
}

TEST(LaunchGame, StartsTheGameInItsFolder) {
    TempDir dir;
    const fs::path folder = dir / "game";
    fs::create_directories(folder);
    // The folder exists but is empty, so the error is the system's own text for a missing file.
    auto missing = launch_game(folder);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "Could not start vorlix.exe: " + os_text(OsError::missing));
#ifdef _WIN32
    // A real program: it makes "started.txt" in its working folder.
    fs::copy_file(vorlix_testing::StandIns::program(), folder / "vorlix.exe");
    write_file(dir / "behaviour-vorlix", "touch started.txt\n");
    EXPECT_FALSE(launch_game(folder));
    // launch_game() does not wait for the game, so the file it makes is polled for, at most 2000 *
    // 10 ms = 20 seconds.
    for (int i = 0; i < 2000 && !fs::exists(folder / "started.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(folder / "started.txt"));
#else
    // Written aside and renamed, so the file is whole once it is there.
    write_file(folder / "vorlix.exe", "#!/bin/sh\npwd > started.tmp && mv started.tmp started.txt\n");
    // A file written by the test has no right to be executed, and the system would refuse to start
    // it.
    fs::permissions(folder / "vorlix.exe", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_FALSE(launch_game(folder));
    for (int i = 0; i < 2000 && !fs::exists(folder / "started.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The script writes down its working folder, which has to be the game's own. The expected path
    // is canonical, because the temporary folder may be reached through a link.
    EXPECT_EQ(read_file(folder / "started.txt"), fs::canonical(folder).string() + "\n");
#endif
}

}  // namespace
}  // namespace launcher
