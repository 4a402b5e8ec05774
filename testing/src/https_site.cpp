/*
 * Runs a small HTTP/1.1 server inside the test process, on one TLS and one plain listener that
 * share the same routes and request log. The constructor makes the certificates, binds both
 * sockets and only then starts the acceptor thread, which gives each connection a worker thread. A
 * worker reads a request head, logs it, looks up the reply by its target, sends it, then takes the
 * next request or closes. One mutex guards the routes and the log; an atomic stop flag, looked at
 * between short waits and writes, ends the threads. The destructor sets that flag and joins the
 * threads before it closes the listeners.
 */
#include "vorlix_testing/https_site.hpp"
#include "vorlix_testing/zip_builder.hpp"

// Before OpenSSL: the Windows headers define names that OpenSSL's headers then take back.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vorlix_testing {

Reply Reply::bytes(std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
}

// The body is never empty, so a client that wrongly keeps an error page has something to show: 404
// gives "status 404\n".
Reply Reply::status_only(int status) {
    Reply r;
    r.status = status;
    r.body = "status " + std::to_string(status) + "\n";
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// Only the path is kept. The file is sized and opened anew for each request, so it must still
// exist when the client asks.
Reply Reply::from_file(std::filesystem::path file) {
    Reply r;
    r.file = std::move(file);
    return r;
}

// The body is replaced by its compressed form, so Content-Length counts the compressed bytes.
Reply Reply::gzipped(std::string_view body) {
    Reply r = bytes(gzip(body));
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
}

namespace {

// Folds ASCII letters only and does not depend on the locale, which suits header names and the
// "close" token.
bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::string SeenRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequal(k, name)) return v;
    }
    return {};
}

namespace {

// Used for set-up steps that the site cannot run without. It prints OpenSSL's queued errors and
// aborts, so callers need no error path and may leak what they hold.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "https_site: %s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const noexcept { X509_free(p); }
};
struct CtxFree {
    void operator()(SSL_CTX* p) const noexcept { SSL_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Pkey make_key() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) fail("cannot make a key");
    return key;
}

// X509_add_ext stores a copy, so the extension made here is freed afterwards; -1 appends it after
// those already present.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1) fail("cannot add a certificate extension");
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, signed by the issuer (itself when
// `issuer` is null), valid from an hour ago for a day.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    Cert cert(X509_new());
    if (!cert) fail("cannot make a certificate");
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // The shift clears the top bit, so the random serial stays below 2^63 and fits eight bytes as
    // a positive DER integer.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    // The public key must be in place before the extensions, because the "hash" identifier below
    // is computed from it.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vorlix tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    // Comes after the name entries: a self-signed certificate copies its own finished subject here
    // as the issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells the extension code whose key identifier to refer to. For the server
    // certificate that is the CA, which got its own identifier when it was made.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    add_ext(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    if (ca) {
        add_ext(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
        add_ext(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
        add_ext(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers all fields and extensions; a later change
    // would invalidate it.
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0) fail("cannot sign a certificate");
    return cert;
}

std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || PEM_write_bio_X509(bio, cert) != 1) fail("cannot write a certificate");
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
    const long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return pem;
}

// The few socket calls that differ between Winsock and POSIX. Sockets are never
// inherited by the programs that tests start.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket no_socket = INVALID_SOCKET;
constexpr int send_flags = 0;
void close_socket(Socket s) { ::closesocket(s); }
int poll_sockets(pollfd* fds, unsigned long n, int timeout_ms) { return ::WSAPoll(fds, n, timeout_ms); }
Socket new_socket() {
    // A function-local static runs once even when threads race, so Winsock is started a single
    // time and before the first socket exists.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) fail("cannot start Winsock");
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
Socket accept_socket(Socket listener) {
    const Socket s = ::accept(listener, nullptr, nullptr);
    // Plain accept has no flag for this, so inheritance is switched off on the new handle
    // afterwards.
    if (s != no_socket) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}
void set_timeouts(Socket s, int seconds) {
    // Winsock takes these timeouts as a count of milliseconds, so 10 seconds becomes 10000; POSIX
    // takes a timeval.
    const DWORD ms = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
bool interrupted() { return false; }
#else
using Socket = int;
constexpr Socket no_socket = -1;
// Sending to a client that has gone then returns an error and raises no SIGPIPE. OpenSSL's own
// writes do not pass this flag, which is why the constructor ignores the signal as well.
constexpr int send_flags = MSG_NOSIGNAL;
void close_socket(Socket s) { ::close(s); }
int poll_sockets(pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }
Socket new_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
Socket accept_socket(Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
void set_timeouts(Socket s, int seconds) {
    const timeval limit{seconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}
// Must be asked directly after the failed call, before anything else can change errno.
bool interrupted() { return errno == EINTR; }
#endif

Socket listen_local(int& port) {
    const Socket fd = new_socket();
    if (fd == no_socket) fail("cannot make a socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads the choice back into
    // `addr`, so sites in parallel tests do not collide.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // Windows would let another socket take the same port; exclusive use refuses that.
#ifdef _WIN32
    const BOOL exclusive = TRUE;
    ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#endif
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        fail("cannot listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    return fd;
}

// An unlisted status still gets a valid status line: 418 is sent as "HTTP/1.1 418 Status".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

constexpr int max_connections = 64;
// The longest single wait in poll, and so about how late a waiting thread notices that the site
// stops.
constexpr auto poll_step = std::chrono::milliseconds(50);
constexpr auto idle_limit = std::chrono::seconds(10);

}  // namespace

// Everything but `routes`, `seen`, `stop` and the workers is set before the acceptor starts and
// stays unchanged while threads run, so it is read without the lock.
struct HttpsSite::State {
    std::string ca_pem;
    std::unique_ptr<SSL_CTX, CtxFree> ctx;
    Socket tls_fd = no_socket;
    Socket http_fd = no_socket;
    int tls_port = 0;
    int http_port = 0;
    std::atomic<bool> stop{false};

    mutable std::mutex mutex;
    // Replies are shared and constant: a worker keeps the one it found alive while sending it,
    // even if serve() replaces the route meanwhile.
    std::map<std::string, std::shared_ptr<const Reply>, std::less<>> routes;
    std::vector<SeenRequest> seen;

    struct Worker {
        std::thread thread;
        // Set by the worker as its last act, so the acceptor can join it without waiting for a
        // connection to finish.
        std::atomic<bool> done{false};
    };
    std::list<Worker> workers;  // touched only by the acceptor and the destructor
    std::thread acceptor;

    void accept_loop();
    void serve_connection(Socket fd, bool tls);
};

namespace {

// One accepted connection, TLS or plain, with reads and writes that give up when
// the site stops.
class Conn {
public:
    // Takes over both the socket and the SSL object, which the destructor releases. `stop` is held
    // by reference and must outlive the connection; the state does, as its destructor joins the
    // threads first.
    Conn(Socket fd, SSL* ssl, const std::atomic<bool>& stop) : fd_(fd), ssl_(ssl), stop_(stop) {}
    // Ends the connection without TLS's closing message.
    void drop() { clean_ = false; }

    ~Conn() {
        if (ssl_) {
            // Sends the closing message without waiting for the peer's. It is skipped after drop()
            // or a failed write, as OpenSSL forbids a shutdown after a fatal error.
            if (clean_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        close_socket(fd_);
    }

    // Waits until the peer sent something or went away; false when the site stops
    // or the wait passes `limit`.
    bool wait_readable(std::chrono::milliseconds limit) {
        // OpenSSL may already hold decrypted bytes from an earlier record. The socket would look
        // idle to poll, so without this test a request that had arrived could wait until the
        // limit.
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            const int r = poll_sockets(&p, 1, static_cast<int>(poll_step.count()));
            // Also true for a hang-up or a socket error; the read that follows then reports it.
            if (r > 0) return true;
            if (r < 0 && !interrupted()) return false;
            // Checked after each poll, so a wait can pass its limit by about one step: 5 seconds
            // may become 5.05.
            if (std::chrono::steady_clock::now() > until) return false;
        }
        return false;
    }

    bool handshake() {
        if (!ssl_) return true;
        // SSL_accept blocks, so a client that connects and says nothing is given up here, where
        // the stop flag is watched.
        if (!wait_readable(std::chrono::seconds(5))) return false;
        return SSL_accept(ssl_) == 1;
    }

    // Bytes read, 0 at the end of the stream, -1 on failure.
    long read(char* buf, std::size_t len) {
        if (ssl_) {
            size_t got = 0;
            if (SSL_read_ex(ssl_, buf, len, &got) == 1) return static_cast<long>(got);
            // Only the peer's TLS closing message counts as a proper end and gives 0; a connection
            // cut without it gives -1.
            return SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
        // Winsock takes the length as an int, so one call is capped at 1 GiB.
        const auto got = ::recv(fd_, buf, static_cast<int>(std::min<std::size_t>(len, 1 << 30)), 0);
        return got < 0 ? -1 : static_cast<long>(got);
    }

    // Loops because a plain send may take only part of the data. The stop flag is looked at before
    // each call, and a client that no longer reads is bounded by the socket's send timeout.
    bool write(std::string_view data) {
        while (!data.empty()) {
            if (stop_.load()) return false;
            if (ssl_) {
                size_t put = 0;
                if (SSL_write_ex(ssl_, data.data(), data.size(), &put) != 1) return fail_write();
                data.remove_prefix(put);
            } else {
                const auto put = ::send(fd_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)),
                                        send_flags);
                if (put <= 0) return fail_write();
                data.remove_prefix(static_cast<std::size_t>(put));
            }
        }
        return true;
    }

private:
    bool fail_write() {
        clean_ = false;
        return false;
    }
    Socket fd_;
    SSL* ssl_;
    const std::atomic<bool>& stop_;
    bool clean_ = true;
};

struct Head {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
};

std::string_view trim_ows(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return v;
}

// Expects the head with its last header's line end but without the blank line. For "GET /a
// HTTP/1.1\r\nHost: x\r\n" the spaces at 3 and 6 give "GET" and "/a", and the loop stops once the
// line end at 24 leaves nothing after it.
std::optional<Head> parse_head(std::string_view text) {
    Head head;
    std::size_t pos = text.find("\r\n");
    const std::string_view first = text.substr(0, pos);
    const auto sp1 = first.find(' ');
    // When there is no first space the search starts at npos and finds nothing; adding 1 would
    // wrap to 0 and search from the start.
    const auto sp2 = first.find(' ', sp1 == std::string_view::npos ? sp1 : sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
    head.method = std::string(first.substr(0, sp1));
    head.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    while (pos != std::string_view::npos && pos + 2 < text.size()) {
        const std::size_t start = pos + 2;
        pos = text.find("\r\n", start);
        const std::string_view line = text.substr(start, pos == std::string_view::npos ? pos : pos - start);
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
    }
    return head;
}

// The body of a reply, sent in pieces so that a stopping site is noticed.
bool send_body(Conn& conn, const Reply& reply) {
    constexpr std::size_t piece = 256 * 1024;
    // Chunked pieces carry their size in hex, so 16384 bytes are preceded by "4000". The piece
    // must not be empty, since a chunk of size 0 ends the body; the loops below send none.
    auto send_piece = [&](std::string_view bytes) {
        if (reply.framing != Reply::Framing::chunked) return conn.write(bytes);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", bytes.size());
        return conn.write(size_line) && conn.write(bytes) && conn.write("\r\n");
    };
    // A file takes precedence over `trickle` and `body`. The head has already gone out by now, so
    // a file that cannot be opened just ends the connection.
    if (!reply.file.empty()) {
        std::ifstream f(reply.file, std::ios::binary);
        if (!f) return false;
        std::string buf(piece, '\0');
        for (;;) {
            f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            // The last read is usually short and sets the stream's fail state, so the count
            // decides: its bytes are still sent, and the next read yields 0.
            const auto got = static_cast<std::size_t>(f.gcount());
            if (got == 0) break;
            if (!send_piece(std::string_view(buf.data(), got))) return false;
        }
    } else if (reply.trickle) {
        for (char c : reply.body) {
            // Each byte is a write of its own, hence its own TLS record or, with chunked framing,
            // its own chunk.
            if (!send_piece(std::string_view(&c, 1))) return false;
            std::this_thread::sleep_for(*reply.trickle);
        }
    } else {
        std::string_view rest = reply.body;
        // Small pieces for chunked bodies so that a client sees several chunks.
        const std::size_t step = reply.framing == Reply::Framing::chunked ? 16 * 1024 : piece;
        while (!rest.empty()) {
            // A chunked body of 40000 bytes goes out as chunks of 16384, 16384 and 7232.
            const std::size_t n = std::min(step, rest.size());
            if (!send_piece(rest.substr(0, n))) return false;
            rest.remove_prefix(n);
        }
    }
    if (reply.endless) {
        const std::string more(64 * 1024, 'x');
        // Ends only when a write fails, because the client went away, stopped reading for too long
        // or the site stops.
        while (send_piece(more)) {
        }
        return false;
    }
    // The zero-size chunk and the empty trailer that end a chunked body. An unfinished reply omits
    // them, and the caller then closes the connection.
    if (reply.framing == Reply::Framing::chunked && !reply.unfinished) return conn.write("0\r\n\r\n");
    return true;
}

}  // namespace

// Owns `fd` from the start. Until `conn` exists each early return has to close it by hand;
// afterwards leaving the function is enough.
void HttpsSite::State::serve_connection(Socket fd, bool tls) {
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(ctx.get());
        // OpenSSL takes a Windows socket handle as an int too.
        if (!ssl || SSL_set_fd(ssl, static_cast<int>(fd)) != 1) {
            SSL_free(ssl);
            close_socket(fd);
            return;
        }
    }
    Conn conn(fd, ssl, stop);
    if (!conn.handshake()) return;

    // Kept across requests, because one read can bring the end of one head and the start of the
    // next.
    std::string buffer;
    char chunk[16 * 1024];
    for (;;) {
        // Read one request head.
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // The size is tested before reading, so the buffer can reach 64 KiB plus one 16 KiB
            // chunk before an endless head is cut off.
            if (buffer.size() > 64 * 1024 || !conn.wait_readable(idle_limit)) return;
            const long got = conn.read(chunk, sizeof chunk);
            if (got <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        // `end` is where the blank line's four bytes begin. Two are kept as the last header's line
        // end, and all four are erased below; what follows stays for the next round.
        auto head = parse_head(std::string_view(buffer).substr(0, end + 2));
        buffer.erase(0, end + 4);
        // A malformed request line closes the connection with no answer and leaves no entry in the
        // log.
        if (!head) return;

        std::shared_ptr<const Reply> reply;
        {
            // The request is logged before its answer is sent, so a test that has the response
            // also finds the request. The lock is released before sending, so a slow reply holds
            // up no other connection.
            std::lock_guard lock(mutex);
            seen.push_back(SeenRequest{tls, head->method, head->target, head->headers});
            const auto it = routes.find(head->target);
            if (it != routes.end()) reply = it->second;
        }
        if (!reply) reply = std::make_shared<const Reply>(Reply::status_only(404));

        std::error_code ec;
        // The overload with an error code is used because an exception leaving a worker thread
        // would end the process.
        const std::uint64_t size =
            reply->file.empty() ? reply->body.size() : std::filesystem::file_size(reply->file, ec);
        std::string out = "HTTP/1.1 " + std::to_string(reply->status) + " " + reason(reply->status) + "\r\n";
        for (const auto& [k, v] : reply->headers) out += k + ": " + v + "\r\n";
        // A client that asks for it gets the connection closed after the answer.
        const bool client_closes =
            iequal(SeenRequest{tls, head->method, head->target, head->headers}.header("connection"), "close");
        // On a kept connection the client must be able to tell where the body ends. With 10 bytes
        // announced and 4 sent it would wait for the other 6, so replies that break off or do not
        // end always close.
        const bool keep = reply->framing != Reply::Framing::close && !reply->announce && !reply->unfinished &&
                          !reply->stall && !reply->abrupt && !reply->endless && !client_closes;
        switch (reply->framing) {
            case Reply::Framing::length:
                out += "Content-Length: " + std::to_string(reply->announce.value_or(size)) + "\r\n";
                break;
            case Reply::Framing::chunked: out += "Transfer-Encoding: chunked\r\n"; break;
            case Reply::Framing::close: break;
        }
        if (!keep) out += "Connection: close\r\n";
        out += "\r\n";
        if (!conn.write(out) || !send_body(conn, *reply)) return;
        // Only TLS clients can tell this from a normal close; on plain HTTP there is no closing
        // message to leave out.
        if (reply->abrupt) {
            conn.drop();
            return;
        }
        // A wait that merely runs out of time starts again, so the connection stays open past the
        // idle limit.
        if (reply->stall) {
            // Silent until the client gives up or the site stops.
            while (!conn.wait_readable(idle_limit) && !stop.load()) {
            }
            return;
        }
        if (!keep) return;
    }
}

void HttpsSite::State::accept_loop() {
    while (!stop.load()) {
        pollfd fds[2] = {{tls_fd, POLLIN, 0}, {http_fd, POLLIN, 0}};
        const int r = poll_sockets(fds, 2, static_cast<int>(poll_step.count()));
        // Finished workers are collected in every round, also when poll timed out, so their
        // threads do not pile up on an idle site.
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done.load()) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        if (r <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const Socket fd = accept_socket(fds[i].fd);
            if (fd == no_socket) continue;
            // Connections over the limit are closed at once without an answer.
            if (workers.size() >= max_connections) {
                close_socket(fd);
                continue;
            }
            // Without this the system could gather small writes into one packet, and trickled
            // bytes would not arrive singly.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            // A backstop for a peer that stops half-way through a TLS record.
            set_timeouts(fd, 10);
            // A list keeps its elements in place, so the reference the thread holds stays valid
            // while other workers are added and erased.
            auto& w = workers.emplace_back();
            // Follows the order of `fds`: entry 0 is the TLS listener, entry 1 the plain one.
            const bool tls = i == 0;
            try {
                w.thread = std::thread([this, fd, tls, &w] {
                    serve_connection(fd, tls);
                    w.done.store(true);
                });
            } catch (const std::system_error&) {
                // The entry has no running thread, and joining it later would throw, so it is
                // removed; the socket found no owner and is closed here.
                workers.pop_back();
                close_socket(fd);
            }
        }
    }
    // The stop flag that ended the loop also ends the workers' waits and writes, so these joins
    // return.
    for (auto& w : workers) w.thread.join();
    workers.clear();
}

HttpsSite::HttpsSite() : state_(std::make_unique<State>()) {
#ifndef _WIN32
    // A client that hangs up mid-body must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
#endif

    Pkey ca_key = make_key();
    Cert ca = make_cert(ca_key.get(), "Vorlix test CA", nullptr, nullptr, true);
    Pkey key = make_key();
    Cert cert = make_cert(key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
    state_->ca_pem = to_pem(ca.get());

    // The context takes its own references to the certificate and key, so the local owners may
    // free theirs when the constructor returns. The CA's key is not kept at all.
    state_->ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!state_->ctx || SSL_CTX_set_min_proto_version(state_->ctx.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(state_->ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(state_->ctx.get(), key.get()) != 1)
        fail("cannot set up TLS");

    state_->tls_fd = listen_local(state_->tls_port);
    state_->http_fd = listen_local(state_->http_port);
    // Started last, once all it reads is ready. The raw pointer stays valid because the state
    // lives on the heap and the destructor joins this thread.
    state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

HttpsSite::~HttpsSite() {
    state_->stop.store(true);
    // Joins the workers too, as the acceptor does so before it returns. The listeners are closed
    // only then: a descriptor closed earlier could be reused elsewhere while the acceptor still
    // polls it.
    state_->acceptor.join();
    close_socket(state_->tls_fd);
    close_socket(state_->http_fd);
}

// The path is appended as it is and should begin with "/"; an empty one gives the bare address.
std::string HttpsSite::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(state_->tls_port) + std::string(path);
}

std::string HttpsSite::http_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(state_->http_port) + std::string(path);
}

// The text does not change after construction, and the reference is valid as long as the site
// lives.
const std::string& HttpsSite::ca_pem() const { return state_->ca_pem; }

// Serving a path again replaces its reply for later requests; one already being sent goes on with
// the old reply.
void HttpsSite::serve(std::string path, Reply reply) {
    auto shared = std::make_shared<const Reply>(std::move(reply));
    std::lock_guard lock(state_->mutex);
    state_->routes[std::move(path)] = std::move(shared);
}

// Returns a copy made under the lock, so the caller can go through it while connections add more.
std::vector<SeenRequest> HttpsSite::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

// Compares whole targets, so "/a" and "/a?x=1" count apart, while TLS and plain requests count
// together.
std::size_t HttpsSite::hits(std::string_view target) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->seen.begin(), state_->seen.end(), [&](const SeenRequest& r) { return r.target == target; }));
}

}  // namespace vorlix_testing
