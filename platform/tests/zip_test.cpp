#include "vlk_platform/zip.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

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

struct Seen {
    std::string name;
    bool folder, regular;
    std::string data;
    bool operator==(const Seen&) const = default;
    friend void PrintTo(const Seen& s, std::ostream* os) {
        *os << s.name << (s.folder ? " folder" : "") << (s.regular ? " regular" : "") << " [" << s.data << "]";
    }
};

std::vector<Seen> read_all(ZipReader& zip) {
    std::vector<Seen> out;
    ZipEntry e;
    while (true) {
        auto more = zip.next(e);
        EXPECT_TRUE(more.ok()) << more.error();
        if (!more.ok() || !*more) break;
        std::string data;
        char buf[7];  // small reads on purpose
        while (true) {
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
    auto mem = ZipReader::open_memory(bytes);
    ASSERT_TRUE(mem.ok());
    EXPECT_EQ(read_all(*mem), expect);

    vorlix_testing::TempDir dir;
    vorlix_testing::write_file(dir / "a.zip", bytes);
    auto file = ZipReader::open_file(dir / "a.zip");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(read_all(*file), expect);

    vorlix_testing::write_file(dir / "empty.zip", ZipBuilder().bytes());
    auto empty = ZipReader::open_file(dir / "empty.zip");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(read_all(*empty).empty());

    EXPECT_FALSE(ZipReader::open_file(dir / "missing.zip").ok());
    EXPECT_FALSE(ZipReader::open_memory("not a zip").ok());
}

// Names in every script a release may use, flagged as UTF-8 or not, arrive as
// the same UTF-8 text on every system, and their entries' content with them.
TEST(ZipReader, NamesInAnyScriptArriveWhole) {
    const std::vector<std::string> names = {
        "Ελληνικά/κείμενο.dat", "Русский/файл карты.bin", "日本語/テスト.txt",
        "🎵 theme.ogg",         "cœur.txt",               "prix-€.txt",
        "Ǆemal-ŀ.txt",          "ação.txt",
    };
    for (bool flagged : {true, false}) {
        ZipBuilder builder;
        std::vector<Seen> expect;
        for (const auto& name : names) {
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
    EXPECT_EQ(std::filesystem::status(dir / "data.txt").permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    EXPECT_EQ(vorlix_testing::read_file(dir / "data.txt"), "plain");

    std::filesystem::create_symlink(dir / "data.txt", dir / "link");
    auto again = ZipReader::open_memory(bytes);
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
    auto written = zip->write_entry_to(dir / "bomb.bin", 1000);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), vlk_platform::entry_too_large);
    EXPECT_LE(std::filesystem::file_size(dir / "bomb.bin"), 1000u);
    ASSERT_TRUE(*zip->next(e));
    EXPECT_TRUE(zip->write_entry_to(dir / "fits.bin", 5).ok());  // exactly the limit is allowed
    EXPECT_EQ(vorlix_testing::read_file(dir / "fits.bin"), "12345");
}

TEST(ZipReader, RefusesAnLzmaDictionaryPastWhatAnyEncoderWrites) {
    // The dictionary's size sits 5 bytes into an LZMA entry's data; the
    // decompressor would set all of it aside before reading a byte.
    struct Case {
        std::uint32_t dictionary;
        bool refused;
    };
    for (const auto& c : {Case{64u << 20, false}, Case{(64u << 20) + 1, true}, Case{0xFF800000u, true}}) {
        SCOPED_TRACE(c.dictionary);
        auto bytes = ZipBuilder().add("big.bin", std::string(3000, 'q'), vorlix_testing::ZipMethod::Lzma).bytes();
        const auto le16 = [&](std::size_t at) {
            return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        };
        const std::size_t data = 30 + le16(26) + le16(28);
        for (int i = 0; i < 4; ++i) bytes[data + 5 + i] = static_cast<char>(c.dictionary >> (8 * i) & 0xFF);
        auto zip = ZipReader::open_memory(bytes);
        ASSERT_TRUE(zip.ok()) << zip.error();
        ZipEntry e;
        auto more = zip->next(e);
        if (c.refused) {
            ASSERT_FALSE(more.ok());
            EXPECT_EQ(more.error(), fmt::format("\"big.bin\": its LZMA dictionary of {} bytes is larger than its 3000 bytes need",
                                                c.dictionary));
        } else {
            ASSERT_TRUE(more.ok()) << more.error();
            std::string data(4000, '\0');
            auto n = zip->read(data.data(), data.size());
            ASSERT_TRUE(n.ok()) << n.error();
            EXPECT_EQ(data.substr(0, *n), std::string(3000, 'q'));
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
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        work();
        ::_exit(0);  // no exit handlers: the sanitizers' would run under the tracer
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ADD_FAILURE() << "cannot trace a child process here";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    const std::string zone = "/etc/localtime";
    auto text_at = [&](unsigned long long address) {
        std::string out;
        while (out.size() <= zone.size()) {
            errno = 0;
            long word = ::ptrace(PTRACE_PEEKDATA, child, address + out.size(), nullptr);
            if (errno != 0) break;
            out.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
        return out.substr(0, out.find('\0'));
    };
    int lookups = 0;
    bool entering = true;
    while (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 && ::waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
        if (entering) {
            user_regs_struct regs{};
            ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            const auto call = static_cast<long>(regs.orig_rax);
            unsigned long long path = 0;
            if (call == SYS_stat || call == SYS_lstat) path = regs.rdi;
            if (call == SYS_newfstatat || call == SYS_statx) path = regs.rsi;
            if (path && text_at(path) == zone) ++lookups;
        }
        entering = !entering;
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return lookups;
}

}  // namespace

TEST(ZipReader, ReadingEntriesLooksUpTheTimeZoneOnlyOnce) {
    auto archive = [](int entries) {
        ZipBuilder zip;
        for (int i = 0; i < entries; ++i) zip.add("f" + std::to_string(i), "x");
        return zip.bytes();
    };
    const auto few = archive(2), many = archive(200);
    auto read = [](const std::string& bytes, bool held) {
        return [&bytes, held] {
            ::unsetenv("TZ");
            if (held) hold_time_zone();
            auto zip = ZipReader::open_memory(bytes);
            for (ZipEntry e; zip.ok();) {
                auto more = zip->next(e);
                if (!more.ok() || !*more) break;
            }
        };
    };
    // Without it, every entry's two headers cost a look-up each: the count can tell.
    EXPECT_GE(zone_lookups(read(many, false)), 200);
    const int with_few = zone_lookups(read(few, true));
    EXPECT_EQ(zone_lookups(read(many, true)), with_few);
    EXPECT_LE(with_few, 1);
}
#endif
