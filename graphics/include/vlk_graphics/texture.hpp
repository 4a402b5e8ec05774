#pragma once
// Textures and the image decoders of the whole system.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_graphics {

// The id of the next texture made anywhere in the process; ids start at 1 and are never
// reused. Only their uniqueness is relied on.
extern std::atomic<std::uint64_t> NEXT_TEXTURE_ID;

// The layout every texture's bind group and the sprite shader share ("sprite-texture-bgl"):
// binding 0 a filterable 2-D float texture, binding 1 a filtering sampler, both for the
// fragment stage.
gpu::BindGroupLayout texture_bind_group_layout(const gpu::Device& device);

// An image the renderer samples: 8-bit RGBA, one mip level, with its default view, its own
// sampler bind group and a process-wide unique id, the painter's batching key. Owned by
// one holder; painter batches keep their own references to the bind group. This is the
// texture to draw with; the gpu::Texture it holds is the GPU layer's bare storage.
class Texture {
public:
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t id = 0;
    gpu::BindGroup bind_group;
    gpu::Texture texture;
    gpu::TextureView view;

    Texture(Texture&&) noexcept = default;
    Texture& operator=(Texture&&) noexcept = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // "sprite-texture": width x height of the format, with texture-binding and copy-
    // destination usage, filled with the bytes (4 x width a row, rows top first). The
    // bytes must be exactly 4 x width x height and both sides 1 to the device's largest;
    // anything else is an error and nothing is made.
    static vlk_platform::Result<Texture> build(const gpu::Device& device, const gpu::Queue& queue,
                                               const gpu::BindGroupLayout& layout, std::uint32_t width,
                                               std::uint32_t height, std::span<const std::uint8_t> bytes,
                                               gpu::TextureFormat format, bool linear);
    // Transparent black, sRGB, nearest filtering.
    static vlk_platform::Result<Texture> empty(const gpu::Device& device, const gpu::Queue& queue,
                                               const gpu::BindGroupLayout& layout, std::uint32_t width,
                                               std::uint32_t height);
    // Zero bytes taken as linear values, linear filtering (the lightmap's texture).
    static vlk_platform::Result<Texture> empty_linear(const gpu::Device& device, const gpu::Queue& queue,
                                                      const gpu::BindGroupLayout& layout, std::uint32_t width,
                                                      std::uint32_t height);
    // sRGB bytes, nearest filtering.
    static vlk_platform::Result<Texture> from_rgba(const gpu::Device& device, const gpu::Queue& queue,
                                                   const gpu::BindGroupLayout& layout, std::uint32_t width,
                                                   std::uint32_t height, std::span<const std::uint8_t> bytes);
    // An encoded image, decoded to RGBA; sRGB, nearest. A picture that does not decode, or
    // that is larger than the device's largest texture, is an ImageDecode error.
    static std::variant<Texture, RendererError> from_png_bytes(const gpu::Device& device, const gpu::Queue& queue,
                                                               const gpu::BindGroupLayout& layout,
                                                               std::span<const std::uint8_t> encoded);
    // "map-target": a render target sampled with linear filtering, also a copy source, that
    // views may see in the listed formats. Nothing is uploaded.
    static vlk_platform::Result<Texture> render_target(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                       std::uint32_t width, std::uint32_t height,
                                                       gpu::TextureFormat format,
                                                       std::vector<gpu::TextureFormat> view_formats);

    // Writes width x height pixels at (x, y), 4 x width bytes a row. The region must lie in
    // the texture and the bytes be exactly 4 x width x height; else an error, nothing written.
    vlk_platform::Result<void> write_region(const gpu::Queue& queue, std::uint32_t x, std::uint32_t y,
                                            std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> bytes) const;

    // "raw-view": the texture in the linear format of its layout, which reads and writes the
    // stored bytes of an sRGB texture.
    vlk_platform::Result<gpu::TextureView> raw_view() const;

    // "sprite-bind-group": the view and a new "sprite-sampler", linear or nearest filtering,
    // clamped to the edge.
    static vlk_platform::Result<gpu::BindGroup> bind(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                     const gpu::TextureView& view, bool linear);

private:
    Texture() = default;
    // The default view, the bind group and a new id for a made texture.
    static vlk_platform::Result<Texture> finish(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                gpu::Texture texture, bool linear);
};

// 8-bit RGBA pixels, rows top to bottom.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The largest side, in pixels, of a picture the decoders take in or give out: the largest
// 2-D texture side of the devices the renderer runs on (Direct3D 12's, and what most
// Vulkan and OpenGL drivers give). A picture can be no larger to be drawn, and a bound is
// what keeps a hostile header or a silly side from costing gigabytes.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;
// The most pixels of a picture the decoders take in or give out: 128 MB of RGBA, a photo of
// 33 megapixels. Side bounds alone would let a small file ask for 16384 x 16384 (1 GB).
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 1ull << 25;

// The most bytes a file of a picture of that many pixels needs: nine bytes a pixel (16-bit
// RGBA samples, the widest a PNG holds, with room for row filters and framing) and a
// megabyte of headers and metadata. A larger file is refused before it is read.
constexpr std::uint64_t most_file_bytes(std::uint64_t pixels) { return 9 * pixels + (1ull << 20); }

// The most memory decoding one picture may take: what the decoder holds (a progressive
// JPEG's coefficients of the whole picture, an interlaced PNG whole) and what the caller
// keeps (the result, its copy in a texture, the resizer's rows), counted together from the
// header. With the program's own, a picture's decoding stays within 256 MB.
inline constexpr std::uint64_t MAX_DECODE_BYTES = 240ull << 20;

// What a caller takes of a picture, checked against its header before any pixel is decoded
// and against the size it asks for.
struct PictureLimits {
    std::uint32_t largest = MAX_IMAGE_SIDE;    // either side of the picture
    std::uint64_t pixels = MAX_IMAGE_PIXELS;   // width x height of the picture and of the result
    std::uint64_t bytes = MAX_DECODE_BYTES;    // the decoder's memory with the caller's
};

// x, y, width, height in pixels of the decoded image.
using Crop = std::array<std::uint32_t, 4>;

// Decodes a PNG or JPEG picture, recognised from its bytes; then cuts out the crop, which
// must lie inside the picture; then resizes to exactly side x side with a triangle filter.
// Other formats, undecodable, damaged or cut-short data, a crop outside the picture, a crop
// or side of 0, which would leave no pixels, and a picture (by its header, before it is
// decoded) or a result past the limits, memory included, are errors that say what failed.
// Only the crop's rows are kept, and decoding stops after its last.
vlk_platform::Result<DecodedImage> decode_picture(std::span<const std::uint8_t> bytes, std::optional<Crop> crop = {},
                                                  std::optional<std::uint32_t> side = {},
                                                  PictureLimits limits = {});

// decode_picture with the default limits, without the reason.
std::optional<DecodedImage> decode_png_rgba(std::span<const std::uint8_t> bytes, std::optional<Crop> crop = {},
                                            std::optional<std::uint32_t> side = {});

// The image resized to exactly 32 x 32: 4,096 RGBA bytes.
std::optional<std::vector<std::uint8_t>> decode_png_to_cell(std::span<const std::uint8_t> bytes);

// The upper (lower false) or lower half of the image resized to exactly 32 x 32. For an odd
// height the last row belongs to neither half; an image less than 2 pixels high has none.
std::optional<std::vector<std::uint8_t>> decode_png_half_to_cell(std::span<const std::uint8_t> bytes, bool lower);

// The decoding step alone, with the reason on failure. A picture whose header gives a side
// larger than `largest` is refused before its pixels are decoded.
vlk_platform::Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes,
                                                std::uint32_t largest = MAX_IMAGE_SIDE);

}  // namespace vlk_graphics
