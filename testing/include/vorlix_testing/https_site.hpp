#pragma once
// A local web site for tests: HTTPS (and plain HTTP for redirect targets) on
// 127.0.0.1 with ephemeral ports, a test CA and server certificate made when the
// site starts, and answers registered per path. It runs on threads of the test
// process and stops, with every connection, when the value is destroyed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlix_testing {

// The answer to a GET of one path.
struct Reply {
    enum class Framing {
        length,   // Content-Length, connection kept open for further requests
        close,    // no Content-Length: the body ends when the connection closes
        chunked,  // Transfer-Encoding: chunked
    };

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as they are
    Framing framing = Framing::length;
    // Content-Length to announce in place of the body's size: with a larger value
    // the body breaks off (the connection closes cleanly after `body`).
    std::optional<std::uint64_t> announce;
    // Chunked framing: the body breaks off before its last chunk.
    bool unfinished = false;
    // After `body` the connection drops without TLS's closing message.
    bool abrupt = false;
    // After `body`, send nothing more and keep the connection open until the
    // client goes away or the site stops.
    bool stall = false;
    // Stream the body from this file instead of `body` (Content-Length framing).
    std::filesystem::path file;
    // Send the body one byte at a time, this long apart.
    std::optional<std::chrono::milliseconds> trickle;
    // After `body`, send more bytes without end until the client goes away or the
    // site stops.
    bool endless = false;

    static Reply bytes(std::string body);
    static Reply status_only(int status);
    static Reply redirect(std::string location, int status = 302);
    static Reply from_file(std::filesystem::path file);
    // `body` compressed in gzip and sent with "Content-Encoding: gzip", asked for
    // or not, as some servers do.
    static Reply gzipped(std::string_view body);
};

struct SeenRequest {
    bool tls = false;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};

class HttpsSite {
public:
    HttpsSite();
    ~HttpsSite();
    HttpsSite(const HttpsSite&) = delete;
    HttpsSite& operator=(const HttpsSite&) = delete;

    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path) const;
    // The same routes over plain HTTP: "http://127.0.0.1:<port>" and the path.
    std::string http_url(std::string_view path) const;
    // The test CA's certificate, PEM: the only root a client needs to trust the site.
    const std::string& ca_pem() const;

    // Answers GET `path` (the request target exactly, query included) with `reply`.
    // Unregistered paths get 404.
    void serve(std::string path, Reply reply);

    // Every request received so far, in arrival order.
    std::vector<SeenRequest> requests() const;
    // The requests for one target.
    std::size_t hits(std::string_view target) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vorlix_testing
