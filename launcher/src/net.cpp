// The HTTP requests: one request over libcurl, the short requests read whole,
// and the update check.
#include "net.hpp"

#include "net_request.hpp"
#include "site.hpp"

#include <vlk_platform/quote.hpp>
#include <vlk_platform/text.hpp>
#include <vlk_platform/utf8.hpp>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace launcher {

namespace embedded {
extern const unsigned char builtin_roots[];
extern const std::size_t builtin_roots_size;
}  // namespace embedded

using vlk_platform::err;
using vlk_platform::Error;
using vlk_platform::Result;

// ---- One request over libcurl ----

const Network& builtin_network() {
    static const Network network{
        std::string_view(reinterpret_cast<const char*>(embedded::builtin_roots), embedded::builtin_roots_size),
        std::chrono::seconds(60), std::chrono::seconds(60), 16 * 1024};
    return network;
}

Client agent(std::chrono::milliseconds timeout, const Network& network) { return Client(timeout, network); }

namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The value of a content-length header, when it is visible ASCII that reads as
// an unsigned decimal number fitting 64 bits.
std::optional<std::uint64_t> parse_length(std::string_view v) {
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// Header names and codings compare without regard to ASCII case.
bool iequals(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool header_named(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' && iequals(line.substr(0, name.size()), name);
}

// The text without the blanks HTTP allows around a header value or a list item.
std::string_view trim_blanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

std::string_view header_value(std::string_view line, std::size_t name_len) {
    return trim_blanks(line.substr(name_len + 1));
}

struct Transfer {
    Sink* sink;
    const Network* net;
    Outcome out;
    // When a byte of the response last arrived, and how long silence may last.
    std::chrono::steady_clock::time_point last_data;
    std::chrono::seconds stall;
    // Bytes of every response that arrived so far, and samples of that count at
    // the progress ticks of the last trickle window, oldest first.
    std::uint64_t arrived = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> samples;
    // Headers of the response being read; redirects start a new one.
    int status = 0;
    bool has_location = false;
    std::optional<std::uint64_t> length;
    // Bytes of the final body taken so far; `whole` once its announced length is in.
    std::uint64_t received = 0;
    bool whole = false;
    // The first Content-Encoding of the response being read that is not the identity.
    std::optional<std::string> coding;
};

// A Content-Encoding value that names no coding but the identity: the body is
// the file itself.
bool identity_only(std::string_view value) {
    for (;;) {
        const auto comma = value.find(',');
        const auto coding = trim_blanks(value.substr(0, comma));
        if (!coding.empty() && !iequals(coding, "identity")) return false;
        if (comma == std::string_view::npos) return true;
        value.remove_prefix(comma + 1);
    }
}

int parse_status(std::string_view line) {
    // "HTTP/1.1 200 OK"
    const auto sp = line.find(' ');
    if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
    int code = 0;
    for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.last_data = std::chrono::steady_clock::now();
    t.arrived += n;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t.status = parse_status(line);
        t.has_location = false;
        t.length.reset();
        t.coding.reset();
    } else if (header_named(line, "content-length")) {
        t.length = parse_length(header_value(line, 14));
    } else if (header_named(line, "content-encoding")) {
        const auto value = header_value(line, 16);
        if (!t.coding && !identity_only(value)) t.coding = std::string(value);
    } else if (header_named(line, "location")) {
        t.has_location = true;
    } else if (line == "\r\n" || line == "\n") {
        // The end of one response's headers. The body that counts belongs to the
        // first one that is neither informational, nor a redirect being
        // followed, nor an error (those fail the request).
        const bool followed = t.status >= 300 && t.status < 400 && t.has_location;
        if (t.status >= 200 && t.status < 400 && !followed && !t.out.in_body) {
            // Only the identity coding is asked for; a body in any other is not
            // the file, whatever it decodes to.
            if (t.coding) {
                t.out.coding = std::move(t.coding);
                return 0;
            }
            t.out.in_body = true;
            t.out.length = t.length;
            if (auto e = t.sink->on_body(t.length)) {
                t.out.stopped = std::move(e);
                return 0;
            }
            if (t.length == std::uint64_t{0}) {
                t.whole = true;
                return 0;
            }
        }
    }
    return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.last_data = std::chrono::steady_clock::now();
    t.arrived += n;
    if (!t.out.in_body) {
        t.out.in_body = true;
        if (auto e = t.sink->on_body(std::nullopt)) {
            t.out.stopped = std::move(e);
            return 0;
        }
    }
    // libcurl reads to the end of the connection (its own length handling is
    // off); an announced length ends the body here.
    size_t take = n;
    if (t.out.length) take = static_cast<size_t>(std::min<std::uint64_t>(n, *t.out.length - t.received));
    // libcurl may hand over more than one read's worth; each 64 KiB is a read.
    for (size_t off = 0; off < take; off += read_chunk_bytes) {
        const size_t len = std::min(read_chunk_bytes, take - off);
        if (auto e = t.sink->on_read(std::string_view(data + off, len))) {
            t.out.stopped = std::move(e);
            return 0;
        }
    }
    t.received += take;
    if (t.out.length && t.received == *t.out.length) {
        t.whole = true;
        return 0;
    }
    return n;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (now - t.last_data >= t.stall) {
        t.out.stalled = true;
        return 1;
    }
    // The count one whole window ago is the newest sample at least that old.
    const auto window_start = now - t.net->trickle_window;
    while (t.samples.size() > 1 && t.samples[1].first <= window_start) t.samples.pop_front();
    if (!t.samples.empty() && t.samples.front().first <= window_start &&
        t.arrived - t.samples.front().second < t.net->trickle_bytes) {
        t.out.trickled = true;
        return 1;
    }
    // A sample a second (more often for short windows) is enough to measure by.
    const auto spacing = std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1), t.net->trickle_window / 4);
    if (t.samples.empty() || now - t.samples.back().first >= spacing) t.samples.emplace_back(now, t.arrived);
    return 0;
}

}  // namespace

Outcome perform(std::string_view url, const Network& net, const Limits& limits, Sink& sink) {
    init_curl_once();
    const auto start = std::chrono::steady_clock::now();
    Transfer t{&sink, &net, {}, start, net.stall, 0, {{start, 0}}, 0, false, std::nullopt, 0, false, std::nullopt};
    CURL* h = curl_easy_init();
    if (!h) {
        t.out.code = CURLE_FAILED_INIT;
        t.out.detail = "could not set up the HTTP client";
        return std::move(t.out);
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    // The body is asked for as the file itself: a site free to compress it
    // would hand over bytes that are not what the digests describe.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const char* header : {"Connection: close", "Accept-Encoding: identity"}) {
        curl_slist* longer = curl_slist_append(headers.get(), header);
        if (!longer) {
            curl_easy_cleanup(h);
            t.out.code = CURLE_OUT_OF_MEMORY;
            t.out.detail = "could not set up the HTTP client";
            return std::move(t.out);
        }
        if (!headers) headers.reset(longer);  // later ones go on the end of the same list
    }
    const std::string url_text(url);
    curl_blob roots{const_cast<char*>(net.roots_pem.data()), net.roots_pem.size(), CURL_BLOB_NOCOPY};

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_URL, url_text.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_USERAGENT, std::string(user_agent).c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    set(CURLOPT_FAILONERROR, 1L);
    // The length header is judged by parse_length alone: libcurl would refuse
    // some values that mean "no length" and read others ("3x") as a number.
    // libcurl then reads every response to the end of its connection, which the
    // server closes after answering: no connection is ever used twice.
    set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_NOSIGNAL, 1L);
    // Trust exactly the given roots: no bundle file, no folder, nothing the
    // environment names.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_BUFFERSIZE, static_cast<long>(read_chunk_bytes));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole.count()));
    if (limits.connect.count() > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // A peer that goes silent would otherwise hold the worker forever.
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, on_tick);
    set(CURLOPT_XFERINFODATA, &t);
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, on_write);
    set(CURLOPT_WRITEDATA, &t);
    if (rc == CURLE_OK) rc = curl_easy_perform(h);

    // Stopping at the end of an announced body is how a whole body ends; the
    // connection closing before it is a body that broke off.
    if (rc == CURLE_WRITE_ERROR && t.whole && !t.out.stopped) rc = CURLE_OK;
    if (rc == CURLE_OK && t.out.length && t.received < *t.out.length) {
        rc = CURLE_PARTIAL_FILE;
        std::snprintf(errbuf, sizeof errbuf, "transfer closed with %llu bytes remaining to read",
                      static_cast<unsigned long long>(*t.out.length - t.received));
    }
    t.out.code = rc;
    t.out.status = t.status;
    const char* at = nullptr;
    if (t.out.stalled) {
        t.out.detail = fmt::format("no data arrived for {} seconds", net.stall.count());
    } else if (t.out.trickled) {
        t.out.detail = fmt::format("fewer than {} bytes arrived in {} seconds", net.trickle_bytes,
                                   net.trickle_window.count());
    } else if (t.out.coding) {
        t.out.detail = fmt::format("the response came with Content-Encoding {}, though only \"identity\" was asked for",
                                   vlk_platform::quote(*t.out.coding));
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &at) == CURLE_OK &&
               at) {
        // libcurl's own text blames its build; the address is what went wrong.
        t.out.detail = fmt::format("only https addresses are allowed, not {}", vlk_platform::quote(at));
    } else if (rc != CURLE_OK) {
        t.out.detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    }
    curl_easy_cleanup(h);
    return std::move(t.out);
}

std::optional<Error> failure(Outcome& out, std::string_view request_failed) {
    if (out.stopped) return std::move(out.stopped);
    if (out.code == CURLE_OK) return std::nullopt;
    return err(fmt::format("{}: {}", out.in_body ? "read failed" : request_failed, out.detail));
}

// ---- Short requests ----

Result<std::string> get_body(const Client& client, std::string_view url) {
    int failed_status = 0;
    return get_body(client, url, failed_status);
}

Result<std::string> get_body(const Client& client, std::string_view url, int& failed_status) {
    std::string body;
    Sink sink{
        [](std::optional<std::uint64_t> length) -> std::optional<Error> {
            if (length && *length > max_body_bytes)
                return err(fmt::format("read failed: the response is {} bytes, more than the {} allowed", *length,
                                       max_body_bytes));
            return std::nullopt;
        },
        [&body](std::string_view bytes) -> std::optional<Error> {
            if (body.size() + bytes.size() > max_body_bytes)
                return err(fmt::format("read failed: the response is longer than the {} bytes allowed",
                                       max_body_bytes));
            body.append(bytes);
            return std::nullopt;
        }};
    Outcome out = perform(url, client.network(), Limits{client.timeout(), {}}, sink);
    failed_status = out.code == CURLE_HTTP_RETURNED_ERROR ? out.status : 0;
    if (auto e = failure(out, "request failed")) return std::move(*e);
    return body;
}

Result<std::string> get_text(const Client& client, std::string_view url) {
    auto body = get_body(client, url);
    if (body.ok() && !vlk_platform::is_utf8(*body)) return err("read failed: the response is not UTF-8 text");
    return body;
}

Result<std::string> fetch_latest_tag(const Client& client, std::string_view site) {
    auto text = get_text(client, site::version_url(site));
    if (!text.ok()) return std::move(text).take_error();
    return latest_tag(*text);
}

Result<std::string> latest_tag(std::string_view text) {
    const auto lines = vlk_platform::split_lines(text);
    const std::string_view line = vlk_platform::trim(lines.empty() ? std::string_view() : lines.front());
    if (line.empty()) return err("the site published an empty version");
    if (!site::valid_tag(line))
        return err(fmt::format("the site published an invalid version ({})", vlk_platform::quote(line)));
    return std::string(line);
}

Result<std::string> fetch_notes(const Client& client, std::string_view site) {
    return get_text(client, site::notes_url(site));
}

std::string unexpected_failure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unexpected failure";
    }
}

void check_worker_with(const CheckSteps& steps, const Sender& tx) {
    bool checked = false;
    // A worker's top: nothing may escape the thread, and the window waits for
    // its one Checked whatever happens.
    try {
        auto latest = steps.latest();
        const bool found = latest.ok();
        tx.send(msg::Checked{std::move(latest)});
        checked = true;
        if (!found) return;
        auto notes = steps.notes();
        if (!notes.ok()) return;
        auto split = site::split_notes(*notes);
        if (split.body.empty()) return;
        tx.send(msg::Notes{std::move(split.body), std::move(split.date)});
    } catch (...) {
        if (!checked) tx.send(msg::Checked{err(unexpected_failure())});
    }
}

void check_worker(std::string site, Sender tx, const Network& network) {
    check_worker_with({[&] { return fetch_latest_tag(agent(short_request_timeout, network), site); },
                       [&] { return fetch_notes(agent(short_request_timeout, network), site); }},
                      tx);
}

}  // namespace launcher
