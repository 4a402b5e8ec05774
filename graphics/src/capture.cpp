/*
 * Turns frames read back from the GPU into PNG files, along with a one-shot flag between a sender
 * and a waiter, the row stride of the read-back buffer, and the switches for GPU tests. The two
 * halves of the flag share one state, which is settled once and then keeps its value. For a
 * picture, readback_to_rgba first drops the row padding and puts the channels in order, which
 * gives the tight four-channel rows that save_capture_png passes on.
 */
#include "vlk_graphics/capture.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "vlk_platform/env.hpp"
#include "vlk_platform/png.hpp"

namespace vlk_graphics {

const char* debug_name(CaptureState state) {
    switch (state) {
        case CaptureState::Queued: return "Queued";
        case CaptureState::InProgress: return "InProgress";
        case CaptureState::Saved: return "Saved";
        case CaptureState::Failed: return "Failed";
    }
    return "Failed";
}

struct Flag::Sender::State {
    std::mutex mutex;
    std::condition_variable changed;
    Poll value = Poll::Empty;

    // The first value wins: once it is not Empty, later calls change nothing and wake nobody. That
    // lets the sender's destructor report Gone without undoing a value already sent.
    void settle(Poll v) {
        {
            std::lock_guard lock(mutex);
            if (value != Poll::Empty) return;
            value = v;
        }
        changed.notify_all();
    }
};

Flag::Sender::~Sender() {
    if (state_) state_->settle(Poll::Gone);
}

void Flag::Sender::send(bool value) {
    if (state_) state_->settle(value ? Poll::True : Poll::False);
}

std::pair<Flag, Flag::Sender> Flag::make() {
    auto state = std::make_shared<Sender::State>();
    return {Flag(state), Sender(state)};
}

Flag::Poll Flag::try_receive() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
}

// Blocks with no time limit until the sender sends or is destroyed. The predicate covers a value
// settled before the wait began as well as spurious wake-ups, and since reading does not reset the
// value, a second call returns at once.
Flag::Poll Flag::wait() const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->value != Poll::Empty; });
    return state_->value;
}

std::chrono::milliseconds capture_timeout_for(bool software) {
    return software ? std::chrono::milliseconds(120'000) : std::chrono::milliseconds(5'000);
}

// Rounds up to whole blocks of 64 pixels, 256 bytes each: a width of 100 gives 2 blocks, 512
// bytes, of which 400 hold pixels.
std::uint32_t padded_row_bytes(std::uint32_t width) {
    // In 64 bits: ceil(width / 64) x 256 of the largest width still fits 32 bits.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) + 63) / 64 * 256);
}

bool format_is_bgra(gpu::TextureFormat format) {
    return format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
}

bool format_is_capturable(gpu::TextureFormat format) {
    switch (format) {
        case gpu::TextureFormat::Rgba8Unorm:
        case gpu::TextureFormat::Rgba8UnormSrgb:
        case gpu::TextureFormat::Bgra8Unorm:
        case gpu::TextureFormat::Bgra8UnormSrgb: return true;
    }
    return false;
}

std::filesystem::path capture_part_path(const std::filesystem::path& path) { return vlk_platform::png_part_path(path); }

std::vector<std::uint8_t> readback_to_rgba(std::span<const std::uint8_t> mapped, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t padded_row_bytes, bool bgra) {
    const std::size_t row_out = std::size_t(width) * 4;
    // Zero-filled at full size, so rows the mapped bytes do not reach come out as transparent
    // black.
    std::vector<std::uint8_t> out(row_out * height, 0);
    const std::size_t row_in = std::min<std::size_t>(row_out, padded_row_bytes);
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::size_t start = std::size_t(r) * padded_row_bytes;
        if (start >= mapped.size()) break;
        // Cut to whole pixels, so the swap below never reads past the data: with 10 bytes left, 8
        // are used.
        const std::size_t n = std::min(row_in, mapped.size() - start) / 4 * 4;
        const std::uint8_t* src = mapped.data() + start;
        std::uint8_t* dst = out.data() + std::size_t(r) * row_out;
        if (!bgra) {
            std::memcpy(dst, src, n);
            continue;
        }
        for (std::size_t i = 0; i < n; i += 4) {
            dst[i] = src[i + 2];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i];
            dst[i + 3] = src[i + 3];
        }
    }
    return out;
}

vlk_platform::Result<void> save_capture_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                                            std::uint32_t width, std::uint32_t height) {
    // The sizes go on as int, and this is the largest a 32-bit one holds.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return vlk_platform::err("cannot write a frame of " + std::to_string(width) + " x " + std::to_string(height));
    }
    return vlk_platform::write_png(path, rgba, static_cast<int>(width), static_cast<int>(height), 4,
                                   vlk_platform::PngEffort::Fast);
}

bool env_flag(std::string_view name) { return vlk_platform::env_set(name).has_value(); }

// A demand for the GPU beats a wish to skip: with both set, the tests are not skipped.
bool skip_decision(bool skip_set, bool require_set) { return skip_set && !require_set; }

bool gpu_tests_demanded() { return env_flag("VORLIX_REQUIRE_GPU"); }

bool gpu_tests_skipped() { return skip_decision(env_flag("VORLIX_SKIP_GPU_TESTS"), env_flag("VORLIX_REQUIRE_GPU")); }

}  // namespace vlk_graphics
