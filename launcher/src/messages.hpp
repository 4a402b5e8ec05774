#pragma once
// The messages the workers (update check, install, verify, start-up recovery)
// send to the window,
// and the queue that carries them.

#include <vlk_platform/result.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace launcher {

// The outcome of a successful verify: how many game files were checked and how
// many of them had to be replaced (0 when nothing was damaged).
struct Verified {
    std::uint64_t total = 0;
    std::uint64_t repaired = 0;
};

namespace msg {

// The latest release tag, or why the check failed.
struct Checked {
    vlk_platform::Result<std::string> latest;
};
// Release notes: a non-empty body and the optional date line.
struct Notes {
    std::string body;
    std::optional<std::string> date;
};
// Fraction 0 to 1 of a download; absent while the total is unknown.
struct Progress {
    std::optional<float> fraction;
};
// A status line; `error` shows it as an error (no worker sets it).
struct Status {
    std::string text;
    bool error = false;
};
// The installed release tag, or why the install failed.
struct Installed {
    vlk_platform::Result<std::string> tag;
};
// Files checked and repaired, or why the verify failed.
struct Verified {
    vlk_platform::Result<launcher::Verified> outcome;
};
// The start-up recovery of an update cut short has ended, or why it failed.
struct FolderRecovered {
    vlk_platform::Result<void> outcome;
};

}  // namespace msg

using Msg = std::variant<msg::Checked, msg::Notes, msg::Progress, msg::Status, msg::Installed, msg::Verified,
                         msg::FolderRecovered>;

namespace detail {
struct MsgQueue {
    std::mutex mutex;
    std::deque<Msg> items;
    bool receiver_open = true;
};
}  // namespace detail

// A sending end of the queue. Copies are cheap and go to every worker; sending
// never blocks.
class Sender {
public:
    // False when the receiving end is gone; callers ignore that.
    bool send(Msg m) const;

private:
    friend struct Channel;
    explicit Sender(std::shared_ptr<detail::MsgQueue> q) : q_(std::move(q)) {}
    std::shared_ptr<detail::MsgQueue> q_;
};

// The one receiving end, kept by the window. Dropping it makes every later
// send fail and discards what was waiting.
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver();

    // The oldest waiting message, without blocking.
    std::optional<Msg> try_recv();
    // Every waiting message in arrival order, without blocking.
    std::vector<Msg> drain();

private:
    friend struct Channel;
    explicit Receiver(std::shared_ptr<detail::MsgQueue> q) : q_(std::move(q)) {}
    void close() noexcept;
    std::shared_ptr<detail::MsgQueue> q_;
};

// An unbounded first-in-first-out queue with many senders and one receiver.
struct Channel {
    Sender tx;
    Receiver rx;
    static Channel make();
};

}  // namespace launcher
