#pragma once
// Every byte the launcher takes from the network comes through here: short
// requests read whole, streamed downloads checked against a digest and a size,
// and the update check.

#include "messages.hpp"

#include <vlk_platform/result.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// ---- Network settings ----

// Whom the network layer trusts and how long it waits for a silent peer. The
// launcher uses only `builtin_network()`: the root authorities built into the
// program. Tests of the local HTTPS site construct their own value in-process.
struct Network {
    std::string_view roots_pem;              // must outlive every request made with it
    std::chrono::seconds stall{60};          // a transfer that moves no byte this long fails
    // A transfer that moves fewer than `trickle_bytes` in any `trickle_window`
    // fails as stalled too: a peer sending a byte now and then never goes silent.
    std::chrono::seconds trickle_window{60};
    std::uint64_t trickle_bytes = 16 * 1024;
};

// The root authorities embedded at build time, the 60 s stall limit and the
// 16 KiB in 60 s trickle limit.
const Network& builtin_network();

inline constexpr std::string_view user_agent = "vorlix-launcher";
inline constexpr std::uint64_t max_body_bytes = 10 * 1024 * 1024;
inline constexpr std::size_t read_chunk_bytes = 64 * 1024;
inline constexpr long max_redirects = 10;
inline constexpr std::chrono::seconds short_request_timeout{15};
inline constexpr std::chrono::seconds download_connect_timeout{30};

// The settings of short requests. Holds no connection: every request made with
// it builds a client of its own.
class Client {
public:
    std::chrono::milliseconds timeout() const { return timeout_; }
    const Network& network() const { return network_; }

private:
    friend Client agent(std::chrono::milliseconds, const Network&);
    Client(std::chrono::milliseconds timeout, const Network& network) : timeout_(timeout), network_(network) {}
    std::chrono::milliseconds timeout_;
    Network network_;
};

// A client whose whole-request limit (name lookup to the end of the body) is
// `timeout`; every caller passes 15 s.
Client agent(std::chrono::milliseconds timeout, const Network& network = builtin_network());

// The body read whole (at most 10 MiB), as bytes. Errors: "request failed: ..."
// (including a status of 400 or more) or "read failed: ...".
vlk_platform::Result<std::string> get_body(const Client& client, std::string_view url);
// As get_body; `failed_status` receives the status of an answer that failed the
// request (404 when there is no such file), else 0.
vlk_platform::Result<std::string> get_body(const Client& client, std::string_view url, int& failed_status);

// As get_body, and the body must be UTF-8 text.
vlk_platform::Result<std::string> get_text(const Client& client, std::string_view url);

// The first line of the site's latest.txt, trimmed, when it is a valid tag.
vlk_platform::Result<std::string> fetch_latest_tag(const Client& client, std::string_view site);
// The same rule on the text that latest.txt held.
vlk_platform::Result<std::string> latest_tag(std::string_view text);

// The site's release notes.
vlk_platform::Result<std::string> fetch_notes(const Client& client, std::string_view site);

// The update-check thread's body: sends one Checked and at most one Notes.
void check_worker(std::string site, Sender tx, const Network& network = builtin_network());

// The update check's two requests: the latest tag and the release notes.
struct CheckSteps {
    std::function<vlk_platform::Result<std::string>()> latest;
    std::function<vlk_platform::Result<std::string>()> notes;
};
// check_worker over the given steps: one Checked, also when a step throws, and
// at most one Notes.
void check_worker_with(const CheckSteps& steps, const Sender& tx);

// Inside a catch block: the message of the exception being handled.
std::string unexpected_failure();

// What a download must turn out to be.
struct Expected {
    std::string_view sha256;             // 64 lower-case hexadecimal digits
    std::optional<std::uint64_t> size;
};

// Streams the address into `dest`, sending one Progress per read of at most
// 64 KiB, and gives the SHA-256 of the bytes received as lower-case hex. With a
// `limit`, the download stops as soon as more bytes than that arrive or are
// announced: "download too large: more than N bytes".
vlk_platform::Result<std::string> download_to(std::string_view url, const std::filesystem::path& dest,
                                              const Sender& tx, const Network& network = builtin_network(),
                                              std::optional<std::uint64_t> limit = std::nullopt);

// download_to, bounded by the expected size, then the digest and the size must
// be the expected ones. On any failure the destination file no longer exists.
vlk_platform::Result<void> download_expecting(std::string_view url, const std::filesystem::path& dest,
                                              const Sender& tx, const Expected& expected,
                                              const Network& network = builtin_network());

}  // namespace launcher
