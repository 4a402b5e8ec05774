#pragma once
// What the GPU tests share: a device without a window on the machine's OpenGL driver,
// render targets, read-backs of real pixels, and pictures saved for a person to look at.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vlk_graphics/gpu/gpu.hpp"

namespace vlk_graphics_test {

namespace gpu = vlk_graphics::gpu;

// Pixels read back from a texture: RGBA (or the texture's byte order), rows top first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;

    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const;
};

// A device and queue for every test of the fixture. Without a driver the test is skipped,
// unless VORLIX_REQUIRE_GPU is set, when it fails; VORLIX_SKIP_GPU_TESTS skips it when
// VORLIX_REQUIRE_GPU is not set.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A texture to draw into and read back: render attachment, copy source and destination,
    // texture binding.
    gpu::Texture target(std::uint32_t width, std::uint32_t height,
                        gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb,
                        std::vector<gpu::TextureFormat> view_formats = {});
    // Everything submitted so far finished, then the texture's stored bytes.
    Picture read(const gpu::Texture& texture);
    // Runs the encoder's record; the test fails when it does not finish or submit.
    void submit(gpu::CommandEncoder& encoder);

    gpu::Device device;
    gpu::Queue queue;
};

// Creates a device without a window; an empty handle when the machine has no driver.
gpu::Device headless_device(const gpu::DeviceDescriptor& desc = {"test-device"});

// Saves RGBA rows (top first) as build/artifacts/<name>.png for a person to look at, each
// pixel made a square of scale x scale so that small pictures can be seen.
void save_artifact(const std::string& name, const Picture& picture, std::uint32_t scale = 1);
std::filesystem::path artifact_dir();

}  // namespace vlk_graphics_test
