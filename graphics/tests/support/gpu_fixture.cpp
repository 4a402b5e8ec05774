/*
 * Gives GPU tests a device without a window and brings pixels from a texture back to memory or out
 * to a PNG. SetUp has to store device and queue before target, submit or read can work. A test
 * draws into a texture from target and passes its encoder to submit; read then records a copy of
 * its own, sends it through submit as well and waits for the mapping. The resulting Picture can go
 * to save_artifact, which looks pixels up through at.
 */
#include "support/gpu_fixture.hpp"

#include <algorithm>
#include <cstring>

#include "png.hpp"
#include "vlk_platform/env.hpp"

namespace vlk_graphics_test {

// Rows are packed without gaps, four bytes a pixel: with width 64, pixel (3, 2) starts at (2 * 64
// + 3) * 4 = 524. x and y must lie inside a picture whose bytes were filled.
std::array<std::uint8_t, 4> Picture::at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

gpu::Device headless_device(const gpu::DeviceDescriptor& desc) {
    gpu::Instance instance;
    auto adapter = instance.request_adapter();
    if (!adapter) return {};
    auto device = adapter->request_device(desc);
    if (!device) return {};
    return *device;
}

void GpuTest::SetUp() {
    const bool demanded = vlk_platform::env_set("VORLIX_REQUIRE_GPU").has_value();
    if (!demanded && vlk_platform::env_set("VORLIX_SKIP_GPU_TESTS")) GTEST_SKIP() << "VORLIX_SKIP_GPU_TESTS is set";
    device = headless_device();
    if (!device) {
        if (demanded) FAIL() << "no OpenGL device through EGL, and VORLIX_REQUIRE_GPU is set";
        GTEST_SKIP() << "no OpenGL device through EGL";
    }
    queue = device.queue();
}

gpu::Texture GpuTest::target(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                             std::vector<gpu::TextureFormat> view_formats) {
    using U = gpu::TextureUsage;
    auto t = device.create_texture({"test-target",
                                    {width, height, 1},
                                    format,
                                    U::RENDER_ATTACHMENT | U::COPY_SRC | U::COPY_DST | U::TEXTURE_BINDING,
                                    std::move(view_formats)});
    EXPECT_TRUE(t.ok()) << (t ? "" : t.error());
    return t ? *t : gpu::Texture{};
}

// ASSERT_TRUE needs a void function, as it returns on failure; target and read return values and
// so use EXPECT_TRUE.
void GpuTest::submit(gpu::CommandEncoder& encoder) {
    auto buffer = encoder.finish();
    ASSERT_TRUE(buffer.ok()) << buffer.error();
    std::vector<gpu::CommandBuffer> list;
    list.push_back(std::move(*buffer));
    auto index = queue.submit(std::move(list));
    ASSERT_TRUE(index.ok()) << index.error();
}

Picture GpuTest::read(const gpu::Texture& texture) {
    Picture out{texture.width(), texture.height(), {}};
    const std::uint32_t row = 4 * out.width;
    // Rounds the row up to the copy alignment: if that is 256, a width of 100 gives row 400 and
    // padded 512. The texture's format must take four bytes a texel.
    const std::uint32_t padded = (row + gpu::COPY_BYTES_PER_ROW_ALIGNMENT - 1) / gpu::COPY_BYTES_PER_ROW_ALIGNMENT *
                                 gpu::COPY_BYTES_PER_ROW_ALIGNMENT;
    auto buffer = device.create_buffer(
        {"test-readback", std::uint64_t{padded} * out.height, gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
    EXPECT_TRUE(buffer.ok());
    if (!buffer) return out;
    auto encoder = device.create_command_encoder({"test-readback"});
    encoder.copy_texture_to_buffer(texture, {}, *buffer, {0, padded, out.height}, {out.width, out.height, 1});
    submit(encoder);
    bool mapped = false;
    // The callback writes to a local by reference, so the waiting poll must come before mapped is
    // read.
    buffer->map_async(gpu::MapMode::Read, 0, buffer->size(), [&](bool ok) { mapped = ok; });
    device.poll(gpu::Maintain::Wait);
    EXPECT_TRUE(mapped);
    if (!mapped) return out;
    const auto bytes = buffer->mapped_range();
    out.bytes.resize(std::size_t{row} * out.height);
    // Drops the padding after each row, since Picture::at steps by width alone.
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::memcpy(out.bytes.data() + std::size_t{y} * row, bytes.data() + std::size_t{y} * padded, row);
    }
    buffer->unmap();
    return out;
}

std::filesystem::path artifact_dir() {
    const auto build = vlk_platform::env_set("VORLIX_BUILD_DIR");
    return std::filesystem::path(build ? *build : ".") / "artifacts";
}

void save_artifact(const std::string& name, const Picture& picture, std::uint32_t scale) {
    scale = std::max<std::uint32_t>(scale, 1);
    Picture big{picture.width * scale, picture.height * scale, {}};
    big.bytes.resize(std::size_t{big.width} * big.height * 4);
    for (std::uint32_t y = 0; y < big.height; ++y) {
        for (std::uint32_t x = 0; x < big.width; ++x) {
            // Integer division repeats pixels: at scale 4, columns 0 to 3 read source column 0.
            const auto px = picture.at(x / scale, y / scale);
            std::memcpy(big.bytes.data() + (std::size_t{y} * big.width + x) * 4, px.data(), 4);
        }
    }
    std::error_code ec;
    // With ec this does not throw; a directory that cannot be made shows up as a failed write
    // below.
    std::filesystem::create_directories(artifact_dir(), ec);
    auto r = launcher::tools::write_png(artifact_dir() / (name + ".png"), big.bytes, static_cast<int>(big.width),
                                        static_cast<int>(big.height), 4);
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
}

}  // namespace vlk_graphics_test
