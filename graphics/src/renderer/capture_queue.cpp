// Capture requests and queries, and the start of a capture inside the frame.

#include <algorithm>

#include "frame_steps.hpp"
#include "vlk_graphics/log.hpp"

namespace vlk_graphics {

namespace {
// Accepts capture paths into a bounded queue and, once per frame at most, turns the oldest into a
// job by recording a copy of the frame into a read-back buffer. A path moves from pending to
// in_flight, then to saves, then to finished, and the queries read these same four places. Since
// the stages advance with rendering, the drain functions render frames until nothing is pending or
// in flight.
constexpr const char* CAPTURE_QUEUE = "vlk_graphics::renderer::capture_queue";
}  // namespace

bool Renderer::request_capture(std::string path) {
    // The usage flag matters only with a surface, whose texture must allow being a copy source;
    // without one this check is skipped.
    if (surface && (config.usage & gpu::TextureUsage::COPY_SRC) == 0) {
        log::emit(log::Level::Warn, CAPTURE_QUEUE, "capture: this surface cannot be read back", {{"path", path}});
        return false;
    }
    // The padded-row arithmetic holds for 4-byte pixels only.
    if (!format_is_capturable(config.format)) {
        log::emit(log::Level::Warn, CAPTURE_QUEUE, "capture: this frame format cannot be read back",
                  {{"path", path}, {"format", gpu::format_name(config.format)}});
        return false;
    }
    // Counts waiting requests only, not the one in flight or those being saved. True means queued,
    // not saved, and the same path may be queued twice.
    if (captures.pending.size() >= CAPTURE_PENDING_LIMIT) {
        log::emit(log::Level::Warn, CAPTURE_QUEUE, "capture: queue full, refusing request", {{"path", path}});
        return false;
    }
    captures.pending.push_back(std::move(path));
    return true;
}

// Looks from the earliest stage to the last, so a path requested again reports Queued even if an
// older capture of it has finished. Nullopt also covers results already dropped from the finished
// list.
std::optional<CaptureState> Renderer::capture_state(std::string_view path) const {
    if (std::find(captures.pending.begin(), captures.pending.end(), path) != captures.pending.end()) {
        return CaptureState::Queued;
    }
    if (captures.in_flight && captures.in_flight->path == path) return CaptureState::InProgress;
    for (const RunningSave& save : captures.saves) {
        if (save.path == path) return CaptureState::InProgress;
    }
    // Searched backwards so that the newest result for a repeated path wins.
    for (auto it = captures.finished.rbegin(); it != captures.finished.rend(); ++it) {
        if (it->first == path) return it->second;
    }
    return std::nullopt;
}

// Lists the furthest stage first and pending last; a path captured more than once appears more
// than once.
std::vector<std::pair<std::string, CaptureState>> Renderer::capture_states() const {
    std::vector<std::pair<std::string, CaptureState>> out(captures.finished.begin(), captures.finished.end());
    if (captures.in_flight) out.emplace_back(captures.in_flight->path, CaptureState::InProgress);
    for (const RunningSave& save : captures.saves) out.emplace_back(save.path, CaptureState::InProgress);
    for (const std::string& path : captures.pending) out.emplace_back(path, CaptureState::Queued);
    return out;
}

// Running saves are left out because they need no frames, so a drain can return true while a PNG
// is still being written.
bool capture_needs_frame(const Renderer& r) { return !r.captures.pending.empty() || r.captures.in_flight.has_value(); }

bool Renderer::drain_capture(std::uint32_t max_frames) {
    for (std::uint32_t i = 0; i < max_frames; ++i) {
        if (!capture_needs_frame(*this)) return true;
        if (render()) return false;
    }
    // The loop checks before each render, so the outcome of the last frame is checked here. With
    // max_frames 0 this is the whole answer.
    return !capture_needs_frame(*this);
}

bool Renderer::drain_capture_until(std::chrono::nanoseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (!capture_needs_frame(*this)) return true;
    for (;;) {
        // Checked between frames only, so a slow render can overrun the timeout. An idle renderer
        // has already returned true, even for a timeout of zero.
        if (std::chrono::steady_clock::now() - start >= timeout) return false;
        if (render()) return false;
        if (!capture_needs_frame(*this)) return true;
    }
}

void queue_capture(Renderer& r, gpu::CommandEncoder& encoder, const gpu::Texture& frame) {
    // One read-back at a time; further requests wait in pending.
    if (r.captures.in_flight || r.captures.pending.empty()) return;
    std::string path = std::move(r.captures.pending.front());
    r.captures.pending.pop_front();

    CaptureJob job;
    // The size and format come from the configuration, not from the frame, so the frame passed in
    // must match it.
    job.width = r.config.width;
    job.height = r.config.height;
    job.padded_row_bytes = padded_row_bytes(job.width);
    job.bgra = format_is_bgra(r.config.format);
    job.path = std::move(path);
    auto buffer = r.device.create_buffer({"frame-capture", std::uint64_t(job.padded_row_bytes) * job.height,
                                          gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
    if (!buffer) {
        log::emit(log::Level::Warn, CAPTURE_QUEUE, "capture: read-back buffer not made",
                  {{"path", job.path}, {"error", buffer.error()}});
        // The path has already left the queue, so it is recorded as failed to keep it visible to
        // queries.
        r.finish_capture(std::move(job.path), CaptureState::Failed);
        return;
    }
    job.buffer = std::move(*buffer);
    // Only records the copy; the caller has to submit the encoder before the buffer is mapped.
    encoder.copy_texture_to_buffer(frame, {}, job.buffer, {0, job.padded_row_bytes, job.height},
                                   {job.width, job.height, 1});
    // Starts the clock that poll_capture measures the read-back timeout against.
    job.started = std::chrono::steady_clock::now();
    r.captures.in_flight = std::move(job);
}

}  // namespace vlk_graphics
