#pragma once
// The frame renderer: one per window, or one without a window that draws into an offscreen
// texture. The record holds the renderer's whole state; the client queues fills, sprites,
// texts, keyed images and a lightmap into it, and each frame drains the queues in a fixed
// order. Every operation runs on the caller's thread with exclusive access to the record.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vlk_graphics/atlas.hpp"
#include "vlk_graphics/capture.hpp"
#include "vlk_graphics/color.hpp"
#include "vlk_graphics/font.hpp"
#include "vlk_graphics/gpu/gpu.hpp"
#include "vlk_graphics/hd.hpp"
#include "vlk_graphics/layers.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/painter.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics {

// The back-end the client asks for.
enum class GraphicsApi : std::uint8_t { Auto = 0, Vulkan = 1, DirectX12 = 2, OpenGl = 3 };

// The back-ends offered to the GPU interface for the API (gpu::Backends bits).
std::uint32_t backends(GraphicsApi api);
// The variant name: "Auto", "Vulkan", "DirectX12", "OpenGl".
const char* debug_name(GraphicsApi api);

// The frame being drawn: the window surface's current texture, which is presented after
// drawing, or the offscreen frame texture.
struct FrameTarget {
    enum class Kind : std::uint8_t { Surface, Offscreen };
    Kind kind = Kind::Offscreen;
    gpu::Texture frame;

    const gpu::Texture& texture() const { return frame; }
};

// What the platform reports about adapters and window surfaces, and what a surface hands
// out when a frame is acquired. The renderer asks these through here, never directly, so
// that tests can script each answer; the platform's own answers (platform_facts) come from
// the GPU layer, and for OpenGL, which reports none of these but the adapter, they are:
// - adapter: present whenever an OpenGL 3.3 core context can be made (EGL without a
//   window, or the window's own context); absent when the back-ends asked for do not
//   include OpenGL. So a request for Vulkan or DirectX12 finds no adapter here.
// - device type: Cpu for the drivers that rasterise on the CPU (llvmpipe, softpipe, swrast,
//   SwiftShader, lavapipe, by the driver's renderer string); Other for every other driver.
// - view formats (DownlevelFlags::VIEW_FORMATS): when the context has texture views
//   (OpenGL 4.3 or ARB_texture_view); Mesa llvmpipe has them.
// - surface formats: Bgra8UnormSrgb, Bgra8Unorm, Rgba8UnormSrgb, Rgba8Unorm, in that order;
//   present modes: Fifo, Immediate (the swap interval 1 or 0); alpha modes: Opaque; usages:
//   render attachment, copy source and destination, texture binding.
// - acquire: Good while the window's client area has the configured size, Outdated when it
//   differs; Suboptimal, Timeout, Lost, OutOfMemory, Occluded and Validation never happen
//   with OpenGL.
class GpuFacts {
public:
    virtual ~GpuFacts() = default;
    virtual std::optional<gpu::Adapter> request_adapter(const gpu::Instance& instance,
                                                        const gpu::RequestAdapterOptions& options) const;
    virtual gpu::Result<gpu::Surface> create_surface(const gpu::Instance& instance,
                                                     std::shared_ptr<gpu::Window> window) const;
    virtual gpu::SurfaceCapabilities capabilities(const gpu::Surface& surface, const gpu::Adapter& adapter) const;
    virtual gpu::DeviceType device_type(const gpu::Adapter& adapter) const;
    virtual std::uint32_t downlevel_flags(const gpu::Adapter& adapter) const;
    virtual gpu::Backend backend(const gpu::Adapter& adapter) const;
    virtual gpu::Result<gpu::SurfaceTexture> get_current_texture(const gpu::Surface& surface) const;
};

// The platform's own answers.
std::shared_ptr<const GpuFacts> platform_facts();

// The limits a device is asked for: the portable defaults, with the adapter's own largest
// 1-D, 2-D and 3-D texture sides.
gpu::Limits surface_limits(const gpu::Adapter& adapter);

class Renderer;
using RendererResult = std::variant<Renderer, RendererError>;

class Renderer {
public:
    // Device, surface and frame size.
    gpu::Device device;
    gpu::Queue queue;
    std::optional<gpu::Surface> surface;
    gpu::SurfaceConfiguration config;
    std::vector<gpu::PresentMode> present_modes;
    std::optional<gpu::Texture> offscreen_frame;
    bool software = false;
    bool view_formats_ok = false;
    std::shared_ptr<const GpuFacts> facts;

    // Painting and text.
    Painter painter;
    Font font;
    std::optional<Font> font_oblique;
    std::optional<Font> font_bold;

    // Queues and sprites.
    Layer layer = Layer::base();  // client-set
    std::array<Band, BAND_COUNT> bands;
    std::vector<Rect> clips;
    std::vector<PlacedSprite> placed;
    std::vector<FillEntry> world_fills;
    std::vector<SpriteEntry> world_sprites;
    std::vector<WorldImageEntry> world_images;
    std::vector<TextEntry> world_texts;
    std::vector<FontStyle> world_text_styles;
    std::optional<Lightmap> lightmap;
    std::unordered_map<std::uint64_t, std::pair<std::uint64_t, Texture>> images;
    SpriteAtlas sprite_atlas;
    bool atlas_overflow = false;

    // Textures and world view.
    std::optional<Texture> background;
    bool show_background = false;  // client-set
    std::optional<Texture> lightmap_texture;
    std::optional<std::pair<Rect, float>> world_view;  // client-set: the map's rectangle, one tile's size
    std::array<float, 2> scroll_offset{0, 0};          // client-set
    std::array<float, 2> pan{0, 0};
    float zoom = 1.0f;
    HdMode hd_mode = HdMode::Off;  // client-set
    bool force_compose = false;    // client-set
    std::optional<Texture> map_target;
    std::optional<Texture> hd_target;
    std::optional<std::pair<gpu::TextureView, gpu::TextureView>> hd_views;  // map, HD
    std::optional<HdFilter> hd_filter;
    std::uint32_t last_hd_scale = 0xFFFFFFFFu;
    bool map_oversize = false;  // the padded map does not fit the device's largest side
    std::optional<std::array<float, 2>> god_label;  // client-set

    // Frame capture.
    CaptureQueues captures;  // in-flight job, pending paths, running saves, finished records
    std::chrono::milliseconds readback_timeout{5000};

    Renderer(Renderer&&) noexcept = default;
    Renderer& operator=(Renderer&&) noexcept = default;

    // ---- construction
    static RendererResult create(std::shared_ptr<gpu::Window> window,
                                 std::shared_ptr<const GpuFacts> facts = platform_facts());
    static RendererResult new_with_api(std::shared_ptr<gpu::Window> window, GraphicsApi api,
                                       std::shared_ptr<const GpuFacts> facts = platform_facts());
    static RendererResult new_offscreen(std::uint32_t width, std::uint32_t height,
                                        std::shared_ptr<const GpuFacts> facts = platform_facts());

    // ---- frame
    std::optional<RendererError> render();  // none when the frame was drawn
    std::variant<FrameTarget, RendererError> acquire_frame();

    // ---- view, background and surface changes
    void resize(std::uint32_t width, std::uint32_t height);
    // A factor or focus point that is not finite is ignored: nothing changes.
    void zoom_by(float factor, float focal_x, float focal_y);
    void set_vsync(bool on);
    bool load_background(const std::filesystem::path& path);

    // ---- frame capture
    bool request_capture(std::string path);
    std::optional<CaptureState> capture_state(std::string_view path) const;
    std::vector<std::pair<std::string, CaptureState>> capture_states() const;
    bool drain_capture(std::uint32_t max_frames);
    bool drain_capture_until(std::chrono::nanoseconds timeout);
    std::optional<std::vector<std::uint8_t>> offscreen_rgba();
    void poll_capture();
    void finish_capture(std::string path, CaptureState state);

    // ---- layers and clips
    // Pushes the intersection of rect with the active clip (rect itself on an empty stack).
    void push_clip(const Rect& rect);
    std::optional<Rect> active_clip() const;

    // ---- banded operations, into the band of the current layer
    void queue_fill(const Rect& rect, const Color& color);
    void stroke_rect(const Rect& rect, float thickness, const Color& color);
    void draw_panel_frame(const Rect& rect, const PanelStyle& style, std::string_view title);
    void queue_text(std::string_view text, float x, float y, float size, const Color& color);
    void queue_text_styled(std::string_view text, float x, float y, float size, FontStyle style, const Color& color);
    void show_hud_sprite(std::uint64_t id, const Rect& dst, float alpha);

    // ---- fixed bands
    void queue_overlay_fill(const Rect& rect, const Color& color);
    void queue_overlay_text(std::string_view text, float x, float y, float size, const Color& color);

    // ---- world queues
    void queue_world_fill(const Rect& rect, const Color& color);
    void stroke_world_rect(const Rect& rect, float thickness, const Color& color);
    void queue_world_text(std::string_view text, float x, float y, float size, const Color& color);
    // Colour before style, the reverse of queue_text_styled.
    void queue_world_text_styled(std::string_view text, float x, float y, float size, const Color& color,
                                 FontStyle style);
    void show_world_sprite(std::uint64_t id, const Rect& dst, float alpha);
    void queue_world_image(std::uint64_t key, const Rect& dst, const Rect& src, const Color& color);

    // ---- placed sprites
    void show_sprite(std::uint64_t id, const Rect& dst, float alpha);
    void show_sprite_silhouette(std::uint64_t id, const Rect& dst, const Color& color);
    void show_aura(const Rect& dst, const Color& color);
    void show_aura_part(const Rect& dst, const Rect& part, const Color& color);
    // (dst, src) of every aura, in queue order.
    std::vector<std::pair<Rect, Rect>> queued_auras() const;

    // ---- sprite atlas and keyed images
    bool has_sprite(std::uint64_t id) const;
    std::optional<Rect> upload_sprite(std::uint64_t id, std::span<const std::uint8_t> rgba);
    void clear_sprite_atlas();
    // Creates or updates the keyed image; the same size keeps the texture and its id. Bytes
    // other than width x height x 4, or a side outside 1 to max_image_side, change nothing
    // and warn.
    void set_image(std::uint64_t key, std::uint64_t stamp, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba);
    std::optional<std::uint64_t> image_tag(std::uint64_t key) const;
    std::uint32_t max_image_side() const;

    // ---- lightmap and clears
    // A zero side or a colour count other than width x height changes nothing and warns.
    void queue_lightmap(std::uint32_t width, std::uint32_t height, std::span<const Color> colors, const Rect& dst,
                        const Rect& clip);
    void clear_lights();
    void clear_sprites();
    void clear_fills();
    void clear_texts();

    // ---- read-back accessors
    std::span<const FillEntry> queued_fills() const;
    std::span<const TextEntry> queued_texts() const;
    std::span<const FillEntry> queued_band_fills(Layer layer) const;
    std::span<const SpriteEntry> queued_band_sprites(Layer layer) const;
    std::span<const TextEntry> queued_band_texts(Layer layer) const;
    std::span<const FontStyle> queued_band_text_styles(Layer layer) const;
    std::span<const FillEntry> queued_modal_fills() const;
    std::span<const TextEntry> queued_modal_texts() const;
    std::span<const FillEntry> queued_overlay_fills() const;
    std::span<const TextEntry> queued_overlay_texts() const;
    std::span<const FillEntry> queued_system_fills() const;
    std::span<const TextEntry> queued_system_texts() const;

    // ---- text metrics of the faces
    const Font& face(FontStyle style) const;
    float measure_text(float size, std::string_view text) const;
    float measure_text_styled(float size, FontStyle style, std::string_view text) const;
    float text_line_height(float size) const;
    std::optional<Rect> text_ink_bounds(float size, std::string_view text) const;
    std::vector<std::string> wrap(float size, std::string_view text, float max_width) const;
    std::vector<std::string> wrap_styled(float size, FontStyle style, std::string_view text, float max_width) const;

private:
    Renderer(gpu::Device device, Painter painter, Font font, SpriteAtlas atlas);
    // What both constructors do once the device exists: the painter, the faces, the atlas.
    static RendererResult assemble(gpu::Device device, gpu::TextureFormat format, std::uint32_t atlas_side);

    Band& current_band() { return bands[layers::band_index(layer)]; }
    // The face that prepares and draws a style's texts.
    Font& style_font(FontStyle style);
    void push_text(std::vector<TextEntry>& texts, std::vector<FontStyle>& styles, std::string_view text, float x,
                   float y, float size, FontStyle style, Font& prepared_in, const Color& color);
};

}  // namespace vlk_graphics
