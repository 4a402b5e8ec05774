#include "vlk_graphics/texture.hpp"

#include <stb_image_resize.h>

#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "codecs/stb_codec.hpp"

namespace vlk_graphics {
namespace {

constexpr std::uint32_t cell_side = 32;

// A window into decoded pixels: a rectangle of an image, as the resizer reads it.
struct View {
    const std::uint8_t* first = nullptr;  // top-left pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
};

View whole(const DecodedImage& image) {
    return View{image.rgba.data(), image.width, image.height, std::size_t(image.width) * 4};
}

// The crop's rectangle, or none when it does not lie inside the image. In 64 bits, so
// x + w cannot wrap round and pass for inside.
std::optional<View> cut(const DecodedImage& image, const Crop& crop) {
    auto [x, y, w, h] = crop;
    if (std::uint64_t(x) + w > image.width || std::uint64_t(y) + h > image.height) return std::nullopt;
    View v = whole(image);
    v.first += std::size_t(y) * v.stride + std::size_t(x) * 4;
    v.width = w;
    v.height = h;
    return v;
}

DecodedImage copy(const View& v) {
    DecodedImage out{v.width, v.height, std::vector<std::uint8_t>(std::size_t(v.width) * v.height * 4)};
    std::size_t row = std::size_t(v.width) * 4;
    for (std::uint32_t r = 0; r < v.height; ++r) {
        std::memcpy(out.rgba.data() + r * row, v.first + r * v.stride, row);
    }
    return out;
}

// Exactly side x side, each channel filtered on its own with the triangle filter. Empty
// views and sides are refused by the callers before they get here.
std::optional<DecodedImage> resize(const View& v, std::uint32_t side) {
    constexpr std::uint32_t int_max = INT_MAX;
    if (v.width == 0 || v.height == 0 || side == 0) return std::nullopt;
    if (v.width > int_max || v.height > int_max || side > int_max / 4 || v.stride > int_max) return std::nullopt;
    DecodedImage out{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4)};
    int ok = stbir_resize_uint8_generic(v.first, int(v.width), int(v.height), int(v.stride), out.rgba.data(),
                                        int(side), int(side), int(side * 4), 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                        STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

namespace codecs {

vlk_platform::Result<DecodedImage> decode_with(const StbCodec& codec, std::span<const std::uint8_t> bytes,
                                               std::uint32_t largest) {
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) {
        return vlk_platform::err("image data too large");
    }
    auto failed = [&] {
        const char* why = codec.failure_reason();
        return vlk_platform::err(why ? why : "unknown image error");
    };
    auto outside = [&](int w, int h) -> std::optional<vlk_platform::Error> {
        if (w <= 0 || h <= 0) return vlk_platform::err("image has no pixels");
        if (std::uint32_t(w) <= largest && std::uint32_t(h) <= largest) return std::nullopt;
        return vlk_platform::err("image of " + std::to_string(w) + " x " + std::to_string(h) +
                                 " pixels has a side larger than " + std::to_string(largest));
    };
    // The header's size first: a picture out of bounds costs no decoding and no memory.
    int w = 0, h = 0;
    if (!codec.info(bytes.data(), int(bytes.size()), &w, &h)) return failed();
    if (auto e = outside(w, h)) return std::move(*e);
    std::unique_ptr<std::uint8_t, void (*)(void*)> pixels(codec.load_rgba(bytes.data(), int(bytes.size()), &w, &h),
                                                          codec.release);
    if (!pixels) return failed();
    if (auto e = outside(w, h)) return std::move(*e);
    DecodedImage out{std::uint32_t(w), std::uint32_t(h), {}};
    out.rgba.assign(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h) * 4);
    return out;
}

}  // namespace codecs

vlk_platform::Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t largest) {
    return codecs::decode_with(codecs::ANY_FORMAT, bytes, largest);
}

std::optional<DecodedImage> decode_png_rgba(std::span<const std::uint8_t> bytes, std::optional<Crop> crop,
                                            std::optional<std::uint32_t> side) {
    // Before anything is decoded or allocated.
    if (side && *side > MAX_IMAGE_SIDE) return std::nullopt;
    auto decoded = decode_image(bytes);
    if (!decoded) return std::nullopt;
    View v = whole(*decoded);
    if (crop) {
        auto inside = cut(*decoded, *crop);
        if (!inside || inside->width == 0 || inside->height == 0) return std::nullopt;
        v = *inside;
    }
    if (side) return resize(v, *side);
    if (!crop) return std::move(*decoded);
    return copy(v);
}

std::optional<std::vector<std::uint8_t>> decode_png_to_cell(std::span<const std::uint8_t> bytes) {
    auto decoded = decode_image(bytes);
    if (!decoded) return std::nullopt;
    auto cell = resize(whole(*decoded), cell_side);
    if (!cell) return std::nullopt;
    return std::move(cell->rgba);
}

std::optional<std::vector<std::uint8_t>> decode_png_half_to_cell(std::span<const std::uint8_t> bytes, bool lower) {
    auto decoded = decode_image(bytes);
    if (!decoded || decoded->height < 2) return std::nullopt;
    std::uint32_t half = decoded->height / 2;
    auto v = cut(*decoded, Crop{0, lower ? half : 0, decoded->width, half});
    if (!v) return std::nullopt;
    auto cell = resize(*v, cell_side);
    if (!cell) return std::nullopt;
    return std::move(cell->rgba);
}

}  // namespace vlk_graphics

namespace vlk_graphics {

std::atomic<std::uint64_t> NEXT_TEXTURE_ID{1};

namespace {

// 0 < side <= the device's largest, and exactly 4 bytes a pixel, counted in 64 bits.
vlk_platform::Result<void> check_size(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    std::uint32_t largest = device.limits().max_texture_dimension_2d;
    if (width == 0 || height == 0 || width > largest || height > largest) {
        return vlk_platform::err("texture size " + std::to_string(width) + " x " + std::to_string(height) +
                                 " is outside 1 to " + std::to_string(largest));
    }
    return {};
}

vlk_platform::Result<void> check_bytes(std::size_t have, std::uint32_t width, std::uint32_t height) {
    std::uint64_t want = 4ull * width * height;
    if (have != want) {
        return vlk_platform::err("texture data of " + std::to_string(have) + " bytes for " + std::to_string(width) +
                                 " x " + std::to_string(height) + " pixels, which need " + std::to_string(want));
    }
    return {};
}

}  // namespace

gpu::BindGroupLayout texture_bind_group_layout(const gpu::Device& device) {
    using Entry = gpu::BindGroupLayoutEntry;
    return device.create_bind_group_layout(gpu::BindGroupLayoutDescriptor{
        "sprite-texture-bgl",
        {Entry{0, gpu::ShaderStage::FRAGMENT, Entry::Kind::Texture, true},
         Entry{1, gpu::ShaderStage::FRAGMENT, Entry::Kind::Sampler, true}}});
}

vlk_platform::Result<gpu::BindGroup> Texture::bind(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                   const gpu::TextureView& view, bool linear) {
    gpu::FilterMode filter = linear ? gpu::FilterMode::Linear : gpu::FilterMode::Nearest;
    gpu::SamplerDescriptor sd;
    sd.label = "sprite-sampler";
    sd.mag_filter = filter;
    sd.min_filter = filter;
    gpu::Sampler sampler = device.create_sampler(sd);
    return device.create_bind_group(gpu::BindGroupDescriptor{"sprite-bind-group", layout, {{0, view}, {1, sampler}}});
}

vlk_platform::Result<Texture> Texture::finish(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                              gpu::Texture texture, bool linear) {
    auto view = texture.create_view();
    if (!view) return std::move(view).take_error();
    auto group = bind(device, layout, *view, linear);
    if (!group) return std::move(group).take_error();
    Texture out;
    out.width = texture.width();
    out.height = texture.height();
    out.id = NEXT_TEXTURE_ID.fetch_add(1, std::memory_order_relaxed);
    out.bind_group = std::move(*group);
    out.texture = std::move(texture);
    out.view = std::move(*view);
    return out;
}

vlk_platform::Result<Texture> Texture::build(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::BindGroupLayout& layout, std::uint32_t width,
                                             std::uint32_t height, std::span<const std::uint8_t> bytes,
                                             gpu::TextureFormat format, bool linear) {
    if (auto ok = check_size(device, width, height); !ok) return std::move(ok).take_error();
    if (auto ok = check_bytes(bytes.size(), width, height); !ok) return std::move(ok).take_error();
    auto texture = device.create_texture(gpu::TextureDescriptor{
        "sprite-texture", gpu::Extent3d{width, height, 1}, format,
        gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::COPY_DST, {}});
    if (!texture) return std::move(texture).take_error();
    auto written = queue.write_texture(*texture, gpu::Origin3d{}, bytes, gpu::ImageDataLayout{0, 4 * width, height},
                                       gpu::Extent3d{width, height, 1});
    if (!written) return std::move(written).take_error();
    return finish(device, layout, std::move(*texture), linear);
}

vlk_platform::Result<Texture> Texture::empty(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::BindGroupLayout& layout, std::uint32_t width,
                                             std::uint32_t height) {
    // Checked before the zero bytes are allocated, so a huge size never gets that far.
    if (auto ok = check_size(device, width, height); !ok) return std::move(ok).take_error();
    std::vector<std::uint8_t> zeros(std::size_t(width) * height * 4);
    return build(device, queue, layout, width, height, zeros, gpu::TextureFormat::Rgba8UnormSrgb, false);
}

vlk_platform::Result<Texture> Texture::empty_linear(const gpu::Device& device, const gpu::Queue& queue,
                                                    const gpu::BindGroupLayout& layout, std::uint32_t width,
                                                    std::uint32_t height) {
    if (auto ok = check_size(device, width, height); !ok) return std::move(ok).take_error();
    std::vector<std::uint8_t> zeros(std::size_t(width) * height * 4);
    return build(device, queue, layout, width, height, zeros, gpu::TextureFormat::Rgba8Unorm, true);
}

vlk_platform::Result<Texture> Texture::from_rgba(const gpu::Device& device, const gpu::Queue& queue,
                                                 const gpu::BindGroupLayout& layout, std::uint32_t width,
                                                 std::uint32_t height, std::span<const std::uint8_t> bytes) {
    return build(device, queue, layout, width, height, bytes, gpu::TextureFormat::Rgba8UnormSrgb, false);
}

std::variant<Texture, RendererError> Texture::from_png_bytes(const gpu::Device& device, const gpu::Queue& queue,
                                                             const gpu::BindGroupLayout& layout,
                                                             std::span<const std::uint8_t> encoded) {
    // A picture the device cannot hold is refused by its header, before it is decoded.
    auto image = decode_image(encoded, device.limits().max_texture_dimension_2d);
    if (!image) return RendererError::image_decode(image.error());
    auto texture = from_rgba(device, queue, layout, image->width, image->height, image->rgba);
    if (!texture) return RendererError::image_decode(texture.error());
    return std::move(*texture);
}

vlk_platform::Result<Texture> Texture::render_target(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                     std::uint32_t width, std::uint32_t height,
                                                     gpu::TextureFormat format,
                                                     std::vector<gpu::TextureFormat> view_formats) {
    if (auto ok = check_size(device, width, height); !ok) return std::move(ok).take_error();
    auto texture = device.create_texture(gpu::TextureDescriptor{
        "map-target", gpu::Extent3d{width, height, 1}, format,
        gpu::TextureUsage::COPY_SRC | gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::RENDER_ATTACHMENT,
        std::move(view_formats)});
    if (!texture) return std::move(texture).take_error();
    return finish(device, layout, std::move(*texture), true);
}

vlk_platform::Result<void> Texture::write_region(const gpu::Queue& queue, std::uint32_t x, std::uint32_t y,
                                                 std::uint32_t w, std::uint32_t h,
                                                 std::span<const std::uint8_t> bytes) const {
    if (w == 0 || h == 0 || std::uint64_t(x) + w > width || std::uint64_t(y) + h > height) {
        return vlk_platform::err("region " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                                 std::to_string(x) + ", " + std::to_string(y) + ") is outside the texture of " +
                                 std::to_string(width) + " x " + std::to_string(height));
    }
    if (auto ok = check_bytes(bytes.size(), w, h); !ok) return ok;
    return queue.write_texture(texture, gpu::Origin3d{x, y, 0}, bytes, gpu::ImageDataLayout{0, 4 * w, h},
                               gpu::Extent3d{w, h, 1});
}

vlk_platform::Result<gpu::TextureView> Texture::raw_view() const {
    return texture.create_view(gpu::TextureViewDescriptor{"raw-view", gpu::remove_srgb_suffix(texture.format())});
}

}  // namespace vlk_graphics
