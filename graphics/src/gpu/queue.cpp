// The queue's writes, and the completion of submitted work: fences retired, buffers mapped
// for reading, callbacks run.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace vlk_graphics::gpu {
namespace detail {

// Retires submissions oldest first and stops at the first fence not yet signalled. It then maps
// the buffers whose awaited work is finished, and last runs the callbacks that had nothing to wait
// for. Without wait each fence gets one zero-timeout look; with wait the loop repeats one-second
// waits until the fence leaves the timed-out state. Callbacks run on the calling thread, inside
// this call.
void DeviceImpl::retire(bool wait) {
    make_current();
    while (!in_flight.empty()) {
        auto& s = in_flight.front();
        // The flush bit pushes the fence command to the driver; an unflushed fence might never
        // signal, and the waiting loop would not end.
        GLenum r = glClientWaitSync(s.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        while (wait && r == GL_TIMEOUT_EXPIRED) r = glClientWaitSync(s.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
        if (r == GL_TIMEOUT_EXPIRED) break;
        glDeleteSync(s.fence);
        finished = s.index;
        // The callbacks are moved out first because pop_front destroys the entry that s refers to.
        // They run after the pop, so a callback that looks at in_flight no longer finds this
        // submission there.
        auto done = std::move(s.done);
        in_flight.pop_front();  // drops the shares of what that work used
        for (auto& f : done) f();
    }
    // With no fence left, all submitted work counts as finished. This lets a map requested while
    // nothing was in flight ripen at once, its after being equal to submitted.
    if (in_flight.empty()) finished = submitted;

    std::vector<PendingMap> ready;
    // A map ripens when finished reaches the submission count noted at its request: with after 5
    // and finished 3 it stays queued. Ripe entries are moved to a list of their own before any
    // callback runs, so a callback may call map_async, which appends to maps, without upsetting
    // this pass.
    std::erase_if(maps, [&](PendingMap& m) {
        if (m.after > finished) return false;
        ready.push_back(std::move(m));
        return true;
    });
    for (auto& m : ready) {
        auto& b = *m.buffer;
        b.map_pending = false;
        glBindBuffer(GL_COPY_READ_BUFFER, b.name);
        void* p = glMapBufferRange(GL_COPY_READ_BUFFER, static_cast<GLintptr>(m.offset),
                                   static_cast<GLsizeiptr>(m.size), GL_MAP_READ_BIT);
        // The mapping belongs to the buffer object and not to the binding point, so the pointer
        // stays valid after the unbind, until unmap.
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        b.mapped = static_cast<const std::uint8_t*>(p);
        b.mapped_size = p ? m.size : 0;
        m.callback(p != nullptr);
    }
    // Taken out whole before running: a callback that queues another one adds it to the emptied
    // done_now, where it waits for the next retire instead of growing the list being walked.
    auto now = std::move(done_now);
    done_now.clear();
    for (auto& f : now) f();
}

}  // namespace detail

using namespace detail;

// Fences, map requests and queued callbacks make progress through this call. The result is true
// when no submission is in flight after the callbacks have run.
bool Device::poll(Maintain maintain) const {
    p_->retire(maintain == Maintain::Wait);
    return p_->in_flight.empty();
}

// ---------------------------------------------------------------------------------------
// Queue

Result<void> Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const {
    if (!buffer || buffer.p_->device.get() != p_.get()) return vlk_platform::err("buffer write: the buffer is not of this device");
    const auto& b = *buffer.p_;
    if (!(b.desc.usage & BufferUsage::COPY_DST)) {
        return vlk_platform::err(fmt::format("buffer write: {} is not a copy destination", b.desc.label));
    }
    if (offset % COPY_BUFFER_ALIGNMENT || data.size() % COPY_BUFFER_ALIGNMENT) {
        return vlk_platform::err(fmt::format("buffer write to {}: offset {} and size {} must be multiples of 4",
                                             b.desc.label, offset, data.size()));
    }
    // The offset is compared first because the subtraction is unsigned: for a buffer of 16 bytes
    // and an offset of 20, 16 - 20 would wrap to a huge room and let the write through.
    if (offset > b.desc.size || data.size() > b.desc.size - offset) {
        return vlk_platform::err(fmt::format("buffer write of {} bytes at {} runs past the end of {} ({} bytes)",
                                             data.size(), offset, b.desc.label, b.desc.size));
    }
    if (b.mapped || b.map_pending) return vlk_platform::err(fmt::format("buffer write: {} is mapped", b.desc.label));
    // An empty write succeeds, but only after the checks, so a wrong usage or offset is still
    // reported.
    if (data.empty()) return {};
    p_->make_current();
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return {};
}

Result<void> Queue::write_texture(const Texture& texture, Origin3d origin, std::span<const std::uint8_t> data,
                                  const ImageDataLayout& layout, Extent3d size) const {
    if (!texture || texture.p_->device.get() != p_.get()) return vlk_platform::err("texture write: the texture is not of this device");
    const auto& t = *texture.p_;
    const std::string& name = t.desc.label;
    if (!(t.desc.usage & TextureUsage::COPY_DST)) {
        return vlk_platform::err(fmt::format("texture write: {} is not a copy destination", name));
    }
    if (size.depth_or_array_layers != 1 || origin.z != 0) return vlk_platform::err("texture write: one layer only");
    // Widened to 64 bits so that x + w and y + h cannot wrap in the bounds test.
    const std::uint64_t x = origin.x, y = origin.y, w = size.width, h = size.height;
    if (x + w > t.desc.size.width || y + h > t.desc.size.height) {
        return vlk_platform::err(fmt::format("texture write of {} x {} at ({}, {}) lies outside {} ({} x {})", w, h, x,
                                             y, name, t.desc.size.width, t.desc.size.height));
    }
    if (w == 0 || h == 0) return {};
    const std::uint64_t row = 4 * w;
    if (!layout.bytes_per_row && h > 1) {
        return vlk_platform::err(fmt::format("texture write to {}: several rows need their bytes per row", name));
    }
    const std::uint64_t stride = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(std::min<std::uint64_t>(row, UINT32_MAX)));
    if (stride < row) {
        return vlk_platform::err(fmt::format("texture write to {}: {} bytes per row hold fewer than {} pixels", name,
                                             stride, w));
    }
    if (layout.rows_per_image && *layout.rows_per_image < h) {
        return vlk_platform::err(fmt::format("texture write to {}: {} rows per image are fewer than {}", name,
                                             *layout.rows_per_image, h));
    }
    // The last row needs only its pixels, not the padding after them: 3 x 2 pixels at a stride of
    // 16 from offset 0 need 16 + 12 = 28 bytes. The offset is also tested by itself below, since a
    // huge one could wrap this sum to a small number.
    const std::uint64_t needed = layout.offset + stride * (h - 1) + row;
    if (layout.offset > data.size() || needed > data.size()) {
        return vlk_platform::err(fmt::format("texture write to {} needs {} bytes; {} given", name, needed, data.size()));
    }
    p_->make_current();
    const GlFormat f = gl_format(t.desc.format);
    glBindTexture(GL_TEXTURE_2D, t.name);
    const std::uint8_t* start = data.data() + layout.offset;
    // OpenGL takes the row length in pixels, so a stride of 256 bytes is given as 64. A stride
    // that is no multiple of 4 cannot be expressed that way, and its rows are first copied
    // together without gaps.
    if (stride % 4 == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                        static_cast<GLsizei>(h), f.pixel_format, f.pixel_type, start);
        // The row length is context state; left set, it would skew later uploads that expect tight
        // rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(row * h));
        for (std::uint64_t r = 0; r < h; ++r) std::memcpy(packed.data() + r * row, start + r * stride, row);
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                        static_cast<GLsizei>(h), f.pixel_format, f.pixel_type, packed.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return {};
}

// The callback joins the newest submission and so runs once that one and those before it are
// retired. With nothing in flight it is queued for the next retire, not called from here.
void Queue::on_submitted_work_done(std::function<void()> callback) const {
    if (p_->in_flight.empty()) {
        p_->done_now.push_back(std::move(callback));
    } else {
        p_->in_flight.back().done.push_back(std::move(callback));
    }
}

// ---------------------------------------------------------------------------------------
// Read-back

void Buffer::map_async(MapMode, std::uint64_t offset, std::uint64_t size, std::function<void(bool)> callback) const {
    auto& b = *p_;
    auto& dev = *b.device;
    // As in write_buffer, offset <= size comes before the subtraction so that it cannot wrap.
    const bool ok = (b.desc.usage & BufferUsage::MAP_READ) && !b.mapped && !b.map_pending && offset <= b.desc.size &&
                    size <= b.desc.size - offset && offset % 8 == 0 && size % 4 == 0;
    if (!ok) {
        // A refusal is also reported from a later retire, so the callback does not run inside
        // map_async.
        dev.done_now.push_back([cb = std::move(callback)] { cb(false); });
        return;
    }
    b.map_pending = true;
    // The entry holds a share of the buffer, keeping it alive until the callback has run. Noting
    // submitted makes the map wait for work handed in so far, not for later submissions.
    dev.maps.push_back(PendingMap{p_, offset, size, dev.submitted, std::move(callback)});
}

std::span<const std::uint8_t> Buffer::mapped_range() const {
    if (!p_->mapped) return {};
    return {p_->mapped, static_cast<std::size_t>(p_->mapped_size)};
}

// Ends the life of spans given out by mapped_range. A request still pending is left alone, since
// mapped is null until retire fulfils it.
void Buffer::unmap() const {
    auto& b = *p_;
    if (!b.mapped) return;
    b.device->make_current();
    glBindBuffer(GL_COPY_READ_BUFFER, b.name);
    glUnmapBuffer(GL_COPY_READ_BUFFER);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    b.mapped = nullptr;
    b.mapped_size = 0;
}

bool Buffer::is_mapped() const { return p_->mapped != nullptr; }

}  // namespace vlk_graphics::gpu
