// Downloads streamed into a file, checked against a digest and a size.
#include "net.hpp"

#include "net_request.hpp"

#include <release_manifest/build.hpp>
#include <vlk_platform/files.hpp>
#include <vlk_platform/pool.hpp>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace launcher {

using vlk_platform::err;
using vlk_platform::Error;
using vlk_platform::Result;

namespace {

Error too_large(std::uint64_t limit) { return err(fmt::format("download too large: more than {} bytes", limit)); }

// The processors this process may run on.
using vlk_platform::usable_cores;

// Writes and hashes what a download reads on a thread of its own, so that both
// overlap the network. Reads gather into 64 KiB blocks; a few blocks may wait
// here, and the reader waits when they are all taken.
// On a single core nothing overlaps: each read is written and hashed in line,
// straight from the client's buffer, which spares the copy into a block.
// Elsewhere the copy stays, since the client reuses its buffer once a read is
// taken: no other thread can work on the bytes unless they are copied first.
class Spool {
public:
    explicit Spool(vlk_platform::File& file) : file_(file) {
        if (usable_cores() < 2) return;
        buffer_.resize(slots * block);
        try {
            worker_ = std::thread([this] { run(); });
        } catch (...) {
            // Without a thread of its own the work is done in line.
        }
    }
    ~Spool() { stop(); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Takes one read; an error once a write has failed.
    std::optional<Error> put(std::string_view bytes) {
        if (!worker_.joinable()) return write_and_hash(bytes);
        while (!bytes.empty()) {
            if (!filling_) {
                std::unique_lock lock(mutex_);
                space_.wait(lock, [&] { return queued_ < slots || failure_; });
                if (failure_) return failure_;
                // The one reader owns the slot after the queued ones until it queues it.
                fill_slot_ = (head_ + queued_) % slots;
                fill_len_ = 0;
                filling_ = true;
            }
            const std::size_t n = std::min(bytes.size(), block - fill_len_);
            std::memcpy(buffer_.data() + fill_slot_ * block + fill_len_, bytes.data(), n);
            fill_len_ += n;
            bytes.remove_prefix(n);
            if (fill_len_ == block) queue_fill();
        }
        return std::nullopt;
    }

    // Waits for every read taken; the digest of them all, or the write failure.
    Result<std::string> finish() {
        if (filling_ && worker_.joinable()) queue_fill();
        stop();
        if (failure_) return std::move(*failure_);
        return sha_.finish();
    }

private:
    static constexpr std::size_t slots = 8;
    static constexpr std::size_t block = 64 * 1024;

    void queue_fill() {
        {
            std::lock_guard lock(mutex_);
            sizes_[fill_slot_] = fill_len_;
            ++queued_;
            filling_ = false;
        }
        ready_.notify_one();
    }

    std::optional<Error> write_and_hash(std::string_view bytes) {
        if (auto written = file_.write(bytes); !written) return err(fmt::format("write failed: {}", written.error()));
        sha_.update(bytes.data(), bytes.size());
        return std::nullopt;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return queued_ > 0 || closing_; });
            if (queued_ == 0) return;
            const std::size_t slot = head_;
            lock.unlock();
            auto e = write_and_hash(std::string_view(buffer_.data() + slot * block, sizes_[slot]));
            lock.lock();
            head_ = (head_ + 1) % slots;
            --queued_;
            if (e) {
                failure_ = std::move(e);
                space_.notify_one();
                return;
            }
            space_.notify_one();
        }
    }

    void stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }

    vlk_platform::File& file_;
    release_manifest::Sha256 sha_;
    std::vector<char> buffer_;
    std::size_t sizes_[slots] = {};
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::size_t head_ = 0, queued_ = 0;
    std::size_t fill_slot_ = 0, fill_len_ = 0;  // the reader's own
    bool filling_ = false;
    bool closing_ = false;
    std::optional<Error> failure_;
    std::thread worker_;
};

}  // namespace

Result<std::string> download_to(std::string_view url, const std::filesystem::path& dest, const Sender& tx,
                                const Network& network, std::optional<std::uint64_t> limit) {
    std::optional<vlk_platform::File> file;
    std::optional<Spool> spool;  // ends before the file closes
    std::optional<std::uint64_t> expected_length;
    std::uint64_t count = 0;

    auto create = [&]() -> std::optional<Error> {
        auto created = vlk_platform::File::create(dest);
        if (!created) return err(fmt::format("create temp failed: {}", created.error()));
        file.emplace(std::move(*created));
        spool.emplace(*file);
        return std::nullopt;
    };
    Sink sink{
        [&](std::optional<std::uint64_t> length) -> std::optional<Error> {
            expected_length = length;
            if (limit && length && *length > *limit) return too_large(*limit);
            return create();
        },
        [&](std::string_view bytes) -> std::optional<Error> {
            // Nothing past the size the caller expects is ever written.
            if (limit && bytes.size() > *limit - count) return too_large(*limit);
            if (auto e = spool->put(bytes)) return e;
            count += bytes.size();
            std::optional<float> fraction;
            if (expected_length) {
                fraction = *expected_length == 0
                               ? 1.0f
                               : std::min(1.0f, static_cast<float>(count) / static_cast<float>(*expected_length));
            }
            tx.send(msg::Progress{fraction});
            return std::nullopt;
        }};
    Outcome out = perform(url, network, Limits{{}, download_connect_timeout}, sink);

    // A body that ends early with its length announced is told apart from other
    // read failures: the count says what went wrong.
    if (out.code == CURLE_PARTIAL_FILE && !out.stopped && expected_length) out.code = CURLE_OK;
    if (auto e = failure(out, "download failed")) return std::move(*e);
    if (expected_length && count != *expected_length)
        return err(fmt::format("download incomplete: {} of {} bytes arrived", count, *expected_length));
    if (!file) {
        if (auto e = create()) return std::move(*e);
    }
    auto digest = spool->finish();
    if (!digest.ok()) return digest;
    spool.reset();
    if (auto closed = file->close(); !closed) return err(fmt::format("write failed: {}", closed.error()));
    return digest;
}

Result<void> download_expecting(std::string_view url, const std::filesystem::path& dest, const Sender& tx,
                                const Expected& expected, const Network& network) {
    auto check = [&]() -> Result<void> {
        auto digest = download_to(url, dest, tx, network, expected.size);
        if (!digest.ok()) return std::move(digest).take_error();
        // Through the platform layer, which reaches paths past Windows's 260 characters.
        std::uint64_t size = 0;
        if (auto file = vlk_platform::File::open_read(dest); file) {
            if (auto regular = file->regular_size(); regular && *regular) size = **regular;
        }
        if (*digest != expected.sha256)
            return err(fmt::format("the download does not match its SHA-256 (expected {}, got {})", expected.sha256,
                                   *digest));
        if (expected.size && size != *expected.size)
            return err(fmt::format("the download is {} bytes, the manifest says {}", size, *expected.size));
        return {};
    };
    auto result = check();
    if (!result.ok()) (void)vlk_platform::remove_file(dest);
    return result;
}

}  // namespace launcher
