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

Digest digest_of(const std::string& s) {
    std::istringstream in(s);
    return *digest_reader(in);
}

const std::string marker_0_17_5 = std::string("\0VORLIX-LAUNCHER-VERSION:0.17.5\0", 32);

}  // namespace

TEST(BundleFiles, ReadsEveryMethodAndSortsBytewise) {
    std::string big(300 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) ^ (i >> 11));
    const std::pair<ZipMethod, const char*> methods[] = {
        {ZipMethod::Stored, "stored"}, {ZipMethod::Deflate, "deflate"}, {ZipMethod::Bzip2, "bzip2"},
        {ZipMethod::Lzma, "lzma"},     {ZipMethod::Xz, "xz"},           {ZipMethod::Zstd, "zstd"},
    };
    ZipBuilder zip;
    zip.add_folder("data/");
    for (const auto& [method, name] : methods) zip.add(std::string("data/") + name + ".bin", big + name, method);
    zip.add("Vorlix.exe", "", ZipMethod::Stored);
    zip.add("ação/mapa.txt", "olá");
    zip.add_folder("empty\\");

    auto files = bundle_files(zip.bytes());
    ASSERT_TRUE(files.ok()) << files.error();
    std::vector<std::string> paths;
    for (const auto& f : *files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"Vorlix.exe", "ação/mapa.txt", "data/bzip2.bin", "data/deflate.bin",
                                               "data/lzma.bin", "data/stored.bin", "data/xz.bin", "data/zstd.bin"}));
    for (const auto& f : *files) {
        if (f.path.rfind("data/", 0) != 0) continue;
        std::string name = f.path.substr(5, f.path.size() - 9);
        auto expect = digest_of(big + name);
        EXPECT_EQ(f.sha256, expect.sha256) << f.path;
        EXPECT_EQ(f.size, expect.size) << f.path;
    }
    EXPECT_EQ((*files)[0].sha256, digest_of("").sha256);
}

TEST(BundleFiles, RefusesBadBundles) {
    struct Case {
        const char* what;
        std::string bundle;
        std::string message;
    };
    const Case cases[] = {
        {"absolute name", ZipBuilder().add("/etc/passwd", "x").bytes(), "unsafe path in the bundle: \"/etc/passwd\""},
        {"dot-dot", ZipBuilder().add("a/../../x", "x").bytes(), "unsafe path in the bundle: \"a/../../x\""},
        {"colon", ZipBuilder().add("c:x", "x").bytes(), "unsafe path in the bundle: \"c:x\""},
        // The zip reader takes a name without "/" but with "\\" as Windows-made and
        // turns those into "/"; a "\\" among "/" stays and is refused.
        {"backslash inside", ZipBuilder().add("d/a\\b", "x").bytes(), "unsafe path in the bundle: \"d/a\\\\b\""},
        {"twice", ZipBuilder().add("a", "1").add("b", "2").add("a", "3", ZipMethod::Stored).bytes(),
         "\"a\" is in the bundle twice"},
        {"only folders", ZipBuilder().add_folder("a/").add_folder("b\\").bytes(), "the bundle holds no file"},
        {"empty archive", ZipBuilder().bytes(), "the bundle holds no file"},
        {"encrypted", ZipBuilder().add(ZipItem{"x", "secret", ZipMethod::Stored, 0100644, true}).bytes(),
         "bad zip entry: encrypted entries are not supported"},
    };
    for (const auto& c : cases) {
        auto r = bundle_files(c.bundle);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.message) << c.what;
    }
    auto garbage = bundle_files("this is not a zip archive at all");
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().rfind("bad zip: ", 0), 0u) << garbage.error();

    // A damaged entry: its compressed bytes cut up.
    auto damaged = ZipBuilder().add("data.bin", std::string(100000, 'z'), ZipMethod::Deflate).bytes();
    for (size_t i = 60; i < 90; ++i) damaged[i] = '\xff';
    auto r = bundle_files(damaged);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("data.bin: ", 0), 0u) << r.error();
}

TEST(LauncherMarker, ManifestNumberRule) {
    const std::string bare_pattern = std::string("\0VORLIX-LAUNCHER-VERSION:\0", 26);
    struct Case {
        std::string bytes;
        std::optional<Version> version;
    };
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
    auto bundle = ZipBuilder().add("vorlix.exe", "game").add("data/a.bin", "aaa", ZipMethod::Zstd).bytes();
    const std::string launcher = "MZ...." + marker_0_17_5 + "....";
    auto m = build_manifest("v1.2.3", "windows", "vorlix-v1.2.3-windows-x64.zip", bundle,
                            LauncherFile{"launcher.exe", launcher});
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->bundle, (Artifact{"vorlix-v1.2.3-windows-x64.zip", digest_of(bundle).sha256, bundle.size()}));
    ASSERT_TRUE(m->launcher_entry);
    EXPECT_EQ(*m->launcher_entry,
              (Launcher{"launcher.exe", digest_of(launcher).sha256, launcher.size(), Version{0, 17, 5}}));
    ASSERT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0], (FileEntry{"data/a.bin", digest_of("aaa").sha256, 3}));
    auto again = Manifest::parse(Manifest::render(*m));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *m);

    auto no_launcher = build_manifest("v1", "windows", "b.zip", bundle, std::nullopt);
    ASSERT_TRUE(no_launcher.ok());
    EXPECT_FALSE(no_launcher->launcher_entry);
}

TEST(BuildManifest, RefusalsInOrder) {
    auto bundle = ZipBuilder().add("vorlix.exe", "game").bytes();
    auto bad_bundle = ZipBuilder().add("../x", "x").bytes();
    const std::string launcher = marker_0_17_5;
    struct Case {
        std::string tag, os, name;
        std::string bundle;
        std::optional<LauncherFile> launcher;
        std::string message;
    };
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
