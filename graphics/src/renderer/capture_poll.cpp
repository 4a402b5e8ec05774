// The per-frame poll of captures: saves collected, the read-back's mapping checked without
// waiting, the save thread started; and the blocking read-back of the offscreen frame.

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "frame_steps.hpp"
#include "vlk_graphics/log.hpp"

namespace vlk_graphics {

namespace {

// Carries a capture from a copied GPU buffer to a PNG file without stalling the frame.
// begin_capture_mapping asks for the buffer, later calls of poll_capture look for the answer,
// convert the pixels and hand them to a detached thread, and a still later poll collects that
// thread's result into the finished list. The renderer's captures state is touched only on the
// calling side; a save thread works on values it owns and reports through a Flag. offscreen_rgba
// runs copy, submit, map and wait in a single blocking call instead.
constexpr const char* POLL = "vlk_graphics::renderer::capture_poll";

// Requests the read mapping of the whole buffer; the channel reports whether it succeeded,
// and reports gone when the GPU layer drops the request without answering.
Flag map_for_reading(const gpu::Buffer& buffer) {
    auto [flag, sender] = Flag::make();
    // Shared ownership keeps the lambda copyable even if the sender can only be moved, and keeps
    // the sender alive until the callback itself is destroyed.
    auto shared = std::make_shared<Flag::Sender>(std::move(sender));
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [shared](bool ok) { shared->send(ok); });
    return flag;
}

// One save: waits for the save of the same path started before it, so that the two never
// write the same temporary file at once and the file ends up holding the later frame.
void save_thread(Flag::Sender done, std::optional<Flag> before, std::string path, std::vector<std::uint8_t> rgba,
                 std::uint32_t width, std::uint32_t height) {
    // The earlier save's outcome is ignored: whether it succeeded or failed, this one goes ahead
    // once it is over.
    if (before) before->wait();
    auto saved = save_capture_png(path, rgba, width, height);
    if (!saved) {
        log::emit(log::Level::Warn, POLL, "capture: save failed", {{"e", saved.error()}});
    } else {
        log::emit(log::Level::Info, POLL, "capture: frame saved", {{"path", path}});
    }
    // Sent last, because a later save of the same path waits on this flag and may start writing as
    // soon as it arrives.
    done.send(saved.ok());
}

void start_save(Renderer& r, std::string path, std::vector<std::uint8_t> rgba, std::uint32_t width,
                std::uint32_t height) {
    std::optional<Flag> before;
    for (const RunningSave& save : r.captures.saves) {
        // No break here: saves are kept in start order, so the last match is the newest. A third
        // save of one path waits for the second, which itself waited for the first.
        if (save.path == path) before = save.done;
    }
    auto [flag, sender] = Flag::make();
    try {
        // The path is copied because the list entry below still needs it, while the pixels are
        // moved. The thread is detached, so it must not refer to the renderer.
        std::thread(save_thread, std::move(sender), std::move(before), path, std::move(rgba), width, height).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    r.captures.saves.push_back({std::move(path), std::move(flag)});
}

// Needs a job in flight. The path is taken out first, since the reset destroys the job together
// with its buffer.
void fail_in_flight(Renderer& r, const char* message) {
    std::string path = std::move(r.captures.in_flight->path);
    r.captures.in_flight.reset();
    log::emit(log::Level::Warn, POLL, message, {{"path", path}});
    r.finish_capture(std::move(path), CaptureState::Failed);
}

}  // namespace

void begin_capture_mapping(Renderer& r) {
    // The check on mapping makes this safe to call every frame: a job's buffer is requested once.
    if (r.captures.in_flight && !r.captures.in_flight->mapping) {
        r.captures.in_flight->mapping = map_for_reading(r.captures.in_flight->buffer);
    }
}

// Drops the oldest results first, so the list stays within its limit and old paths are eventually
// forgotten.
void Renderer::finish_capture(std::string path, CaptureState state) {
    while (captures.finished.size() >= CAPTURE_FINISHED_LIMIT) captures.finished.pop_front();
    captures.finished.emplace_back(std::move(path), state);
}

void Renderer::poll_capture() {
    std::vector<std::pair<std::string, CaptureState>> collected;
    // Runs before the early return below, so finished saves are collected even when no read-back
    // is in flight. Empty means still saving; False and Gone both count as failed. The path may be
    // moved out because the entry is erased right after.
    std::erase_if(captures.saves, [&](RunningSave& save) {
        const Flag::Poll p = save.done.try_receive();
        if (p == Flag::Poll::Empty) return false;
        collected.emplace_back(std::move(save.path), p == Flag::Poll::True ? CaptureState::Saved : CaptureState::Failed);
        return true;
    });
    for (auto& [path, state] : collected) finish_capture(std::move(path), state);

    if (!captures.in_flight) return;
    // Lets the GPU layer run finished callbacks without blocking; it comes before try_receive so
    // that an answer can be seen in this same call.
    device.poll(gpu::Maintain::Poll);
    CaptureJob& job = *captures.in_flight;
    // A job whose mapping was not yet requested reads as Empty, so the timeout below covers it
    // too.
    const Flag::Poll mapped = job.mapping ? job.mapping->try_receive() : Flag::Poll::Empty;
    if (mapped == Flag::Poll::False || mapped == Flag::Poll::Gone) {
        fail_in_flight(*this, "capture: buffer mapping failed");
        return;
    }
    if (mapped == Flag::Poll::Empty) {
        if (std::chrono::steady_clock::now() - job.started > readback_timeout) {
            fail_in_flight(*this, "capture: readback timed out, abandoning");
        }
        return;
    }

    // The slot is emptied before the conversion, so every exit below leaves room for the next
    // pending capture.
    CaptureJob done = std::move(*captures.in_flight);
    captures.in_flight.reset();
    const auto range = done.buffer.mapped_range();
    // Widened before multiplying: 65536 bytes a row times 65536 rows is 4294967296, which would
    // wrap to 0 in 32 bits.
    const std::uint64_t needed = std::uint64_t(done.padded_row_bytes) * done.height;
    if (range.size() < needed) {
        log::emit(log::Level::Warn, POLL, "capture: mapped range unavailable", {{"path", done.path}});
        finish_capture(std::move(done.path), CaptureState::Failed);
        return;
    }
    auto rgba = readback_to_rgba(range, done.width, done.height, done.padded_row_bytes, done.bgra);
    // Only after the conversion, which reads the mapped memory; rgba holds its own copy by now.
    done.buffer.unmap();
    start_save(*this, std::move(done.path), std::move(rgba), done.width, done.height);
}

// Blocks until the GPU has finished. Gives nullopt when there is no offscreen frame or when any
// step fails, without logging the reason.
std::optional<std::vector<std::uint8_t>> Renderer::offscreen_rgba() {
    if (!offscreen_frame) return std::nullopt;
    const gpu::Texture& texture = *offscreen_frame;
    const std::uint32_t width = texture.width(), height = texture.height();
    const std::uint32_t row = padded_row_bytes(width);
    auto buffer = device.create_buffer(
        {"offscreen-readback", std::uint64_t(row) * height, gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
    if (!buffer) return std::nullopt;
    auto encoder = device.create_command_encoder({"offscreen-readback"});
    encoder.copy_texture_to_buffer(texture, {}, *buffer, {0, row, height}, {width, height, 1});
    auto commands = encoder.finish();
    if (!commands) return std::nullopt;
    std::vector<gpu::CommandBuffer> list;
    list.push_back(std::move(*commands));
    // The copy has to be submitted before the mapping is requested, or the wait would have no
    // copied pixels to deliver.
    if (!queue.submit(std::move(list))) return std::nullopt;
    Flag mapped = map_for_reading(*buffer);
    device.poll(gpu::Maintain::Wait);
    // The wait above runs the mapping callback; a request still unanswered counts as failed.
    if (mapped.try_receive() != Flag::Poll::True) return std::nullopt;
    auto rgba = readback_to_rgba(buffer->mapped_range(), width, height, row, format_is_bgra(texture.format()));
    buffer->unmap();
    return rgba;
}

}  // namespace vlk_graphics
