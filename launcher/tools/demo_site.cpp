// The demo release site of scripts/run: HTTPS on 127.0.0.1 with the demo CA's
// server certificate, serving one small release laid out as a real release site
// does (latest.txt, notes.txt, the bundle, its manifest and signature), signed
// with the build's development release key. Never installed.
//
//   launcher_demo_site <server.pem> <server-key.pem> <release-private.pem>
//
// Prints the site address on its first line of output, then serves until it is
// stopped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "release_manifest/build.hpp"
#include "release_manifest/format.hpp"
#include "release_manifest/sign.hpp"
#include "vorlix_testing/zip_builder.hpp"

namespace {

// Goes into latest.txt, the bundle's file name and its manifest, so the three agree on one
// release.
constexpr const char* demo_tag = "0.9.0-demo";

// The demo game: a shell script that notes that it was started, beside itself.
constexpr const char* demo_game = R"(#!/bin/sh
# The Vorlix demo "game": records that the launcher started it, and ends.
dir=$(dirname "$0")
date -u +"started %Y-%m-%dT%H:%M:%SZ" >> "$dir/demo-game-started.txt"
echo "Vorlix demo game started in $dir"
)";

// Returns an empty string when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
std::string read_all(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Being noreturn, it lets callers use a result straight after checking it. Exits with 1, while
// wrong usage exits with 2.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    std::exit(1);
}

// Bytes that do not compress, standing in for the game's media.
std::string noise(std::size_t size) {
    std::string out(size, '\0');
    // A xorshift generator needs a non-zero start, since zero would stay zero for ever. The fixed
    // seed gives the same bytes on every run.
    std::uint32_t x = 0x2545F491u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

// Builds the whole site in memory. The keys are complete request paths, which answer() matches
// exactly, so a new file needs its leading "/downloads/" here.
std::map<std::string, std::string> publish(const std::string& private_pem) {
    auto key = release_manifest::signing_key_from_pem(private_pem);
    if (!key) fail("the development release key does not load: " + key.error());
    vorlix_testing::ZipBuilder zip;
    vorlix_testing::ZipItem game{"vorlix.exe", demo_game};
    // Octal: a regular file with permissions rwxr-xr-x. The game is a shell script, so it needs
    // the execute bit to be started directly.
    game.unix_mode = 0100755;
    zip.add(game);
    zip.add("assets/maps/harbour.map", std::string(64 * 1024, 'm'));
    zip.add("assets/music/theme.ogg", noise(640 * 1024));
    zip.add("data/items.txt", "sword\nshield\nlantern\n");
    zip.add("README.txt", "Vorlix demo release: a small stand-in for the game, for trying the launcher.\n");
    const std::string bundle = zip.bytes();
    const std::string bundle_name = std::string("vorlix-") + demo_tag + "-windows-x64.zip";
    auto manifest = release_manifest::build_manifest(demo_tag, "windows", bundle_name, bundle, std::nullopt);
    if (!manifest) fail("cannot build the demo manifest: " + manifest.error());
    const std::string text = release_manifest::Manifest::render(*manifest);
    std::map<std::string, std::string> files;
    files["/downloads/latest.txt"] = std::string(demo_tag) + "\n";
    files["/downloads/notes.txt"] =
        "2026-12-01 18:00\n"
        "Vorlix 0.9 demo\n\n"
        "- A harbour map to explore.\n"
        "- New music for the title screen.\n"
        "- Correções: ação e coração agora aparecem certos.\n";
    files["/downloads/" + bundle_name] = bundle;
    files["/downloads/" + bundle_name + ".manifest"] = text;
    // Signs the same string that is served as the manifest. Any change to the text after this
    // point, even to a line ending, would break the signature.
    files["/downloads/" + bundle_name + ".manifest.sig"] = release_manifest::sign(text, *key);
    return files;
}

// Serves one request on one connection, on a thread of its own. It owns fd and closes it on every
// path, a failed handshake included; ctx and files are shared with the other threads.
void answer(SSL_CTX* ctx, int fd, const std::map<std::string, std::string>& files) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx), SSL_free);
    // SSL_set_fd does not hand over ownership of the socket, so SSL_free leaves it open and the
    // close at the end is needed.
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) == 1) {
        std::string request;
        char buf[4096];
        // Headers may arrive in several reads, so this collects until the blank line. The size
        // limit stops a client that never sends one.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int n = SSL_read(ssl.get(), buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string target;
        // For "GET /downloads/latest.txt HTTP/1.1" the second space is at index 25, so 21
        // characters are taken. Other methods leave the target empty, which ends as a 404.
        if (request.rfind("GET ", 0) == 0) target = request.substr(4, request.find(' ', 4) - 4);
        const auto it = files.find(target);
        const std::string body = it == files.end() ? std::string("not found\n") : it->second;
        const std::string head = std::string(it == files.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        // Paced like a distant server, so that the window's checking and
        // downloading phases can be seen (and photographed) at all.
        const bool bundle = target.ends_with(".zip");
        if (target == "/downloads/latest.txt") std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const std::string reply = head + body;
        std::size_t sent = 0;
        while (sent < reply.size()) {
            // The bundle goes out in pieces of 16 KiB with a 60 ms pause after each: the 640 KiB
            // of music alone, stored at full size, takes 40 pieces or about 2.4 seconds.
            const std::size_t chunk = std::min<std::size_t>(reply.size() - sent, bundle ? 16 * 1024 : 1 << 16);
            const int n = SSL_write(ssl.get(), reply.data() + sent, static_cast<int>(chunk));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
            if (bundle) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        SSL_shutdown(ssl.get());
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <server.pem> <server-key.pem> <release-private.pem>\n", argv[0]);
        return 2;
    }
    // A client that hangs up in the middle of a download would otherwise kill the whole process;
    // now the write fails and only that answer ends.
    std::signal(SIGPIPE, SIG_IGN);
    const auto files = publish(read_all(argv[3]));

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, argv[1]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[2], SSL_FILETYPE_PEM) != 1) {
        fail(std::string("cannot load the demo site's certificate: ") + ERR_reason_error_string(ERR_get_error()));
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below then reads the chosen one back
    // into addr for printing.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        fail("cannot listen on 127.0.0.1");
    }
    std::printf("https://127.0.0.1:%d\n", ntohs(addr.sin_port));
    // Output to a pipe is buffered, and the loop below never ends, so without the flush a script
    // waiting for the address would not see it.
    std::fflush(stdout);
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        // std::cref avoids copying the whole site for each connection. The detached threads may
        // keep the reference because main never leaves this loop, so files outlives them.
        std::thread(answer, ctx, fd, std::cref(files)).detach();
    }
}
