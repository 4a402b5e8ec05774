/*
 * Holds the renderer's small shared pieces: rectangle, scissor and zoom arithmetic, the texts of
 * RendererError, and the search for asset files. The arithmetic is stateless. The asset search
 * depends on one process-wide folder, which set_assets_dir can fill once and resolve_asset
 * consults before its fallbacks.
 */
#include "vlk_graphics/lib.hpp"

#include <atomic>
#include <cmath>
#include <string_view>
#include <system_error>

#include "saturate.hpp"
#include "vlk_platform/env.hpp"
#include "vlk_platform/process.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/utf8.hpp"

namespace vlk_graphics {
namespace {

// A NaN value passes through unchanged; only the bounds are compared.
float clamp_keep_nan(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

std::string_view variant_name(RendererError::Kind kind) {
    using K = RendererError::Kind;
    switch (kind) {
        case K::NoAdapter: return "NoAdapter";
        case K::RequestDevice: return "RequestDevice";
        case K::CreateSurface: return "CreateSurface";
        case K::SurfaceLost: return "SurfaceLost";
        case K::SurfaceOutdated: return "SurfaceOutdated";
        case K::SurfaceOutOfMemory: return "SurfaceOutOfMemory";
        case K::SurfaceTimeout: return "SurfaceTimeout";
        case K::Surface: return "Surface";
        case K::ImageDecode: return "ImageDecode";
        case K::AssetIo: return "AssetIo";
        case K::Font: return "Font";
    }
    return "";
}

// Must name the same kinds for which display() appends detail_, or debug() would drop a detail or
// print an empty one.
bool carries_detail(RendererError::Kind kind) {
    using K = RendererError::Kind;
    switch (kind) {
        case K::RequestDevice:
        case K::CreateSurface:
        case K::Surface:
        case K::ImageDecode:
        case K::AssetIo:
        case K::Font:
            return true;
        default:
            return false;
    }
}

// Set once and never freed: readers take it without a lock for the life of the process.
std::atomic<const std::filesystem::path*> assets_dir{nullptr};

// An empty path means that there is no such folder, or that the executable's own path is unknown.
std::filesystem::path beside_executable_assets() {
    auto exe = vlk_platform::current_exe();
    if (!exe.ok() || exe->empty()) return {};
    std::filesystem::path dir = exe->parent_path() / "assets";
    // Any kind of entry counts, a file or a dangling link included.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) return {};
    return dir;
}

}  // namespace

// Rectangles that don't meet give a size of 0, not a negative one: spans 0 to 10 and 20 to 30 give
// left 20, right 10 and width 0.
Rect rect_intersect(const Rect& a, const Rect& b) {
    float left = std::fmax(a.x, b.x);
    float top = std::fmax(a.y, b.y);
    float right = std::fmin(a.x + a.w, b.x + b.w);
    float bottom = std::fmin(a.y + a.h, b.y + b.h);
    return Rect{left, top, std::fmax(right - left, 0.0f), std::fmax(bottom - top, 0.0f)};
}

// All four strips lie inside the rectangle. The side strips run the full height, so they overlap
// the top and bottom ones in the corners.
std::array<Rect, 4> stroke_rect_parts(const Rect& r, float t) {
    return {
        Rect{r.x, r.y, r.w, t},
        Rect{r.x, r.y + r.h - t, r.w, t},
        Rect{r.x, r.y, t, r.h},
        Rect{r.x + r.w - t, r.y, t, r.h},
    };
}

// Clamps the edges, not the width, so the part outside the target is cut off: x -10 with width 30
// becomes 0 to 20. A NaN edge gives a size of 0, because fmax drops the NaN difference.
std::array<std::uint32_t, 4> scissor_px(const Rect& r, std::uint32_t target_width,
                                        std::uint32_t target_height) {
    float tw = static_cast<float>(target_width);
    float th = static_cast<float>(target_height);
    float x0 = clamp_keep_nan(r.x, 0.0f, tw);
    float y0 = clamp_keep_nan(r.y, 0.0f, th);
    float x1 = clamp_keep_nan(r.x + r.w, 0.0f, tw);
    float y1 = clamp_keep_nan(r.y + r.h, 0.0f, th);
    return {saturate_u32(x0), saturate_u32(y0), saturate_u32(std::fmax(x1 - x0, 0.0f)),
            saturate_u32(std::fmax(y1 - y0, 0.0f))};
}

// Keeps the content under the focal point in place. k comes from the clamped zoom, so the pan
// stops moving when the zoom hits a limit. Zoom 4 times factor 4 is held at 8, so k is 2; pan 10
// with focal 30 becomes 30 - 2 * 20 = -10, and (30 - 10) / 4 and (30 + 10) / 8 are both 5.
std::array<float, 3> zoom_focal(float pan_x, float pan_y, float zoom, float factor, float focal_x,
                                float focal_y) {
    float next = clamp_keep_nan(zoom * factor, 0.25f, 8.0f);
    float k = next / zoom;
    return {focal_x - k * (focal_x - pan_x), focal_y - k * (focal_y - pan_y), next};
}

// A window can report a size of 0, for which no surface can be configured.
std::array<std::uint32_t, 2> clamp_surface_size(std::uint32_t width, std::uint32_t height) {
    return {width < 1 ? 1u : width, height < 1 ? 1u : height};
}

std::string RendererError::display() const {
    using K = Kind;
    switch (kind_) {
        case K::NoAdapter: return "no compatible GPU adapter found";
        case K::RequestDevice: return "failed to request device: " + detail_;
        case K::CreateSurface: return "failed to create surface: " + detail_;
        case K::SurfaceLost: return "surface lost";
        case K::SurfaceOutdated: return "surface outdated";
        case K::SurfaceOutOfMemory: return "surface out of memory";
        case K::SurfaceTimeout: return "surface acquisition timed out";
        case K::Surface: return "surface error: " + detail_;
        case K::ImageDecode: return "failed to decode image: " + detail_;
        case K::AssetIo: return "asset io error: " + detail_;
        case K::Font: return "font: " + detail_;
    }
    return {};
}

// The kind's name, followed by the quoted detail in brackets for the kinds that carry one;
// NoAdapter prints bare.
std::string RendererError::debug() const {
    std::string out(variant_name(kind_));
    if (carries_detail(kind_)) {
        out += '(';
        out += vlk_platform::quote(detail_);
        out += ')';
    }
    return out;
}

void set_assets_dir(std::filesystem::path folder) {
    auto* fresh = new std::filesystem::path(std::move(folder));
    const std::filesystem::path* expected = nullptr;
    // Only the first call finds a null pointer and stores its path. The release half of the
    // exchange pairs with the acquire load in resolve_asset, so a reader that sees the pointer
    // also sees the finished path.
    if (!assets_dir.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh;  // an earlier setting wins
    }
}

// The first source that applies wins: the folder set in code, the environment variable, the folder
// beside the executable, then the working directory. Whether the asset itself exists is not
// checked. An absolute rel replaces the folder, as path's / operator does.
std::filesystem::path resolve_asset(const std::filesystem::path& rel) {
    if (const std::filesystem::path* set = assets_dir.load(std::memory_order_acquire)) {
        return *set / rel;
    }
    // A value that is not UTF-8 is passed over as if the variable were unset.
    if (auto env = vlk_platform::env_set("VLK_ASSETS_DIR"); env && vlk_platform::is_utf8(*env)) {
        return std::filesystem::path(*env) / rel;
    }
    std::filesystem::path beside = beside_executable_assets();
    if (!beside.empty()) return beside / rel;
    return std::filesystem::path("assets") / rel;
}

}  // namespace vlk_graphics
