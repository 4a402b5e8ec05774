/*
 * Decodes PNG and JPEG bytes into RGBA and makes the GPU textures that hold such pixels. The
 * decoding functions describe the crop, size and limits they want in a codecs::Plan and pass it to
 * decode_with(), which picks the decoder from the data itself. The texture makers check the size,
 * create the texture, upload pixels where there are some, and end in Texture::finish(), which adds
 * the view, sampler, bind group and id. Failures come back as results, or as an empty optional in
 * the functions that drop the reason.
 */
#include "vlk_graphics/texture.hpp"

#include <optional>
#include <string>

#include "codecs/plan.hpp"

namespace vlk_graphics {
namespace {

constexpr std::uint32_t cell_side = 32;

// Chooses the decoder from the bytes, not from a name, so callers with "png" in their names take
// JPEG data as well.
vlk_platform::Result<DecodedImage> decode_with(std::span<const std::uint8_t> bytes, const codecs::Plan& plan) {
    auto format = codecs::recognise(bytes);
    if (!format) return vlk_platform::err("the data is neither a PNG nor a JPEG picture");
    return codecs::decode(*format, codecs::memory_reader(bytes), plan);
}

// Takes the plan by value because it sets its own size callback, whatever the picture's size or
// aspect; a region already set by the caller stays in force. The reason for a failure is dropped.
std::optional<std::vector<std::uint8_t>> cell(std::span<const std::uint8_t> bytes, codecs::Plan plan) {
    plan.size = [](std::uint32_t, std::uint32_t) { return std::array<std::uint32_t, 2>{cell_side, cell_side}; };
    auto decoded = decode_with(bytes, plan);
    if (!decoded) return std::nullopt;
    return std::move(decoded->rgba);
}

}  // namespace

// Without a crop or a side, the matching callback stays empty. Both callbacks ignore the picture's
// dimensions they are given and hold copies of the values, so the plan does not refer back to the
// arguments. A side asks for a square, so a picture that is not square is stretched.
vlk_platform::Result<DecodedImage> decode_picture(std::span<const std::uint8_t> bytes, std::optional<Crop> crop,
                                                  std::optional<std::uint32_t> side, PictureLimits limits) {
    codecs::Plan plan{limits, {}, {}};
    if (crop) plan.region = [c = *crop](std::uint32_t, std::uint32_t) -> vlk_platform::Result<Crop> { return c; };
    if (side) plan.size = [s = *side](std::uint32_t, std::uint32_t) { return std::array<std::uint32_t, 2>{s, s}; };
    return decode_with(bytes, plan);
}

// The same as decode_picture() under its default limits, for callers that need no reason for a
// failure.
std::optional<DecodedImage> decode_png_rgba(std::span<const std::uint8_t> bytes, std::optional<Crop> crop,
                                            std::optional<std::uint32_t> side) {
    auto decoded = decode_picture(bytes, crop, side);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::optional<std::vector<std::uint8_t>> decode_png_to_cell(std::span<const std::uint8_t> bytes) {
    return cell(bytes, codecs::Plan{});
}

// Picks the half once the height is known, through the plan's region callback. A height of 65
// gives halves of 32 rows, from row 0 and from row 32; the odd last row, 64, belongs to neither.
std::optional<std::vector<std::uint8_t>> decode_png_half_to_cell(std::span<const std::uint8_t> bytes, bool lower) {
    codecs::Plan plan;
    plan.region = [lower](std::uint32_t width, std::uint32_t height) -> vlk_platform::Result<Crop> {
        // A height of 1 would make a half of no rows.
        if (height < 2) return vlk_platform::err("the picture is less than 2 pixels high");
        const std::uint32_t half = height / 2;
        return Crop{0, lower ? half : 0, width, half};
    };
    return cell(bytes, std::move(plan));
}

// Keeps the picture's own size and full area; only the limit on its side comes from the caller.
vlk_platform::Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t largest) {
    return decode_picture(bytes, {}, {}, PictureLimits{largest, MAX_IMAGE_PIXELS});
}

}  // namespace vlk_graphics

namespace vlk_graphics {

// Shared by all textures that finish() completes. It starts at 1, so 0 is not handed out as an id.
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

// "sprite-texture", its pixels zero.
vlk_platform::Result<gpu::Texture> sprite_texture(const gpu::Device& device, std::uint32_t width,
                                                  std::uint32_t height, gpu::TextureFormat format) {
    // COPY_DST is what allows the uploads by write_texture, and TEXTURE_BINDING what allows the
    // bind group.
    return device.create_texture(gpu::TextureDescriptor{
        "sprite-texture", gpu::Extent3d{width, height, 1}, format,
        gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::COPY_DST, {}});
}

// Expects four bytes a pixel with no padding between rows. The product is taken in 64 bits: 32768
// x 32768 pixels need 4294967296 bytes, which would wrap to 0 in 32 bits. Callers bound the sides
// first, so that the 64-bit product does not wrap either.
vlk_platform::Result<void> check_bytes(std::size_t have, std::uint32_t width, std::uint32_t height) {
    std::uint64_t want = 4ull * width * height;
    if (have != want) {
        return vlk_platform::err("texture data of " + std::to_string(have) + " bytes for " + std::to_string(width) +
                                 " x " + std::to_string(height) + " pixels, which need " + std::to_string(want));
    }
    return {};
}

}  // namespace

// Binding 0 is the texture and binding 1 the sampler, both for the fragment stage. Texture::bind()
// fills the same two numbers, so the two must change together, along with the shaders that use
// them.
gpu::BindGroupLayout texture_bind_group_layout(const gpu::Device& device) {
    using Entry = gpu::BindGroupLayoutEntry;
    return device.create_bind_group_layout(gpu::BindGroupLayoutDescriptor{
        "sprite-texture-bgl",
        {Entry{0, gpu::ShaderStage::FRAGMENT, Entry::Kind::Texture, true},
         Entry{1, gpu::ShaderStage::FRAGMENT, Entry::Kind::Sampler, true}}});
}

// One flag sets the filter for both enlarging and shrinking; the sampler's other settings keep the
// descriptor's defaults.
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

// Takes over the texture, so a failure here releases the caller's handle to it as well.
vlk_platform::Result<Texture> Texture::finish(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                              gpu::Texture texture, bool linear) {
    auto view = texture.create_view();
    if (!view) return std::move(view).take_error();
    auto group = bind(device, layout, *view, linear);
    if (!group) return std::move(group).take_error();
    Texture out;
    // The size is read before the texture is moved into the result below.
    out.width = texture.width();
    out.height = texture.height();
    // Taken only after the view and the bind group exist, so a failed attempt uses up no id.
    // Relaxed order is enough, since the counter only has to give distinct numbers and guards no
    // other data.
    out.id = NEXT_TEXTURE_ID.fetch_add(1, std::memory_order_relaxed);
    out.bind_group = std::move(*group);
    out.texture = std::move(texture);
    out.view = std::move(*view);
    return out;
}

// The format must take four bytes a pixel, because both check_bytes() and the row length of 4 x
// width assume it. The sides are checked before the byte count, and both before a texture is
// created.
vlk_platform::Result<Texture> Texture::build(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::BindGroupLayout& layout, std::uint32_t width,
                                             std::uint32_t height, std::span<const std::uint8_t> bytes,
                                             gpu::TextureFormat format, bool linear) {
    if (auto ok = check_size(device, width, height); !ok) return std::move(ok).take_error();
    if (auto ok = check_bytes(bytes.size(), width, height); !ok) return std::move(ok).take_error();
    auto texture = sprite_texture(device, width, height, format);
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
    // The cast comes first so that the product is computed in size_t, not in 32 bits.
    std::vector<std::uint8_t> zeros(std::size_t(width) * height * 4);
    return build(device, queue, layout, width, height, zeros, gpu::TextureFormat::Rgba8UnormSrgb, false);
}

// Differs from empty() in two ways: the format has no sRGB conversion, so the shader reads the
// stored values as they are, and the sampler blends neighbouring pixels.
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
    // A picture the device cannot hold is refused by its header, before it is decoded. The
    // texture is made at the header's size and its rows uploaded in bands as they are
    // decoded: the driver's copy is the only whole one.
    codecs::Plan plan{PictureLimits{device.limits().max_texture_dimension_2d, MAX_IMAGE_PIXELS}, {}, {}};
    // Filled by the start callback and used by the band callback, so the decoder has to call start
    // before the first band. Both callbacks capture locals by reference and are valid only during
    // this call.
    std::optional<gpu::Texture> texture;
    plan.start = [&](std::uint32_t width, std::uint32_t height) -> vlk_platform::Result<void> {
        auto made = sprite_texture(device, width, height, gpu::TextureFormat::Rgba8UnormSrgb);
        if (!made) return std::move(made).take_error();
        texture = std::move(*made);
        return {};
    };
    // A band of 16 rows at y = 32 in a picture 100 pixels wide covers rows 32 to 47 and brings
    // 6400 bytes, 400 to a row.
    plan.band = [&](std::uint32_t y, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
        const std::uint32_t width = texture->width();
        return queue.write_texture(*texture, gpu::Origin3d{0, y, 0}, rgba, gpu::ImageDataLayout{0, 4 * width, rows},
                                   gpu::Extent3d{width, rows, 1});
    };
    // When decoding fails after some bands were uploaded, the partly filled texture goes away with
    // the optional. Errors from creating the texture or uploading to it also arrive here, and are
    // reported as decoding errors too.
    if (auto decoded = decode_with(encoded, plan); !decoded) return RendererError::image_decode(decoded.error());
    auto made = finish(device, layout, std::move(*texture), false);
    if (!made) return RendererError::image_decode(made.error());
    return std::move(*made);
}

// Makes a texture to draw into, then sample or copy from. It has no COPY_DST usage, so
// write_region() is not meant for it. A view in another format than the texture's own, such as
// raw_view() makes of an sRGB target, has to be announced through view_formats.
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
    // The sums are taken in 64 bits, since x = 4294967295 with w = 1 would wrap to 0 and pass. In
    // a texture 256 wide, x = 250 allows w = 6 but not 7. An empty region is an error, not a call
    // that does nothing.
    if (w == 0 || h == 0 || std::uint64_t(x) + w > width || std::uint64_t(y) + h > height) {
        return vlk_platform::err("region " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                                 std::to_string(x) + ", " + std::to_string(y) + ") is outside the texture of " +
                                 std::to_string(width) + " x " + std::to_string(height));
    }
    // Comes after the bounds check, which keeps w and h small enough for the byte count.
    if (auto ok = check_bytes(bytes.size(), w, h); !ok) return ok;
    return queue.write_texture(texture, gpu::Origin3d{x, y, 0}, bytes, gpu::ImageDataLayout{0, 4 * w, h},
                               gpu::Extent3d{w, h, 1});
}

// Views the same pixels without the sRGB conversion; a format that has no sRGB suffix is expected
// to stay as it is.
vlk_platform::Result<gpu::TextureView> Texture::raw_view() const {
    return texture.create_view(gpu::TextureViewDescriptor{"raw-view", gpu::remove_srgb_suffix(texture.format())});
}

}  // namespace vlk_graphics
