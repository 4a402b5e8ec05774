// What the client changes between frames: the window's size, the zoom, vertical
// synchronisation and the background picture.

#include <stb_image_resize.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <utility>

#include "../codecs/stb_codec.hpp"
#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"
#include "vlk_platform/files.hpp"

namespace vlk_graphics {

namespace {

constexpr const char* VIEW = "vlk_graphics::renderer::view";
constexpr std::uint32_t BACKGROUND_SIDE = 2048;

void configure(Renderer& r) {
    auto configured = r.surface->configure(r.device, r.config);
    if (!configured) log::emit(log::Level::Warn, VIEW, "surface not reconfigured", {{"error", configured.error()}});
}

// The decoder each extension names. The content is never examined to guess a format: a
// PNG named .jpg is not a JPEG and does not load.
const codecs::StbCodec* decoder_for(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr std::array<std::pair<std::string_view, const codecs::StbCodec*>, 12> by_extension{{
        {".png", &codecs::PNG},
        {".jpg", &codecs::JPEG},
        {".jpeg", &codecs::JPEG},
        {".bmp", &codecs::BMP},
        {".gif", &codecs::GIF},
        {".tga", &codecs::TGA},
        {".psd", &codecs::PSD},
        {".hdr", &codecs::HDR},
        {".pic", &codecs::PIC},
        {".pnm", &codecs::PNM},
        {".ppm", &codecs::PNM},
        {".pgm", &codecs::PNM},
    }};
    for (const auto& [known, codec] : by_extension) {
        if (ext == known) return codec;
    }
    return nullptr;
}

// The whole file, when it is a regular file of at most `limit` bytes; anything else is
// refused before it is read. The file is opened without waiting, so that a FIFO cannot hold
// the frame up, and read in pieces up to the limit, so that a file that grows (or one of
// /proc, which says it is empty) cannot take more.
vlk_platform::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::uint64_t limit,
                                                          const std::string& too_large) {
    auto file = vlk_platform::File::open_read(path);
    if (!file) return std::move(file).take_error();
    auto size = file->regular_size();
    if (!size) return std::move(size).take_error();
    if (!*size) return vlk_platform::err("not a regular file");
    if (**size > limit) return vlk_platform::err(too_large);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(**size));
    std::array<char, 64 * 1024> piece;
    for (;;) {
        auto n = file->read(piece.data(), piece.size());
        if (!n) return std::move(n).take_error();
        if (*n == 0) return bytes;
        if (bytes.size() + *n > limit) return vlk_platform::err(too_large);
        bytes.insert(bytes.end(), piece.data(), piece.data() + *n);
    }
}

// The size that fits inside side x side with the aspect kept, each side rounded and at
// least 1.
std::array<std::uint32_t, 2> fit_inside(std::uint32_t w, std::uint32_t h, std::uint32_t side) {
    const double ratio = std::min(double(side) / w, double(side) / h);
    return {std::max<std::uint32_t>(std::uint32_t(std::lround(w * ratio)), 1),
            std::max<std::uint32_t>(std::uint32_t(std::lround(h * ratio)), 1)};
}

// The picture of the file, brought inside BACKGROUND_SIDE. Neither the file nor the picture
// may be larger than a picture of the device's largest side: the format comes from the
// name, the file's size from the file system and the picture's from its header, each
// checked before anything is read or decoded.
vlk_platform::Result<DecodedImage> read_picture(const std::filesystem::path& path, std::uint32_t largest) {
    const codecs::StbCodec* codec = decoder_for(path);
    if (!codec) return vlk_platform::err("the image format could not be determined");
    // Nine bytes a pixel: 16-bit RGBA samples, the widest the codec reads, with room for row
    // filters and framing; and a megabyte of headers and metadata.
    const std::uint64_t limit = 9ull * largest * largest + (1ull << 20);
    auto bytes = read_file(path, limit,
                           "file larger than " + std::to_string(limit) + " bytes, the most a picture of " +
                               std::to_string(largest) + " x " + std::to_string(largest) + " pixels can take");
    if (!bytes) return std::move(bytes).take_error();
    auto decoded = codecs::decode_with(*codec, *bytes, largest);
    if (!decoded) return decoded;
    DecodedImage& image = *decoded;
    if (image.width <= BACKGROUND_SIDE && image.height <= BACKGROUND_SIDE) return decoded;
    const auto [w, h] = fit_inside(image.width, image.height, BACKGROUND_SIDE);
    DecodedImage small{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    if (!stbir_resize_uint8_generic(image.rgba.data(), int(image.width), int(image.height), int(image.width * 4),
                                    small.rgba.data(), int(w), int(h), int(w * 4), 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr)) {
        return vlk_platform::err("image could not be resized");
    }
    return small;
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
