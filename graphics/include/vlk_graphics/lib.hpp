#pragma once
// The pieces the renderer, the UI toolkit and the UI text library share: rectangles,
// the renderer's error, the asset folder and a few conversions. None touches the GPU.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace vlk_graphics {

// Target pixels, origin at the top left, y downwards. Negative sizes are kept as they are.
struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The overlap of two rectangles; no overlap gives a width or height of 0, never less.
// A NaN operand of the minimum or maximum is ignored.
Rect rect_intersect(const Rect& a, const Rect& b);

// The four bands of a frame of the given thickness: top, bottom, left, right.
// Corners are covered twice; the thickness is not clamped.
std::array<Rect, 4> stroke_rect_parts(const Rect& r, float thickness);

// A rectangle as the scissor wants it: clamped to the target, x, y, width, height.
std::array<std::uint32_t, 4> scissor_px(const Rect& r, std::uint32_t target_width,
                                        std::uint32_t target_height);

// Zooms by factor around the focal point, the zoom kept within 0.25 to 8; the point under
// the focus stays in place. Gives the new pan x, pan y and zoom.
std::array<float, 3> zoom_focal(float pan_x, float pan_y, float zoom, float factor, float focal_x,
                                float focal_y);

// A surface of zero width or height cannot be configured: each side is at least 1.
std::array<std::uint32_t, 2> clamp_surface_size(std::uint32_t width, std::uint32_t height);

class RendererError {
public:
    // The tag of each variant is its value.
    enum class Kind : std::uint8_t {
        NoAdapter = 0,
        RequestDevice = 1,
        CreateSurface = 2,
        SurfaceLost = 3,
        SurfaceOutdated = 4,
        SurfaceOutOfMemory = 5,
        SurfaceTimeout = 6,
        Surface = 7,
        ImageDecode = 8,
        AssetIo = 9,
        Font = 10,
    };

    static RendererError no_adapter() { return RendererError(Kind::NoAdapter, {}); }
    static RendererError request_device(std::string detail) {
        return RendererError(Kind::RequestDevice, std::move(detail));
    }
    static RendererError create_surface(std::string detail) {
        return RendererError(Kind::CreateSurface, std::move(detail));
    }
    static RendererError surface_lost() { return RendererError(Kind::SurfaceLost, {}); }
    static RendererError surface_outdated() { return RendererError(Kind::SurfaceOutdated, {}); }
    static RendererError surface_out_of_memory() { return RendererError(Kind::SurfaceOutOfMemory, {}); }
    static RendererError surface_timeout() { return RendererError(Kind::SurfaceTimeout, {}); }
    static RendererError surface(std::string detail) { return RendererError(Kind::Surface, std::move(detail)); }
    static RendererError image_decode(std::string detail) {
        return RendererError(Kind::ImageDecode, std::move(detail));
    }
    static RendererError asset_io(std::string detail) { return RendererError(Kind::AssetIo, std::move(detail)); }
    static RendererError font(std::string detail) { return RendererError(Kind::Font, std::move(detail)); }

    Kind kind() const noexcept { return kind_; }
    // The carried string; empty for the variants that carry none.
    const std::string& detail() const noexcept { return detail_; }

    // The message shown to the user, e.g. "failed to request device: " and the detail.
    std::string display() const;
    // The variant name, and for the variants that carry a string that string quoted in
    // parentheses: NoAdapter, Font("...").
    std::string debug() const;

    friend bool operator==(const RendererError&, const RendererError&) = default;

private:
    RendererError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// Sets the process-wide asset folder. Only the first call, on any thread, has an effect.
void set_assets_dir(std::filesystem::path folder);

// The path of an asset file. The folder is the first of: the one set with set_assets_dir;
// VLK_ASSETS_DIR when set, UTF-8 and not empty; "assets" beside the running executable
// when that entry exists; "assets" in the working folder. The variable and the folder
// beside the executable are looked at on every call. Never fails and never checks that
// the file exists; an absolute rel replaces the folder.
std::filesystem::path resolve_asset(const std::filesystem::path& rel);

}  // namespace vlk_graphics
