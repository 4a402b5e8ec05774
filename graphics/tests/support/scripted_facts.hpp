#pragma once
// A stand-in for what the platform reports about adapters and surfaces: each answer the
// test scripts replaces the platform's, every other question goes to the real GPU layer.

#include <deque>
#include <optional>

#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics_test {

namespace gpu = vlk_graphics::gpu;

struct ScriptedFacts : vlk_graphics::GpuFacts {
    // No adapter for any instance, Auto included.
    bool no_adapter = false;
    std::optional<gpu::SurfaceCapabilities> capabilities_;
    std::optional<gpu::DeviceType> device_type_;
    std::optional<std::uint32_t> downlevel_flags_;
    std::optional<gpu::Backend> backend_;
    // Outcomes handed out by get_current_texture before the real surface answers again.
    mutable std::deque<gpu::SurfaceStatus> acquire;
    mutable int adapter_requests = 0;

    std::optional<gpu::Adapter> request_adapter(const gpu::Instance& instance,
                                                const gpu::RequestAdapterOptions& options) const override {
        ++adapter_requests;
        if (no_adapter) return std::nullopt;
        return GpuFacts::request_adapter(instance, options);
    }
    gpu::SurfaceCapabilities capabilities(const gpu::Surface& surface, const gpu::Adapter& adapter) const override {
        return capabilities_ ? *capabilities_ : GpuFacts::capabilities(surface, adapter);
    }
    gpu::DeviceType device_type(const gpu::Adapter& adapter) const override {
        return device_type_ ? *device_type_ : GpuFacts::device_type(adapter);
    }
    std::uint32_t downlevel_flags(const gpu::Adapter& adapter) const override {
        return downlevel_flags_ ? *downlevel_flags_ : GpuFacts::downlevel_flags(adapter);
    }
    gpu::Backend backend(const gpu::Adapter& adapter) const override {
        return backend_ ? *backend_ : GpuFacts::backend(adapter);
    }
    gpu::Result<gpu::SurfaceTexture> get_current_texture(const gpu::Surface& surface) const override {
        if (acquire.empty()) return GpuFacts::get_current_texture(surface);
        const gpu::SurfaceStatus status = acquire.front();
        acquire.pop_front();
        if (status == gpu::SurfaceStatus::Good || status == gpu::SurfaceStatus::Suboptimal) {
            auto real = GpuFacts::get_current_texture(surface);
            if (real) real->status = status;
            return real;
        }
        return gpu::SurfaceTexture{gpu::Texture{}, status};
    }
};

}  // namespace vlk_graphics_test
