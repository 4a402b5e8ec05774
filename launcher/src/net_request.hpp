#pragma once
// One request over libcurl, shared by the short requests (net.cpp) and the
// downloads (net_download.cpp). Only those two include this.

#include "net.hpp"

#include <vlk_platform/result.hpp>

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

struct Limits {
    std::chrono::milliseconds whole{0};    // 0: none
    std::chrono::milliseconds connect{0};  // 0: libcurl's own
};

// What the caller does with a response. Either callback may stop the transfer by
// returning an error, which then becomes the outcome.
struct Sink {
    // The final response's headers are in; `length` is its announced size.
    std::function<std::optional<vlk_platform::Error>(std::optional<std::uint64_t> length)> on_body;
    // One read of at most 64 KiB.
    std::function<std::optional<vlk_platform::Error>(std::string_view bytes)> on_read;
};

struct Outcome {
    CURLcode code = CURLE_OK;
    std::string detail;                  // the client's error text
    int status = 0;                      // the last response's status
    bool stalled = false;                // no byte arrived for the stall limit
    bool trickled = false;               // too few bytes arrived in the trickle window
    std::optional<std::string> coding;   // a Content-Encoding other than the identity, refused
    bool in_body = false;                // the final response's headers had arrived
    std::optional<std::uint64_t> length; // its announced length
    std::optional<vlk_platform::Error> stopped;  // a sink callback's own failure
};

// Makes one request with a client of its own. Only https is spoken, also after
// a redirect; the only roots trusted are the network's own.
Outcome perform(std::string_view url, const Network& net, const Limits& limits, Sink& sink);

// The outcome of a transfer as the message of the phase it failed in.
std::optional<vlk_platform::Error> failure(Outcome& out, std::string_view request_failed);

}  // namespace launcher
