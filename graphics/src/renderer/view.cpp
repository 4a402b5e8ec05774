// What the client changes between frames: the window's size, the zoom, vertical
// synchronisation and the background picture.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>

#include "../codecs/plan.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"
#include "vlk_platform/files.hpp"

namespace vlk_graphics {

namespace {

constexpr const char* VIEW = "vlk_graphics::renderer::view";

void configure(Renderer& r) {
    auto configured = r.surface->configure(r.device, r.config);
    if (!configured) log::emit(log::Level::Warn, VIEW, "surface not reconfigured", {{"error", configured.error()}});
}

// The decoder each extension names. The content is never examined to guess a format: a
// PNG named .jpg is not a JPEG and does not load.
vlk_platform::Result<codecs::Format> format_for(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".png") return codecs::Format::Png;
    if (ext == ".jpg" || ext == ".jpeg") return codecs::Format::Jpeg;
    // Formats with no decoder here that is written for untrusted input.
    static constexpr std::array<std::string_view, 9> unread{".bmp", ".gif", ".tga", ".psd", ".hdr",
                                                            ".pic", ".pnm", ".ppm", ".pgm"};
    if (std::find(unread.begin(), unread.end(), ext) != unread.end()) {
        return vlk_platform::err("pictures of the " + ext + " format are not read: only PNG and JPEG are");
    }
    return vlk_platform::err("the image format could not be determined");
}

// The picture of the file, brought inside BACKGROUND_SIDE. The format comes from the name
// and the file's size from the file system, each checked before anything is read; the
// file is then read only as far as the decoder asks, so a picture past the limits is
// refused by its header, and its rows go through the resizer as they are decoded, never
// kept whole.
vlk_platform::Result<DecodedImage> read_picture(const std::filesystem::path& path, std::uint32_t largest) {
    auto format = format_for(path);
    if (!format) return std::move(format).take_error();
    const codecs::Plan plan = codecs::background_plan(largest);
    const PictureLimits& limits = plan.limits;
    auto file = vlk_platform::File::open_read(path);
    if (!file) return std::move(file).take_error();
    auto size = file->regular_size();
    if (!size) return std::move(size).take_error();
    if (!*size) return vlk_platform::err("not a regular file");
    const std::uint64_t limit = most_file_bytes(limits.pixels);
    const std::string too_large = "file larger than " + std::to_string(limit) + " bytes, the most a picture of " +
                                  std::to_string(limits.pixels) + " pixels can take";
    if (**size > limit) return vlk_platform::err(too_large);
    // Counted as read, so that a file that grows (or one of /proc, which says it is empty)
    // cannot give more.
    std::uint64_t read = 0;
    codecs::Reader reader = [&](std::uint8_t* buffer, std::size_t n) -> vlk_platform::Result<std::size_t> {
        auto got = file->read(reinterpret_cast<char*>(buffer), n);
        if (!got) return got;
        read += *got;
        if (read > limit) return vlk_platform::err(too_large);
        return got;
    };
    return codecs::decode(*format, reader, plan);
}

}  // namespace

void Renderer::resize(std::uint32_t width, std::uint32_t height) {
    const auto [w, h] = clamp_surface_size(width, height);
    config.width = w;
    config.height = h;
    if (surface) {
        configure(*this);
    } else {
        offscreen_frame.reset();
    }
}

void Renderer::zoom_by(float factor, float focal_x, float focal_y) {
    // A factor or focus that is not finite would make the zoom or the pan NaN for good.
    if (!std::isfinite(factor) || !std::isfinite(focal_x) || !std::isfinite(focal_y)) return;
    const auto [x, y, z] = zoom_focal(pan[0], pan[1], zoom, factor, focal_x, focal_y);
    pan = {x, y};
    zoom = z;
}

void Renderer::set_vsync(bool on) {
    if (!surface) return;
    auto offered = [&](gpu::PresentMode mode) {
        return std::find(present_modes.begin(), present_modes.end(), mode) != present_modes.end();
    };
    gpu::PresentMode wanted = gpu::PresentMode::Fifo;
    if (!on && offered(gpu::PresentMode::Mailbox)) {
        wanted = gpu::PresentMode::Mailbox;
    } else if (!on && offered(gpu::PresentMode::Immediate)) {
        wanted = gpu::PresentMode::Immediate;
    }
    if (wanted == config.present_mode) return;
    config.present_mode = wanted;
    configure(*this);
}

bool Renderer::load_background(const std::filesystem::path& path) {
    auto picture = read_picture(path, max_image_side());
    if (picture) {
        auto texture = Texture::build(device, queue, painter.bind_group_layout, picture->width, picture->height,
                                      picture->rgba, gpu::TextureFormat::Rgba8UnormSrgb, true);
        if (texture) {
            background = std::move(*texture);
            log::emit(log::Level::Info, VIEW, "background image loaded",
                      {{"w", std::to_string(picture->width)}, {"h", std::to_string(picture->height)}});
            return true;
        }
        picture = vlk_platform::Result<DecodedImage>(vlk_platform::err(texture.error()));
    }
    log::emit(log::Level::Warn, VIEW, "background image load failed", {{"e", picture.error()}, {"path", path.string()}});
    return false;
}

}  // namespace vlk_graphics
