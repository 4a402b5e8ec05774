#pragma once
// Reading back what a texture holds as the shader samples it: its bind group drawn over
// a whole target of the same size, one texel a pixel.

#include "support/gpu_fixture.hpp"

namespace vlk_graphics_test {

class SampledTest : public GpuTest {
protected:
    void SetUp() override;

    // The bind group's texture as sampled, drawn into a w x h target of the format.
    Picture sampled(const gpu::BindGroup& group, std::uint32_t w, std::uint32_t h,
                    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm);

    // The renderer's texture bind group layout.
    gpu::BindGroupLayout layout;
};

}  // namespace vlk_graphics_test
