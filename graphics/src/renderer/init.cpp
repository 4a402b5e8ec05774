// Construction of the renderer on a window or off screen, and the platform's answers about
// adapters and surfaces.

#include <algorithm>

#include "vlk_graphics/log.hpp"
#include "vlk_graphics/renderer/renderer.hpp"

namespace vlk_graphics {

namespace {

// Builds a ready Renderer for a window or for offscreen use. Both routes get an adapter and a
// device, then share assemble, which creates the painter, fonts and atlas, and finally fill in the
// configuration and adapter facts on the result. The window route also configures its surface, and
// falls back to automatic backend choice when a requested API fails. Questions about adapters and
// surfaces go through a GpuFacts object, which the caller may supply and which the Renderer keeps
// for acquiring frames.
constexpr const char* INIT = "vlk_graphics::renderer::init";

const char* backend_name(gpu::Backend backend) {
    switch (backend) {
        case gpu::Backend::Empty: return "Empty";
        case gpu::Backend::Vulkan: return "Vulkan";
        case gpu::Backend::Metal: return "Metal";
        case gpu::Backend::Dx12: return "Dx12";
        case gpu::Backend::Gl: return "Gl";
        case gpu::Backend::BrowserWebGpu: return "BrowserWebGpu";
    }
    return "Empty";
}

// The window's surface and an adapter that draws into it.
struct Created {
    gpu::Surface surface;
    gpu::Adapter adapter;
};

// Makes a fresh instance limited to the backends of the given API, so a second call with another
// API starts from nothing. The surface comes first because the adapter request names it, which
// restricts the choice to adapters that can present to it.
std::variant<Created, RendererError> create_for(const GpuFacts& facts, const std::shared_ptr<gpu::Window>& window,
                                                GraphicsApi api) {
    gpu::Instance instance(gpu::InstanceDescriptor{backends(api)});
    auto surface = facts.create_surface(instance, window);
    if (!surface) return RendererError::create_surface(surface.error());
    auto adapter = facts.request_adapter(instance, {gpu::PowerPreference::None, false, &*surface});
    if (!adapter) return RendererError::no_adapter();
    return Created{std::move(*surface), std::move(*adapter)};
}

// The atlas side for a device: never above the device's largest texture side.
std::uint32_t atlas_side(const gpu::Device& device, std::uint32_t wanted) {
    return std::min(wanted, device.limits().max_texture_dimension_2d);
}

}  // namespace

// Turns the choice into a backend mask. Auto allows all backends, while a named API allows just
// its own, so an instance made with it can't silently pick another.
std::uint32_t backends(GraphicsApi api) {
    switch (api) {
        case GraphicsApi::Auto: return gpu::Backends::ALL;
        case GraphicsApi::Vulkan: return gpu::Backends::VULKAN;
        case GraphicsApi::DirectX12: return gpu::Backends::DX12;
        case GraphicsApi::OpenGl: return gpu::Backends::GL;
    }
    return gpu::Backends::ALL;
}

const char* debug_name(GraphicsApi api) {
    switch (api) {
        case GraphicsApi::Auto: return "Auto";
        case GraphicsApi::Vulkan: return "Vulkan";
        case GraphicsApi::DirectX12: return "DirectX12";
        case GraphicsApi::OpenGl: return "OpenGl";
    }
    return "Auto";
}

// The GpuFacts methods pass each question on to the graphics interface unchanged and add no checks
// or caching.
std::optional<gpu::Adapter> GpuFacts::request_adapter(const gpu::Instance& instance,
                                                      const gpu::RequestAdapterOptions& options) const {
    return instance.request_adapter(options);
}

gpu::Result<gpu::Surface> GpuFacts::create_surface(const gpu::Instance& instance,
                                                   std::shared_ptr<gpu::Window> window) const {
    return instance.create_surface(std::move(window));
}

gpu::SurfaceCapabilities GpuFacts::capabilities(const gpu::Surface& surface, const gpu::Adapter& adapter) const {
    return surface.capabilities(adapter);
}

gpu::DeviceType GpuFacts::device_type(const gpu::Adapter& adapter) const { return adapter.info().device_type; }

std::uint32_t GpuFacts::downlevel_flags(const gpu::Adapter& adapter) const { return adapter.downlevel_flags(); }

gpu::Backend GpuFacts::backend(const gpu::Adapter& adapter) const { return adapter.info().backend; }

gpu::Result<gpu::SurfaceTexture> GpuFacts::get_current_texture(const gpu::Surface& surface) const {
    return surface.get_current_texture();
}

// One shared object is built on the first call and handed out from then on. The language makes
// that first initialisation safe across threads.
std::shared_ptr<const GpuFacts> platform_facts() {
    static const auto facts = std::make_shared<const GpuFacts>();
    return facts;
}

// Starts from modest defaults so that weaker adapters can satisfy the request, then raises just
// the texture sides to what the adapter reports. An adapter reporting 16384 for 2D textures yields
// 16384, which large surfaces, atlases and images depend on.
gpu::Limits surface_limits(const gpu::Adapter& adapter) {
    gpu::Limits limits = gpu::Limits::downlevel_defaults();
    limits.max_texture_dimension_1d = adapter.limits().max_texture_dimension_1d;
    limits.max_texture_dimension_2d = adapter.limits().max_texture_dimension_2d;
    limits.max_texture_dimension_3d = adapter.limits().max_texture_dimension_3d;
    return limits;
}

Renderer::Renderer(gpu::Device device_, Painter painter_, Font font_, SpriteAtlas atlas)
    : device(std::move(device_)),
      queue(device.queue()),
      painter(std::move(painter_)),
      font(std::move(font_)),
      sprite_atlas(std::move(atlas)) {}

// Shared by both routes. The painter comes first because the atlas needs its bind group layout. A
// failed regular face ends construction, while the oblique and bold faces may be absent, in which
// case their styles use the regular one.
RendererResult Renderer::assemble(gpu::Device device, gpu::TextureFormat format, std::uint32_t wanted_atlas_side) {
    const gpu::Queue queue = device.queue();
    auto painter = Painter::create(device, queue, format);
    if (!painter) return RendererError::request_device("painter: " + painter.error());
    auto regular = Font::from_asset(device, queue, REGULAR_FACE);
    if (auto* failed = std::get_if<FontError>(&regular)) return RendererError::font(failed->display());
    auto [oblique, bold] = load_style_faces(device, queue);
    auto atlas = SpriteAtlas::create(device, queue, painter->bind_group_layout, atlas_side(device, wanted_atlas_side));
    if (!atlas) return RendererError::request_device("sprite atlas: " + atlas.error());
    // The device is moved only here, after the painter, fonts and atlas have been created from it.
    Renderer r(std::move(device), std::move(*painter), std::get<Font>(std::move(regular)), std::move(*atlas));
    r.font_oblique = std::move(oblique);
    r.font_bold = std::move(bold);
    return r;
}

namespace {

void adopt_adapter_facts(Renderer& r, const GpuFacts& facts, const gpu::Adapter& adapter) {
    r.software = facts.device_type(adapter) == gpu::DeviceType::Cpu;
    r.view_formats_ok = (facts.downlevel_flags(adapter) & gpu::DownlevelFlags::VIEW_FORMATS) != 0;
    // Depends on the software flag set above, so the order of these lines matters.
    r.readback_timeout = capture_timeout_for(r.software);
}

}  // namespace

RendererResult Renderer::create(std::shared_ptr<gpu::Window> window, std::shared_ptr<const GpuFacts> facts) {
    return new_with_api(std::move(window), GraphicsApi::Auto, std::move(facts));
}

// Null facts are replaced by the platform's, and a null window is refused. The surface is
// configured before the painter, fonts and atlas are built, so an unusable surface fails before
// that work is done.
RendererResult Renderer::new_with_api(std::shared_ptr<gpu::Window> window, GraphicsApi api,
                                      std::shared_ptr<const GpuFacts> facts) {
    if (!facts) facts = platform_facts();
    if (!window) return RendererError::create_surface("no window");
    const auto [client_w, client_h] = window->inner_size();

    auto created = create_for(*facts, window, api);
    if (auto* failed = std::get_if<RendererError>(&created)) {
        // Auto has already offered all backends, so there is nothing wider to try. A named API
        // gets one more attempt with Auto, and a failure of that attempt is the error returned.
        if (api == GraphicsApi::Auto) return std::move(*failed);
        log::emit(log::Level::Warn, INIT,
                  "graphics API not available; using the GPU interface's own adapter choice instead",
                  {{"api", debug_name(api)}, {"error", failed->debug()}});
        created = create_for(*facts, window, GraphicsApi::Auto);
        if (auto* again = std::get_if<RendererError>(&created)) return std::move(*again);
    }
    auto [surface, adapter] = std::get<Created>(std::move(created));
    log::emit(log::Level::Info, INIT, "graphics adapter", {{"backend", backend_name(facts->backend(adapter))}});

    auto device = adapter.request_device({"renderer-device", surface_limits(adapter)});
    if (!device) return RendererError::request_device(device.error());

    const gpu::SurfaceCapabilities caps = facts->capabilities(surface, adapter);
    // An empty list leaves nothing to configure the surface with.
    if (caps.formats.empty()) return RendererError::create_surface("the surface reports no texture format");
    if (caps.alpha_modes.empty()) return RendererError::create_surface("the surface reports no alpha mode");
    // Takes the first sRGB format in the surface's own order. Without one, the first listed format
    // is used and a warning is logged.
    auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), [](gpu::TextureFormat f) {
        return gpu::is_srgb(f);
    });
    gpu::TextureFormat format = caps.formats.front();
    if (srgb != caps.formats.end()) {
        format = *srgb;
    } else {
        log::emit(log::Level::Warn, INIT, "no sRGB surface format available; sprite colors may render too dark");
    }

    gpu::SurfaceConfiguration config;
    // The mask keeps COPY_SRC only if the surface offers it. Otherwise it contributes zero and the
    // surface is still configured for drawing.
    config.usage = gpu::TextureUsage::RENDER_ATTACHMENT | (caps.usages & gpu::TextureUsage::COPY_SRC);
    config.format = format;
    const auto [w, h] = clamp_surface_size(client_w, client_h);
    config.width = w;
    config.height = h;
    // Needs no look at the reported modes, since Fifo is the mode that surfaces are required to
    // support.
    config.present_mode = gpu::PresentMode::Fifo;
    config.desired_maximum_frame_latency = 1;
    config.alpha_mode = caps.alpha_modes.front();
    config.view_formats = {};
    if (auto configured = surface.configure(*device, config); !configured) {
        return RendererError::create_surface(configured.error());
    }

    // Picks a side from 2048 to 4096. A device limit of 16384 gives 4096. A limit of 1024 gives
    // 2048 here, which assemble then cuts back to 1024.
    const std::uint32_t side = std::clamp<std::uint32_t>(device->limits().max_texture_dimension_2d, 2048, 4096);
    auto made = assemble(*device, format, side);
    if (auto* failed = std::get_if<RendererError>(&made)) return std::move(*failed);
    // Refers into the result itself, so the fields filled in below are part of what is returned.
    Renderer& r = std::get<Renderer>(made);
    r.surface = std::move(surface);
    r.config = std::move(config);
    r.present_modes = caps.present_modes;
    r.facts = facts;
    adopt_adapter_facts(r, *facts, adapter);
    return made;
}

// Leaves the Renderer's surface empty, which is what makes acquire_frame take its offscreen
// branch. No surface is named in the adapter request either, so any adapter will do.
RendererResult Renderer::new_offscreen(std::uint32_t width, std::uint32_t height,
                                       std::shared_ptr<const GpuFacts> facts) {
    if (!facts) facts = platform_facts();
    const auto [w, h] = clamp_surface_size(width, height);
    gpu::Instance instance(gpu::InstanceDescriptor{gpu::Backends::ALL});
    auto adapter = facts->request_adapter(instance, {gpu::PowerPreference::None, false, nullptr});
    if (!adapter) return RendererError::no_adapter();
    auto device = adapter->request_device({"renderer-device-offscreen", surface_limits(*adapter)});
    if (!device) return RendererError::request_device(device.error());

    // With no surface to report formats, the format is fixed. The painter and the offscreen
    // texture must agree on it, so the same value goes to assemble and into config.
    const gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
    auto made = assemble(*device, format, 2048);
    if (auto* failed = std::get_if<RendererError>(&made)) return std::move(*failed);
    Renderer& r = std::get<Renderer>(made);
    r.config.usage = gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC;
    r.config.format = format;
    // The offscreen texture is created later from these sides and the format, so they must be set
    // before the first frame.
    r.config.width = w;
    r.config.height = h;
    r.config.present_mode = gpu::PresentMode::Fifo;
    r.config.desired_maximum_frame_latency = 2;
    r.config.alpha_mode = gpu::CompositeAlphaMode::Auto;
    r.config.view_formats = {};
    r.facts = facts;
    adopt_adapter_facts(r, *facts, *adapter);
    return made;
}

}  // namespace vlk_graphics
