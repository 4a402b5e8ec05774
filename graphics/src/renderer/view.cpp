// What the client changes between frames: the window's size, the zoom, vertical
// synchronisation and the background picture.

#include <stb_image_resize.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

namespace {

constexpr const char* VIEW = "vlk_graphics::renderer::view";
constexpr std::uint32_t BACKGROUND_SIDE = 2048;

void configure(Renderer& r) {
    auto configured = r.surface->configure(r.device, r.config);
    if (!configured) log::emit(log::Level::Warn, VIEW, "surface not reconfigured", {{"error", configured.error()}});
}

// The formats the image codec decodes, by the file name's extension.
bool decodable_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr std::array<const char*, 12> known = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tga",
                                                          ".psd", ".hdr", ".pic", ".pnm", ".ppm", ".pgm"};
    return std::find(known.begin(), known.end(), ext) != known.end();
}

// The size that fits inside side x side with the aspect kept, each side rounded and at
// least 1.
std::array<std::uint32_t, 2> fit_inside(std::uint32_t w, std::uint32_t h, std::uint32_t side) {
    const double ratio = std::min(double(side) / w, double(side) / h);
    return {std::max<std::uint32_t>(std::uint32_t(std::lround(w * ratio)), 1),
            std::max<std::uint32_t>(std::uint32_t(std::lround(h * ratio)), 1)};
}

vlk_platform::Result<DecodedImage> read_picture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return vlk_platform::err(std::generic_category().message(errno ? errno : ENOENT));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return vlk_platform::err(std::generic_category().message(errno ? errno : EIO));
    if (!decodable_extension(path)) return vlk_platform::err("the image format could not be determined");
    auto decoded = decode_image(bytes);
    if (!decoded) return decoded;
    DecodedImage& image = *decoded;
    if (image.width <= BACKGROUND_SIDE && image.height <= BACKGROUND_SIDE) return decoded;
    if (image.width > INT_MAX / 4 || image.height > INT_MAX) return vlk_platform::err("image too large to resize");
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
    // A factor that is not finite would make the zoom NaN, and with it the pan.
    if (!std::isfinite(factor)) return;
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
    auto picture = read_picture(path);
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
