/*
 * Runs the launcher's HTTPS fetching, its verified downloads, the update check and the message
 * queue against a local test site. Most tests register replies on the site, make a request with
 * the fixture's network settings, then check the result, the site's record of requests and the
 * messages left in the channel. Failures come back as text whose beginning names the stage, such
 * as "request failed: " or "read failed: ", and many checks rest on that wording. Several tests
 * change settings of the whole process or of the calling thread and have to put them back for the
 * tests that follow.
 */
#include "net.hpp"

#include <vorlix_testing/https_site.hpp>
#include <vorlix_testing/scoped_env.hpp>
#include <vorlix_testing/temp_dir.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace launcher {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorlix_testing::HttpsSite;
using vorlix_testing::Reply;
using vorlix_testing::TempDir;
using vlk_platform::Result;
namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1024 * 1024;

// Makes bytes that look random but are the same for the same length and seed, so a test can
// compare a body and its digest without a stored file. Lost, repeated or swapped pieces would
// show, which a run of one letter would hide.
std::string pattern(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        // The unsigned arithmetic wraps at 32 bits by definition. The byte is taken from the top
        // of the state because the low bits of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Gives the digest in lower case with the high half of each byte first, so 0x3a becomes "3a". The
// case matters: a download whose expected digest is in upper case is refused.
std::string sha256_hex(std::string_view bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        static constexpr char hex[] = "0123456789abcdef";
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

// Keeps the progress messages in the order they were sent and drops the other kinds, so a caller
// may pass in everything it drained from a channel.
std::vector<msg::Progress> progress_of(std::vector<Msg> msgs) {
    std::vector<msg::Progress> out;
    for (auto& m : msgs) {
        if (auto* p = std::get_if<msg::Progress>(&m)) out.push_back(*p);
    }
    return out;
}

// A test site, the network settings that trust only its CA and give up on a
// silent peer after two seconds, and a folder for downloads.
class Net : public ::testing::Test {
protected:
    // The site has to be declared before the network settings, because members are built in that
    // order and the settings ask the site for its CA. GoogleTest builds a new fixture for each
    // test, so hit counts and recorded requests start afresh.
    HttpsSite site;
    Network net{site.ca_pem(), std::chrono::seconds(2)};
    TempDir dir;
    // Messages pile up here until a test drains them, so a test that looks at the progress of two
    // downloads must drain between them.
    Channel ch = Channel::make();

    // Limits the whole request by the short timeout, on top of the two-second limit on silence
    // that comes with the network settings.
    Client client() { return agent(short_request_timeout, net); }
    Result<std::string> text(std::string_view path) { return get_text(client(), site.url(path)); }
    // Sends its progress to the fixture's channel. The size may be absent, in which case the
    // digest alone decides about a complete body.
    Result<void> download(std::string_view path, const fs::path& dest, std::string_view sha256,
                          std::optional<std::uint64_t> size) {
        return download_expecting(site.url(path), dest, ch.tx, Expected{sha256, size}, net);
    }
};

// ---- Short requests ----

TEST_F(Net, BodiesArriveByteForByteWhateverTheFraming) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;
    };
    // Holds zero bytes, line ends and invalid UTF-8, so reading the body as a C string or as text
    // would change or refuse it.
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    const std::string large = pattern(300 * 1024);
    auto framed = [](std::string body, Reply::Framing f) {
        Reply r = Reply::bytes(std::move(body));
        r.framing = f;
        return r;
    };
    // With the framing that ends at the close, nothing but the end of the connection marks the end
    // of the body; the chunked one carries its own end mark.
    const std::vector<Case> cases = {
        {"every byte value", Reply::bytes(all_bytes), all_bytes},
        {"empty", Reply::bytes(""), ""},
        {"no length, ends at close", framed(large, Reply::Framing::close), large},
        {"chunked", framed(large, Reply::Framing::chunked), large},
        {"redirect status with a body and no location", [] {
             // A redirect status without a Location gives nowhere to go, so the response counts as
             // the final one and its body is returned.
             Reply r = Reply::bytes("moved nowhere");
             r.status = 300;
             return r;
         }(), "moved nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.serve("/f", c.reply);
        // The byte fetch is used because the case with every byte value is not valid UTF-8 and the
        // text fetch would refuse it.
        auto got = get_body(client(), site.url("/f"));
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, c.expected);
    }
}

TEST_F(Net, ALengthThatIsNotANumberMeansNoExpectedLength) {
    // Each value is served with a body of "1.2.3\n" that ends when the
    // connection closes; only a plain unsigned number announces a length.
    const std::string body = "1.2.3\n";
    struct Case {
        std::string header;
        std::optional<float> last_fraction;  // absent: no length was expected
    };
    // A sign, a fraction, a hex prefix, trailing letters or a value too large for 64 bits all make
    // the header count as absent. Blanks around the number are allowed.
    const std::vector<Case> cases = {
        {"abc", std::nullopt},
        {"-5", std::nullopt},
        {"3x", std::nullopt},
        {"+6", std::nullopt},
        {"6.0", std::nullopt},
        {"", std::nullopt},
        {"0x6", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"6", 1.0f},
        {" 6 ", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Content-Length: \"" + c.header + "\"");
        // Each case gets a site of its own, and so network settings built from that site's CA
        // rather than the fixture's.
        HttpsSite s;
        Reply r = Reply::bytes(body);
        r.framing = Reply::Framing::close;
        r.headers = {{"Content-Length", c.header}};
        s.serve("/downloads/latest.txt", r);
        const Network n{s.ca_pem(), std::chrono::seconds(5)};
        const Client cl = agent(short_request_timeout, n);

        // The same header goes through the text fetch, the tag fetch and the download, so all
        // three have to read it alike.
        auto got = get_text(cl, s.url("/downloads/latest.txt"));
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, body);
        auto tag = fetch_latest_tag(cl, s.url(""));
        ASSERT_TRUE(tag.ok()) << tag.error();
        EXPECT_EQ(*tag, "1.2.3");

        // A channel per case makes sure that the last progress message belongs to this download.
        Channel q = Channel::make();
        auto file = download_expecting(s.url("/downloads/latest.txt"), dir / "latest", q.tx,
                                       Expected{sha256_hex(body), body.size()}, n);
        ASSERT_TRUE(file.ok()) << file.error();
        EXPECT_EQ(vorlix_testing::read_file(dir / "latest"), body);
        const auto progress = progress_of(q.rx.drain());
        ASSERT_FALSE(progress.empty());
        // The download was told to expect 6 bytes in every case, yet a fraction appears just when
        // the header announced a length: 6 of 6 gives 1.0. The expected size does not stand in for
        // a missing header.
        EXPECT_EQ(progress.back().fraction, c.last_fraction);
    }
    // A number larger than what arrives is a body that broke off.
    Reply short_body = Reply::bytes(body);
    // The site announces 10 bytes, sends the 6 of the body and closes. The byte fetch reports the
    // 4 that are missing, the download the 6 of 10 that came.
    short_body.framing = Reply::Framing::close;
    short_body.headers = {{"Content-Length", "10"}};
    site.serve("/short", short_body);
    auto cut = get_body(client(), site.url("/short"));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "read failed: transfer closed with 4 bytes remaining to read");
    // The digest fits the six bytes and no size is expected, so the announced length is the one
    // thing that can fail this download.
    auto partial = download("/short", dir / "short", sha256_hex(body), std::nullopt);
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error(), "download incomplete: 6 of 10 bytes arrived");
}

// In UTF-8 the byte 0xe9 opens a sequence of three bytes, so a line end right after it makes the
// text invalid; 0xc3 0xa9 is a complete character.
TEST_F(Net, TextMustBeUtf8) {
    site.serve("/ok", Reply::bytes("caf\xc3\xa9\n"));
    site.serve("/bad", Reply::bytes("caf\xe9\n"));
    auto ok = text("/ok");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(*ok, "caf\xc3\xa9\n");
    auto bad = text("/bad");
    ASSERT_FALSE(bad.ok());
    EXPECT_THAT(bad.error(), StartsWith("read failed: "));
    // The bytes themselves are fine for a byte fetch.
    EXPECT_TRUE(get_body(client(), site.url("/bad")).ok());
}

// Registers /{name}0 -> /{name}1 -> ... -> /{name}{hops} with the final body.
void redirect_chain(HttpsSite& site, const std::string& name, int hops, int status) {
    // With two hops, /x0 leads to /x1 and that to /x2, which holds the body: a chain of n hops
    // takes n+1 requests.
    for (int i = 0; i < hops; ++i)
        site.serve("/" + name + std::to_string(i), Reply::redirect("/" + name + std::to_string(i + 1), status));
    site.serve("/" + name + std::to_string(hops), Reply::bytes("arrived"));
}

TEST_F(Net, RedirectsAreFollowedUpToTen) {
    struct Case {
        int hops;
        int status;
        bool ok;
    };
    // Ten redirects are the last count that works. With eleven, the client gives up at the last
    // redirect, so the final page must not have been asked for at all.
    for (const Case c : {Case{1, 301, true}, Case{3, 302, true}, Case{2, 303, true}, Case{2, 307, true},
                         Case{2, 308, true}, Case{10, 302, true}, Case{11, 302, false}}) {
        SCOPED_TRACE(testing::Message() << c.hops << " hops of " << c.status);
        // Hops and status both go into the name, so chains of equal length but different status
        // have paths of their own and hit counts don't mix.
        const std::string name = "r" + std::to_string(c.hops) + "-" + std::to_string(c.status) + "-";
        redirect_chain(site, name, c.hops, c.status);
        auto got = text("/" + name + "0");
        if (c.ok) {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(*got, "arrived");
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_THAT(got.error(), StartsWith("request failed: "));
            EXPECT_EQ(site.hits("/" + name + std::to_string(c.hops)), 0u);
        }
    }
}

// Covers a redirect to http, the same one behind a further https hop, and an http address given
// directly. The rule has to hold for each hop, not just for the address the caller passes.
TEST_F(Net, NothingTravelsInTheClear) {
    site.serve("/plain", Reply::bytes("in the clear"));
    site.serve("/to-http", Reply::redirect(site.http_url("/plain")));
    site.serve("/hop", Reply::redirect("/to-http"));
    const fs::path dest = dir / "file";
    for (const std::string& url : {site.url("/to-http"), site.url("/hop"), site.http_url("/plain")}) {
        SCOPED_TRACE(url);
        auto got = get_text(client(), url);
        ASSERT_FALSE(got.ok());
        EXPECT_THAT(got.error(), StartsWith("request failed: only https addresses are allowed, not \"http://"));
        auto dl = download_expecting(url, dest, ch.tx, Expected{sha256_hex("in the clear"), 12}, net);
        ASSERT_FALSE(dl.ok());
        EXPECT_THAT(dl.error(), StartsWith("download failed: "));
        EXPECT_FALSE(fs::exists(dest));
    }
    // An error alone would not prove that nothing was sent, since a request could go out first and
    // be refused afterwards. The site's own record settles it.
    for (const auto& r : site.requests()) EXPECT_TRUE(r.tls) << r.target << " was asked for over http";
}

// The status that counts is that of the last response: a redirect to a page that isn't there fails
// with the 404 of its target.
TEST_F(Net, ErrorStatusesFailTheRequest) {
    site.serve("/moved-to-missing", Reply::redirect("/missing"));
    for (int status : {400, 403, 404, 500, 503}) {
        SCOPED_TRACE(status);
        site.serve("/s", Reply::status_only(status));
        auto got = text("/s");
        ASSERT_FALSE(got.ok());
        EXPECT_THAT(got.error(), StartsWith("request failed: "));
        EXPECT_THAT(got.error(), HasSubstr(std::to_string(status)));
    }
    auto got = text("/moved-to-missing");
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error(), StartsWith("request failed: "));
    EXPECT_THAT(got.error(), HasSubstr("404"));
}

// The limit is inclusive: 10485760 bytes pass and 10485761 fail. The framings differ because an
// announced length could be refused from the header, while the other two show the excess as the
// body is read.
TEST_F(Net, BodiesReadWholeStopAtTenMebibytes) {
    struct Case {
        const char* name;
        std::uint64_t size;
        Reply::Framing framing;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"exactly 10 MiB", 10 * MiB, Reply::Framing::length, true},
        {"one byte more, announced", 10 * MiB + 1, Reply::Framing::length, false},
        {"one byte more, not announced", 10 * MiB + 1, Reply::Framing::close, false},
        {"one byte more, chunked", 10 * MiB + 1, Reply::Framing::chunked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Reply::bytes(std::string(c.size, 'x'));
        r.framing = c.framing;
        site.serve("/big", std::move(r));
        auto got = get_body(client(), site.url("/big"));
        if (c.ok) {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(got->size(), c.size);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_THAT(got.error(), StartsWith("read failed: "));
        }
    }
}

// The first body ends 40 bytes short of its announced 100. The other two fall silent and are ended
// by the fixture's two-second limit; without an announced length, that silence is the only sign of
// trouble.
TEST_F(Net, BodiesThatBreakOffOrStallFailTheRead) {
    Reply cut = Reply::bytes(std::string(60, 'a'));
    cut.announce = 100;
    Reply stalled = Reply::bytes(std::string(60, 'a'));
    stalled.announce = 100;
    stalled.stall = true;
    Reply stalled_unannounced = Reply::bytes(std::string(60, 'a'));
    stalled_unannounced.framing = Reply::Framing::close;
    stalled_unannounced.stall = true;
    site.serve("/cut", cut);
    site.serve("/stalled", stalled);
    site.serve("/stalled-unannounced", stalled_unannounced);
    for (const char* path : {"/cut", "/stalled", "/stalled-unannounced"}) {
        SCOPED_TRACE(path);
        auto got = text(path);
        ASSERT_FALSE(got.ok());
        EXPECT_THAT(got.error(), StartsWith("read failed: "));
    }
}

// The limit on silence is set to 60 seconds here, so an end within 10 can come only from the
// two-second limit on the whole request. It has to keep running after the headers have arrived.
TEST_F(Net, TheWholeRequestLimitCoversTheBody) {
    Reply stalled = Reply::bytes("partial");
    stalled.announce = 100;
    stalled.stall = true;
    site.serve("/stalled", stalled);
    const Network patient{site.ca_pem(), std::chrono::seconds(60)};
    const auto start = std::chrono::steady_clock::now();
    auto got = get_text(agent(std::chrono::seconds(2), patient), site.url("/stalled"));
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error(), StartsWith("read failed: "));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Net, EveryRequestCarriesTheUserAgentAndAsksForTheIdentityCoding) {
    // The headers must be present on each hop, not just on the first request, so the text comes
    // from the end of a chain of two redirects.
    redirect_chain(site, "ua", 2, 302);
    const std::string body = pattern(1000);
    site.serve("/file", Reply::bytes(body));
    ASSERT_TRUE(text("/ua0").ok());
    ASSERT_TRUE(download("/file", dir / "f", sha256_hex(body), body.size()).ok());
    const auto seen = site.requests();
    // Three requests for the chain, /ua0 to /ua2, and one for the download.
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("User-Agent"), "vorlix-launcher") << r.target;
        EXPECT_EQ(r.header("Accept-Encoding"), "identity") << r.target;
        // Every response is read to the end of its connection.
        EXPECT_EQ(r.header("Connection"), "close") << r.target;
    }
}

TEST_F(Net, ResponsesInAnyCodingButTheIdentityAreRefused) {
    // A site may compress a response to a request that names no coding; one
    // that compresses what was asked for as identity is refused all the same.
    auto coded = [](std::string body, std::string coding) {
        // Sets just the header and leaves the body as it is. The download's digest and size would
        // therefore still fit, and a refusal can come from the header alone.
        Reply r = Reply::bytes(std::move(body));
        r.headers.emplace_back("Content-Encoding", std::move(coding));
        return r;
    };
    const std::string tag = "1.2.3\n";
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> refused;  // the header value named in the message
    };
    // The coding is judged on the final response, so a coded redirect on the way does no harm.
    Reply hop = Reply::redirect("/plain");
    hop.headers.emplace_back("Content-Encoding", "gzip");
    site.serve("/plain", Reply::bytes(tag));
    const std::vector<Case> cases = {
        {"gzip", Reply::gzipped(tag), "gzip"},
        {"brotli, not decoded either", coded(tag, "br"), "br"},
        {"identity among others", coded(tag, "identity, gzip"), "identity, gzip"},
        {"identity", coded(tag, "identity"), std::nullopt},
        {"identity in capitals", coded(tag, "Identity"), std::nullopt},
        {"empty", coded(tag, ""), std::nullopt},
        {"only a redirect on the way is coded", hop, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.serve("/downloads/latest.txt", c.reply);
        auto latest = fetch_latest_tag(client(), site.url(""));
        auto bytes = get_body(client(), site.url("/downloads/latest.txt"));
        const fs::path dest = dir / "latest.txt";
        auto dl = download("/downloads/latest.txt", dest, sha256_hex(tag), tag.size());
        if (!c.refused) {
            ASSERT_TRUE(latest.ok()) << latest.error();
            EXPECT_EQ(*latest, "1.2.3");
            ASSERT_TRUE(bytes.ok()) << bytes.error();
            EXPECT_EQ(*bytes, tag);
            EXPECT_TRUE(dl.ok()) << dl.error();
            continue;
        }
        // The header's value is quoted as it came, and the reason is the same for all three calls;
        // they differ in the prefix in front of it.
        const std::string why = "the response came with Content-Encoding \"" + *c.refused +
                                "\", though only \"identity\" was asked for";
        ASSERT_FALSE(latest.ok());
        EXPECT_EQ(latest.error(), "request failed: " + why);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error(), "request failed: " + why);
        ASSERT_FALSE(dl.ok());
        EXPECT_EQ(dl.error(), "download failed: " + why);
        EXPECT_FALSE(fs::exists(dest));
    }
}

// ---- Trust ----

TEST_F(Net, BuiltInRootsRefuseTheTestSiteWhateverTheEnvironmentSays) {
    site.serve("/latest", Reply::bytes("1.0\n"));
    const fs::path ca = dir / "test-ca.pem";
    vorlix_testing::write_file(ca, site.ca_pem());
    vorlix_testing::write_file(dir / "certs" / "test-ca.pem", site.ca_pem());

    // The test roots do reach the site, so a refusal below is the roots' doing.
    ASSERT_TRUE(text("/latest").ok());

    // Passing no network settings selects the built-in roots. The checks are EXPECT and not
    // ASSERT, so the download is tried even when the first request went wrong.
    auto refused = [&] {
        auto got = get_text(agent(short_request_timeout), site.url("/latest"));
        EXPECT_FALSE(got.ok());
        if (!got.ok()) {
            EXPECT_THAT(got.error(), StartsWith("request failed: "));
            EXPECT_THAT(got.error(), HasSubstr("certificate"));
        }
        const fs::path dest = dir / "dl";
        auto dl = download_expecting(site.url("/latest"), dest, ch.tx, Expected{sha256_hex("1.0\n"), 4});
        EXPECT_FALSE(dl.ok());
        EXPECT_FALSE(fs::exists(dest));
    };
    refused();
    {
        // These variables are the usual ways to point OpenSSL and curl at other roots. If one of
        // them were honoured, the test CA would be accepted and the request would go through.
        vorlix_testing::ScopedEnv env;
        env.set("SSL_CERT_FILE", ca.string());
        env.set("CURL_CA_BUNDLE", ca.string());
        env.set("SSL_CERT_DIR", (dir / "certs").string());
        refused();
    }
    // The one hit is the request made with the test roots. The refused connections failed at the
    // certificate, before a request was sent.
    EXPECT_EQ(site.hits("/latest"), 1u);
}

// ---- Downloads ----

// Holds the calling thread, which makes the download, to one processor while
// it lives (when `one` is set): a download there writes and hashes in line.
// Windows builds always see every core, so there it holds nothing.
#ifdef _WIN32
class OneCore {
public:
    // Takes the same argument as the other variant, so the tests need no conditional code where
    // they use it.
    explicit OneCore(bool) {}
};
#else
class OneCore {
public:
    // Process id 0 means the calling thread. The previous set of processors is saved first, since
    // the destructor has to give back exactly that set.
    explicit OneCore(bool one) {
        if (!one) return;
        EXPECT_EQ(sched_getaffinity(0, sizeof old_, &old_), 0);
        cpu_set_t single;
        CPU_ZERO(&single);
        // Picks the first processor the thread may already use instead of number 0, which may not
        // be allowed, as in a container. If the set is 4 and 5, processor 4 is chosen.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &single);
                break;
            }
        }
        // Recorded only on success, so the destructor does not restore a set that was not changed.
        held_ = sched_setaffinity(0, sizeof single, &single) == 0;
        EXPECT_TRUE(held_);
    }
    ~OneCore() {
        if (held_) sched_setaffinity(0, sizeof old_, &old_);
    }
    // A copy would restore the saved set a second time, possibly while the original still needs
    // the narrow one.
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t old_{};
    bool held_ = false;
};
#endif

TEST_F(Net, DownloadsKeepOnlyExactlyTheExpectedFile) {
    // 200 KiB plus 17 is 204817 bytes, the number in the size message below. The odd 17 keeps the
    // body from dividing evenly into reads.
    const std::string body = pattern(200 * 1024 + 17);
    const std::string right = sha256_hex(body);
    const std::string wrong = sha256_hex("something else");
    site.serve("/bundle.zip", Reply::bytes(body));
    struct Case {
        const char* name;
        std::string sha256;
        std::optional<std::uint64_t> size;
        std::string error;  // empty: success
    };
    // The cases fix the order of the checks: too many bytes are refused as they arrive, then a
    // complete body is checked by digest, and last by size. The wrong size in two cases is one
    // byte more than the body, so the early limit does not trigger there.
    const std::vector<Case> cases = {
        {"right digest and size", right, body.size(), ""},
        {"right digest, no size expected", right, std::nullopt, ""},
        {"wrong digest, right size", wrong, body.size(),
         "the download does not match its SHA-256 (expected " + wrong + ", got " + right + ")"},
        {"wrong digest and size: the digest speaks first", wrong, body.size() + 1,
         "the download does not match its SHA-256 (expected " + wrong + ", got " + right + ")"},
        {"more than the expected size: refused as it arrives", right, 5, "download too large: more than 5 bytes"},
        {"digest in upper case", [&] {
             std::string up = right;
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values other than EOF.
             for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return up;
         }(), body.size(), "the download does not match its SHA-256 (expected "},
        {"right digest, wrong size", right, body.size() + 1,
         "the download is 204817 bytes, the manifest says 204818"},
    };
    for (bool one_core : {false, true}) {
        // Lives for one pass of the outer loop, so the thread has its processors back once that
        // pass is over.
        OneCore held(one_core);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (one_core ? ", on one core" : ""));
            const fs::path dest = dir / "bundle.zip";
            // An older file is put in place first: a success has to replace it completely, and a
            // failure must not leave it behind to be taken for the new download.
            vorlix_testing::write_file(dest, "stale");
            auto got = download("/bundle.zip", dest, c.sha256, c.size);
            if (c.error.empty()) {
                ASSERT_TRUE(got.ok()) << got.error();
                EXPECT_EQ(vorlix_testing::read_file(dest), body);
            } else {
                ASSERT_FALSE(got.ok());
                // Compares the beginning, because the upper-case case lists just the first part of
                // its message.
                EXPECT_THAT(got.error(), StartsWith(c.error));
                EXPECT_FALSE(fs::exists(dest));
            }
        }
    }
}

TEST_F(Net, FailedDownloadsLeaveNoFile) {
    Reply cut = Reply::bytes(std::string(60, 'a'));
    cut.announce = 100;
    // The copies keep the announced 100 bytes over a body of 60 and change only the way the
    // connection behaves after that.
    Reply dropped = cut;
    dropped.abrupt = true;
    Reply stalled = cut;
    stalled.stall = true;
    Reply chunked_cut = Reply::bytes(std::string(60, 'a'));
    chunked_cut.framing = Reply::Framing::chunked;
    chunked_cut.unfinished = true;
    site.serve("/cut", cut);
    site.serve("/dropped", dropped);
    site.serve("/stalled", stalled);
    site.serve("/chunked-cut", chunked_cut);
    site.serve("/gone", Reply::status_only(404));
    site.serve("/broken", Reply::status_only(500));
    struct Case {
        const char* path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"/cut", "download incomplete: 60 of 100 bytes arrived"},
        {"/dropped", "download incomplete: 60 of 100 bytes arrived"},
        {"/stalled", "read failed: "},
        {"/chunked-cut", "read failed: "},
        {"/gone", "download failed: "},
        {"/broken", "download failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path dest = dir / "bundle.zip";
        vorlix_testing::write_file(dest, "left by an earlier run");
        // Digest and size describe the full 100 bytes, so the download has to fail for what
        // arrived and not for a mistaken expectation.
        auto got = download(c.path, dest, sha256_hex(std::string(100, 'a')), 100);
        ASSERT_FALSE(got.ok());
        EXPECT_THAT(got.error(), StartsWith(c.error));
        // An expected text that ends in a space is a prefix whose rest may vary; the others have
        // to match in full.
        if (c.error.back() != ' ') {
            EXPECT_EQ(got.error(), c.error);
        }
        EXPECT_FALSE(fs::exists(dest));
    }
}

// A missing parent folder is not created on the way; the failure to create the file is reported
// instead.
TEST_F(Net, ADestinationThatCannotBeCreatedIsReported) {
    site.serve("/f", Reply::bytes("abc"));
    auto got = download("/f", dir / "no such folder" / "f", sha256_hex("abc"), 3);
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error(), StartsWith("create temp failed: "));
}

TEST_F(Net, AWriteThatFailsEndsTheDownload) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on a process's file size to make a write fail";
#else
    const std::string body = pattern(2 * MiB);
    site.serve("/f", Reply::bytes(body));
    const fs::path dest = dir / "f";
    // The file system refuses to let the file grow past 100 KiB.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write itself fails with EFBIG and the download can report it.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 100 * 1024;
    for (bool one_core : {false, true}) {
        OneCore held(one_core);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        auto got = download("/f", dest, sha256_hex(body), body.size());
        // The limit goes back before any check, because a failing ASSERT leaves the test at once
        // and would leave it in force for the rest of the process.
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "write failed: " + std::error_code(EFBIG, std::generic_category()).message())
            << (one_core ? "on one core" : "");
        EXPECT_FALSE(fs::exists(dest));
    }
    std::signal(SIGXFSZ, old_handler);
#endif
}

TEST_F(Net, BodiesLargerThanExpectedStopAtTheExpectedSize) {
    // The file system refuses to let the file grow past the expected size: a
    // download that wrote one byte more would fail with another message.
    constexpr std::uint64_t expected = 100 * 1024;
    const std::string body = pattern(3 * MiB);
    Reply unannounced = Reply::bytes(body);
    unannounced.framing = Reply::Framing::close;
    Reply chunked = Reply::bytes(body);
    chunked.framing = Reply::Framing::chunked;
    // This body has no end of its own, so the download finishes only if it stops by itself on
    // passing the expected size.
    Reply endless = Reply::bytes("");
    endless.framing = Reply::Framing::close;
    endless.endless = true;
    site.serve("/announced", Reply::bytes(body));
    site.serve("/unannounced", unannounced);
    site.serve("/chunked", chunked);
    site.serve("/endless", endless);
#ifndef _WIN32
    // Windows has no such limit: there only the message and the missing file show it.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // The limit equals the expected size: all 102400 bytes may be written, while one more would
    // fail with a "write failed: " message instead of the one checked below.
    small.rlim_cur = expected;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
#endif
    for (const char* path : {"/announced", "/unannounced", "/chunked", "/endless"}) {
        SCOPED_TRACE(path);
        const fs::path dest = dir / "bundle.zip";
        // The digest belongs to the first 102400 bytes. A download that quietly cut the body there
        // would match both digest and size, so the excess itself has to cause the error.
        auto got = download(path, dest, sha256_hex(body.substr(0, expected)), expected);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "download too large: more than 102400 bytes");
        EXPECT_FALSE(fs::exists(dest));
    }
#ifndef _WIN32
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
#endif
}

TEST_F(Net, ATricklingSiteFailsAsStalled) {
    // A byte every 50 ms never leaves the line silent for the stall limit, but
    // moves far fewer than 16 KiB in the (shortened) window.
    Reply trickle = Reply::bytes(std::string(400, 't'));
    trickle.trickle = std::chrono::milliseconds(50);
    site.serve("/trickle", trickle);
    // The second value, the limit on silence, is far too long to matter here; the third is the
    // window in which 16384 bytes must arrive. At about 20 bytes a second the site falls short in
    // the first window, and the whole body would take some 20 seconds.
    Network slow{site.ca_pem(), std::chrono::seconds(60), std::chrono::seconds(1)};
    const fs::path dest = dir / "bundle.zip";
    auto got = download_expecting(site.url("/trickle"), dest, ch.tx, Expected{sha256_hex(trickle.body), 400}, slow);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "read failed: fewer than 16384 bytes arrived in 1 seconds");
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Net, ProgressFollowsEveryReadOfAtMost64KiB) {
    const std::string body = pattern(3 * MiB + 12345);
    site.serve("/announced", Reply::bytes(body));
    Reply unannounced = Reply::bytes(body);
    unannounced.framing = Reply::Framing::close;
    site.serve("/unannounced", unannounced);

    ASSERT_TRUE(download("/announced", dir / "a", sha256_hex(body), body.size()).ok());
    const auto announced = progress_of(ch.rx.drain());
    // The body has 3158073 bytes, 48 full reads of 64 KiB and a rest, so at least 49 messages must
    // come. Short reads may add more, so the count has no upper bound.
    ASSERT_GE(announced.size(), (body.size() + read_chunk_bytes - 1) / read_chunk_bytes);
    std::uint64_t before = 0;
    for (const auto& p : announced) {
        ASSERT_TRUE(p.fraction.has_value());
        // Each fraction gives back the bytes counted so far; a read adds 1 to 64 KiB.
        const auto count = static_cast<std::uint64_t>(std::llround(double(*p.fraction) * double(body.size())));
        // Rounding gives back the exact count because the body is small for a float: near 1 the
        // fraction is off by at most 2^-25, about 0.09 of a byte here.
        EXPECT_GT(count, before);
        EXPECT_LE(count - before, read_chunk_bytes);
        before = count;
    }
    EXPECT_EQ(announced.back().fraction, 1.0f);

    // The caller still passes the expected size, but without an announced length the messages
    // carry no fraction.
    ASSERT_TRUE(download("/unannounced", dir / "u", sha256_hex(body), body.size()).ok());
    const auto unknown = progress_of(ch.rx.drain());
    ASSERT_GE(unknown.size(), (body.size() + read_chunk_bytes - 1) / read_chunk_bytes);
    for (const auto& p : unknown) EXPECT_FALSE(p.fraction.has_value());
    EXPECT_EQ(vorlix_testing::read_file(dir / "u"), body);
}

// ---- The update check ----

TEST_F(Net, TheUpdateCheckSendsTheTagAndTheNotes) {
    struct Case {
        const char* name;
        std::optional<std::string> latest;  // absent: 404
        std::optional<std::string> notes;   // absent: 404
        std::string checked;                // the tag, or the error's beginning
        bool check_ok;
        std::optional<msg::Notes> sent_notes;
    };
    // The first line becomes the date. The blank line after it and the final line end are dropped,
    // which leaves "Fixed things." as the body.
    const std::string notes = "2024-05-01 18:00\r\n\r\nFixed things.\n";
    const std::vector<Case> cases = {
        {"tag with blanks and more lines", " 1.2.3 \r\nnot this\n", notes, "1.2.3", true,
         msg::Notes{"Fixed things.", "2024-05-01 18:00"}},
        {"notes without a date", "v2\n", "Fixed things.", "v2", true, msg::Notes{"Fixed things.", std::nullopt}},
        {"empty file", "", notes, "the site published an empty version", false, std::nullopt},
        {"blank first line", "   \n1.2.3\n", notes, "the site published an empty version", false, std::nullopt},
        {"invalid tag", "a..b\n", notes, "the site published an invalid version (\"a..b\")", false, std::nullopt},
        {"no latest", std::nullopt, notes, "request failed: ", false, std::nullopt},
        {"no notes", "1.0", std::nullopt, "1.0", true, std::nullopt},
        {"notes with an empty body", "1.0", "2024-05-01\n\n  \n", "1.0", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsSite s;
        if (c.latest) s.serve("/downloads/latest.txt", Reply::bytes(*c.latest));
        if (c.notes) s.serve("/downloads/notes.txt", Reply::bytes(*c.notes));
        Channel q = Channel::make();
        // The base address ends in a slash here, while other tests pass one without; both have to
        // lead to the same two files.
        check_worker(s.url("/"), q.tx, Network{s.ca_pem(), std::chrono::seconds(60)});
        auto msgs = q.rx.drain();
        ASSERT_GE(msgs.size(), 1u);
        // The result of the check comes first, and notes can only follow it.
        auto* checked = std::get_if<msg::Checked>(&msgs[0]);
        ASSERT_NE(checked, nullptr);
        ASSERT_EQ(checked->latest.ok(), c.check_ok);
        if (c.check_ok) {
            EXPECT_EQ(*checked->latest, c.checked);
        } else {
            EXPECT_THAT(checked->latest.error(), StartsWith(c.checked));
            // When the tag file was served, the whole message is known. For a 404 the case lists
            // just the beginning.
            if (c.latest) {
                EXPECT_EQ(checked->latest.error(), c.checked);
            }
            // After a failed check the notes are not even asked for.
            EXPECT_EQ(s.hits("/downloads/notes.txt"), 0u);
        }
        if (c.sent_notes) {
            ASSERT_EQ(msgs.size(), 2u);
            auto* n = std::get_if<msg::Notes>(&msgs[1]);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->body, c.sent_notes->body);
            EXPECT_EQ(n->date, c.sent_notes->date);
        } else {
            // Missing or empty notes are passed over in silence: the check still succeeds and no
            // further message is sent.
            EXPECT_EQ(msgs.size(), 1u);
        }
    }
}

TEST(CheckWorker, SendsItsOneCheckedWhateverHappens) {
    using Step = std::function<Result<std::string>()>;
    const Step throws_runtime = []() -> Result<std::string> { throw std::runtime_error("out of sockets"); };
    // An int is not a std::exception, so there is no text to pass on and the worker has to fall
    // back on a message of its own.
    const Step throws_other = []() -> Result<std::string> { throw 42; };
    const Step tag = [] { return Result<std::string>(std::string("1.2.3")); };
    const Step failed = [] { return Result<std::string>(vlk_platform::err("request failed: no route")); };
    struct Case {
        const char* name;
        Step latest, notes;
        std::string checked;  // the tag, or the error
        bool ok;
    };
    // In the third case the tag has already been sent when the notes step throws. The exception
    // must neither escape nor produce a second message.
    const std::vector<Case> cases = {
        {"the tag request throws", throws_runtime, tag, "out of sockets", false},
        {"it throws something else", throws_other, tag, "unexpected failure", false},
        {"the notes request throws after the check", tag, throws_runtime, "1.2.3", true},
        {"a failed check", failed, throws_runtime, "request failed: no route", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Channel q = Channel::make();
        check_worker_with({c.latest, c.notes}, q.tx);
        auto msgs = q.rx.drain();
        // Exactly one message per case: none would leave the receiver waiting for an answer, and
        // two would contradict each other.
        ASSERT_EQ(msgs.size(), 1u);
        auto* checked = std::get_if<msg::Checked>(&msgs[0]);
        ASSERT_NE(checked, nullptr);
        ASSERT_EQ(checked->latest.ok(), c.ok);
        EXPECT_EQ(c.ok ? *checked->latest : checked->latest.error(), c.checked);
    }
}

// ---- The queue ----

TEST(MsgQueue, KeepsEachSendersOrderAcrossThreads) {
    Channel ch = Channel::make();
    constexpr int senders = 4, each = 2000;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        // Each thread gets its own copy of the sender and tags its messages with its number and a
        // counter, as in "2:17".
        threads.emplace_back([tx = ch.tx, s] {
            for (int i = 0; i < each; ++i) tx.send(msg::Status{std::to_string(s) + ":" + std::to_string(i)});
        });
    }
    // Holds, for each sender, the number that must come next. Messages of different senders may
    // mix freely; within one sender a gap, a repeat or a swap fails the comparison.
    std::vector<int> next(senders, 0);
    int received = 0;
    // The deadline turns a lost message into a wrong count at the end instead of a loop that runs
    // forever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received < senders * each && std::chrono::steady_clock::now() < until) {
        auto m = ch.rx.try_recv();
        if (!m) {
            std::this_thread::yield();
            continue;
        }
        const auto& text = std::get<msg::Status>(*m).text;
        const int s = std::stoi(text.substr(0, text.find(':')));
        EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[s]++);
        ++received;
    }
    // The threads must be joined before they are destroyed, since destroying a joinable
    // std::thread ends the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(received, senders * each);
    EXPECT_TRUE(ch.rx.drain().empty());
}

TEST(MsgQueue, SendsFailOnceTheReceiverIsGone) {
    // Returns a copy of the sender, after which the local channel and its receiver are destroyed.
    // What remains is a sender with nobody to receive.
    Sender tx = [] {
        Channel ch = Channel::make();
        EXPECT_TRUE(ch.tx.send(msg::Progress{0.5f}));
        // Shows that the first message did arrive while the receiver existed, so the refusal below
        // is due to its absence.
        auto waiting = ch.rx.drain();
        EXPECT_EQ(waiting.size(), 1u);
        return ch.tx;
    }();
    // Sending to a missing receiver is reported by the return value; it neither throws nor blocks.
    EXPECT_FALSE(tx.send(msg::Installed{std::string("1.0")}));
}

}  // namespace
}  // namespace launcher
