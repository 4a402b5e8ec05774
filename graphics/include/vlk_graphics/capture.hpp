#pragma once
// Frame capture: a coming frame copied into a read-back buffer, mapped across frames without
// waiting, converted to RGBA and saved as a PNG file on a thread of its own. The types, the
// conversion, the writer and the GPU test switches; the renderer's capture fields are a
// CaptureQueues.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_graphics {

enum class CaptureState : std::uint8_t { Queued = 0, InProgress = 1, Saved = 2, Failed = 3 };

// The variant name: "Queued", "InProgress", "Saved", "Failed".
const char* debug_name(CaptureState state);

// A one-shot channel of one boolean between a thread that reports (a mapping callback, a
// save thread) and the renderer, which polls without waiting. A sender dropped without
// sending counts as gone.
class Flag {
public:
    enum class Poll : std::uint8_t { Empty, True, False, Gone };

    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        ~Sender();
        // Later sends, and sends to a dropped receiver, are ignored.
        void send(bool value);

    private:
        friend class Flag;
        struct State;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // A new channel: the receiving end, and its one sender.
    static std::pair<Flag, Sender> make();

    Poll try_receive() const;
    // Blocks until the sender has sent or is gone.
    Poll wait() const;

private:
    explicit Flag(std::shared_ptr<Sender::State> state) : state_(std::move(state)) {}
    std::shared_ptr<Sender::State> state_;
};

// The one capture being read back.
struct CaptureJob {
    std::optional<Flag> mapping;  // absent until the mapping is requested
    std::string path;
    std::chrono::steady_clock::time_point started;
    gpu::Buffer buffer;  // "frame-capture", padded_row_bytes x height
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t padded_row_bytes = 0;
    bool bgra = false;
};

// A save thread not yet collected: its path and the channel it reports on.
struct RunningSave {
    std::string path;
    Flag done;
};

inline constexpr std::size_t CAPTURE_PENDING_LIMIT = 8;
inline constexpr std::size_t CAPTURE_FINISHED_LIMIT = 32;

// The renderer's capture fields.
struct CaptureQueues {
    std::optional<CaptureJob> in_flight;
    std::deque<std::string> pending;
    std::vector<RunningSave> saves;
    std::deque<std::pair<std::string, CaptureState>> finished;  // Saved or Failed only
};

// 120 s on a CPU (software) adapter, else 5 s.
std::chrono::milliseconds capture_timeout_for(bool software);

// Bytes per row of a read-back buffer: 4 x width rounded up to a multiple of 256.
std::uint32_t padded_row_bytes(std::uint32_t width);

// 8-bit BGRA, linear or sRGB: red and blue are swapped when read back.
bool format_is_bgra(gpu::TextureFormat format);
// The frame formats a capture can read back: 8-bit RGBA or BGRA, linear or sRGB.
bool format_is_capturable(gpu::TextureFormat format);

// The temporary file a save writes before it renames it onto the path: "{path}.part.png".
std::filesystem::path capture_part_path(const std::filesystem::path& path);

// Tightly packed RGBA (width x 4 x height bytes) from rows of padded_row_bytes; bytes 2, 1,
// 0, 3 of each pixel when bgra. A mapped range shorter than the rows it should hold gives
// zeros for what is missing, never a read past its end.
std::vector<std::uint8_t> readback_to_rgba(std::span<const std::uint8_t> mapped, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t padded_row_bytes, bool bgra);

// Writes an 8-bit RGBA PNG through capture_part_path(path) and a rename: the path never
// holds a part-written file, and no temporary file is left on failure. The error is libpng's
// or the file system's text.
vlk_platform::Result<void> save_capture_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                                            std::uint32_t width, std::uint32_t height);

// Whether GPU tests must run (VORLIX_REQUIRE_GPU set) or may be skipped (VORLIX_SKIP_GPU_TESTS
// set and VORLIX_REQUIRE_GPU not). A variable counts as set when it exists and is not empty.
bool env_flag(std::string_view name);
bool skip_decision(bool skip_set, bool require_set);
bool gpu_tests_demanded();
bool gpu_tests_skipped();

}  // namespace vlk_graphics
