#pragma once
// The renderer's GPU layer: a small portable GPU interface (instance, adapter, device,
// queue, textures and views, samplers, buffers, bind groups, pipelines, command encoders
// and render passes, copies into mapped buffers) with one back-end over OpenGL 3.3 core.
//
// Conventions the renderer relies on, kept here whatever the driver does:
// - Rows count from the top: clip-space y = +1 is the first row of the target, scissors and
//   fragment positions count rows from the top, texture rows are uploaded and read back top
//   first, and texture coordinate (0, 0) is the first pixel of the first row.
// - sRGB targets encode on write and blend in linear light; sRGB textures decode on sampling;
//   a view in the linear format of an sRGB texture reads and writes the stored bytes.
// - Work is recorded into command buffers and runs when the queue submits it. A queue write
//   runs at once: work submitted later sees it, work submitted earlier never does.
// - Every object a command buffer uses stays alive until the GPU has finished that work, even
//   when the caller drops its handles.
// - Every length and size handed in is checked; a violation is an error, never a read past the
//   end of a buffer.
//
// Handles are shared references: copying one gives another reference to the same object.
// Every call runs on the thread that made the device; nothing here is locked.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <vlk_platform/result.hpp>

struct GLFWwindow;

namespace vlk_graphics::gpu {

template <class T>
using Result = vlk_platform::Result<T>;

namespace detail {
struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct BufferImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct ShaderModuleImpl;
struct RenderPipelineImpl;
struct SurfaceImpl;
struct WindowImpl;
}  // namespace detail

// ---------------------------------------------------------------------------------------
// Enumerations and plain descriptions

enum class Backend : std::uint8_t { Empty, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

// Back-ends an instance may use, as bits.
struct Backends {
    static constexpr std::uint32_t VULKAN = 1u << 0;
    static constexpr std::uint32_t DX12 = 1u << 1;
    static constexpr std::uint32_t GL = 1u << 2;
    static constexpr std::uint32_t METAL = 1u << 3;
    static constexpr std::uint32_t ALL = VULKAN | DX12 | GL | METAL;
};

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

enum class TextureFormat : std::uint8_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
};

// True for the formats that encode on write and decode on read.
bool is_srgb(TextureFormat format);
// The linear format of the same layout (Rgba8UnormSrgb gives Rgba8Unorm); others unchanged.
TextureFormat remove_srgb_suffix(TextureFormat format);
// The sRGB format of the same layout; others unchanged.
TextureFormat add_srgb_suffix(TextureFormat format);
// Bytes of one texel; 4 for every format here.
std::uint32_t block_size(TextureFormat format);
const char* format_name(TextureFormat format);

struct TextureUsage {
    static constexpr std::uint32_t COPY_SRC = 1u << 0;
    static constexpr std::uint32_t COPY_DST = 1u << 1;
    static constexpr std::uint32_t TEXTURE_BINDING = 1u << 2;
    static constexpr std::uint32_t STORAGE_BINDING = 1u << 3;
    static constexpr std::uint32_t RENDER_ATTACHMENT = 1u << 4;
};

struct BufferUsage {
    static constexpr std::uint32_t MAP_READ = 1u << 0;
    static constexpr std::uint32_t MAP_WRITE = 1u << 1;
    static constexpr std::uint32_t COPY_SRC = 1u << 2;
    static constexpr std::uint32_t COPY_DST = 1u << 3;
    static constexpr std::uint32_t INDEX = 1u << 4;
    static constexpr std::uint32_t VERTEX = 1u << 5;
    static constexpr std::uint32_t UNIFORM = 1u << 6;
};

struct ShaderStage {
    static constexpr std::uint32_t VERTEX = 1u << 0;
    static constexpr std::uint32_t FRAGMENT = 1u << 1;
};

// Rows of a texture-to-buffer copy must start at multiples of this many bytes.
inline constexpr std::uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;
// Queue buffer writes: offset and size are multiples of this.
inline constexpr std::uint64_t COPY_BUFFER_ALIGNMENT = 4;

struct Limits {
    std::uint32_t max_texture_dimension_1d = 2048;
    std::uint32_t max_texture_dimension_2d = 2048;
    std::uint32_t max_texture_dimension_3d = 256;
    std::uint64_t max_buffer_size = 256ull << 20;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_vertex_buffers = 8;
    std::uint32_t max_vertex_attributes = 16;

    // The portable minimum every back-end offers.
    static Limits downlevel_defaults();
};

struct AdapterInfo {
    std::string name;    // the driver's renderer string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string driver;  // the driver's version string
    Backend backend = Backend::Gl;
    DeviceType device_type = DeviceType::Other;
};

// Capabilities below the portable feature set, as bits.
struct DownlevelFlags {
    // Textures may be viewed in another format of the same layout (the sRGB and linear pair).
    static constexpr std::uint32_t VIEW_FORMATS = 1u << 0;
};

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
    friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;

    // colour = src x src alpha + dst x (1 - src alpha); alpha = src alpha + dst alpha x (1 - src alpha)
    static BlendState alpha_blending();
    friend bool operator==(const BlendState&, const BlendState&) = default;
};

struct ColorWrites {
    static constexpr std::uint32_t RED = 1u << 0;
    static constexpr std::uint32_t GREEN = 1u << 1;
    static constexpr std::uint32_t BLUE = 1u << 2;
    static constexpr std::uint32_t ALPHA = 1u << 3;
    static constexpr std::uint32_t ALL = RED | GREEN | BLUE | ALPHA;
};

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4 };
enum class VertexStepMode : std::uint8_t { Vertex, Instance };
enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip };

// The GPU layer's colour: a render pass's clear value, in double precision, and nothing
// else. Drawing code holds a vlk_graphics::Color and converts it at the pass.
struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
    std::uint32_t x = 0, y = 0, z = 0;
};

// How bytes of a buffer or of host memory lay out an image: rows top first.
struct ImageDataLayout {
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> bytes_per_row;
    std::optional<std::uint32_t> rows_per_image;
};

// ---------------------------------------------------------------------------------------
// Objects

class Texture;

class TextureView {
public:
    TextureView() = default;
    const std::string& label() const;
    TextureFormat format() const;
    // The texture it views; the view keeps it alive.
    Texture texture() const;
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const TextureView& a, const TextureView& b) { return a.p_ == b.p_; }

    std::shared_ptr<detail::TextureViewImpl> p_;
};

struct TextureViewDescriptor {
    std::string label;
    // The texture's own format when absent. The sRGB and linear forms of one layout may view
    // each other when the device has DownlevelFlags::VIEW_FORMATS (OpenGL texture views),
    // whether or not the texture lists the format; other formats are refused.
    std::optional<TextureFormat> format;
};

// The GPU layer's texture: a shared handle to storage on the device, without the
// renderer's sampler, bind group or id. For GPU-level code (targets, copies, read-backs);
// what the painter draws is a vlk_graphics::Texture, which holds one of these.
class Texture {
public:
    Texture() = default;
    const std::string& label() const;
    std::uint32_t width() const;
    std::uint32_t height() const;
    TextureFormat format() const;
    std::uint32_t usage() const;
    Extent3d size() const;
    Result<TextureView> create_view(const TextureViewDescriptor& desc = {}) const;
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Texture& a, const Texture& b) { return a.p_ == b.p_; }

    std::shared_ptr<detail::TextureImpl> p_;
};

struct TextureDescriptor {
    std::string label;
    Extent3d size;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    std::uint32_t usage = 0;
    // Extra formats views of this texture may take.
    std::vector<TextureFormat> view_formats;
};

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
};

class Sampler {
public:
    Sampler() = default;
    const std::string& label() const;
    FilterMode mag_filter() const;
    FilterMode min_filter() const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::SamplerImpl> p_;
};

enum class MapMode : std::uint8_t { Read };

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
};

class Buffer {
public:
    Buffer() = default;
    const std::string& label() const;
    std::uint64_t size() const;
    std::uint32_t usage() const;

    // Asks for the range to be mapped once the GPU is done with every submitted work that
    // uses the buffer. The callback runs inside Device::poll with true on success, false when
    // the request is refused (already mapped or pending, no MAP_READ usage, range outside).
    void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size,
                   std::function<void(bool)> callback) const;
    // The mapped bytes; empty when the buffer is not mapped.
    std::span<const std::uint8_t> mapped_range() const;
    void unmap() const;
    bool is_mapped() const;

    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Buffer& a, const Buffer& b) { return a.p_ == b.p_; }

    std::shared_ptr<detail::BufferImpl> p_;
};

// One binding of a bind group layout.
struct BindGroupLayoutEntry {
    enum class Kind : std::uint8_t { Texture, Sampler, UniformBuffer };
    std::uint32_t binding = 0;
    std::uint32_t visibility = ShaderStage::FRAGMENT;
    Kind kind = Kind::Texture;
    // Textures: a filterable 2-D float texture, not multisampled. Samplers: filtering.
    bool filterable = true;
};

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
public:
    BindGroupLayout() = default;
    const std::string& label() const;
    const std::vector<BindGroupLayoutEntry>& entries() const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::BindGroupLayoutImpl> p_;
};

struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;
};

struct BindGroupEntry {
    std::uint32_t binding = 0;
    std::variant<TextureView, Sampler, BufferBinding> resource;
};

struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

class BindGroup {
public:
    BindGroup() = default;
    const std::string& label() const;
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const BindGroup& a, const BindGroup& b) { return a.p_ == b.p_; }

    std::shared_ptr<detail::BindGroupImpl> p_;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
public:
    PipelineLayout() = default;
    const std::string& label() const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::PipelineLayoutImpl> p_;
};

// A shader module holds GLSL 3.30 core sources of both stages without their #version line.
// Entry points are named functions (void vs_main(), void fs_main()), written as WGSL entry
// points would be: clip-space y = +1 is the top of the target. Each combined sampler of the
// GLSL (a sampler2D uniform) names the texture binding and the sampler binding of the bind
// group it samples, or no sampler binding for a texture read only with texel loads
// (texelFetch); each uniform block names its buffer binding.
struct CombinedSampler {
    std::string name;
    std::uint32_t group = 0;
    std::uint32_t texture_binding = 0;
    std::optional<std::uint32_t> sampler_binding = 1;
};

struct UniformBlock {
    std::string name;
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
};

struct ShaderModuleDescriptor {
    std::string label;
    std::string vertex_glsl;
    std::string fragment_glsl;
    std::vector<CombinedSampler> samplers;
    std::vector<UniformBlock> uniform_blocks;
};

class ShaderModule {
public:
    ShaderModule() = default;
    const std::string& label() const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::ShaderModuleImpl> p_;
};

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x4;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    std::optional<BlendState> blend;
    std::uint32_t write_mask = ColorWrites::ALL;
};

struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ShaderModule vertex_module;
    std::string vertex_entry = "vs_main";
    std::vector<VertexBufferLayout> buffers;
    ShaderModule fragment_module;
    std::string fragment_entry = "fs_main";
    std::vector<ColorTargetState> targets;
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
};

class RenderPipeline {
public:
    RenderPipeline() = default;
    const std::string& label() const;
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const RenderPipeline& a, const RenderPipeline& b) { return a.p_ == b.p_; }

    std::shared_ptr<detail::RenderPipelineImpl> p_;
};

// ---------------------------------------------------------------------------------------
// The command record: what a command buffer holds, readable by tests.

enum class LoadOp : std::uint8_t { Clear, Load };

struct RenderPassColorAttachment {
    TextureView view;
    LoadOp load = LoadOp::Clear;
    Color clear_value;
};

struct RenderPassDescriptor {
    std::string label;
    RenderPassColorAttachment color;
};

namespace cmd {
struct BeginRenderPass {
    std::string label;
    RenderPassColorAttachment color;
};
struct EndRenderPass {};
struct SetPipeline {
    RenderPipeline pipeline;
};
struct SetBindGroup {
    std::uint32_t index = 0;
    BindGroup group;
};
struct SetVertexBuffer {
    std::uint32_t slot = 0;
    Buffer buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
struct SetScissorRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct SetViewport {
    float x = 0, y = 0, width = 0, height = 0;
};
struct Draw {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t first_instance = 0;
    std::uint32_t instance_count = 1;
};
struct CopyTextureToBuffer {
    Texture texture;
    Origin3d origin;
    Buffer buffer;
    ImageDataLayout layout;
    Extent3d size;
};
struct InsertDebugMarker {
    std::string label;
};
}  // namespace cmd

using Command = std::variant<cmd::BeginRenderPass, cmd::EndRenderPass, cmd::SetPipeline, cmd::SetBindGroup,
                             cmd::SetVertexBuffer, cmd::SetScissorRect, cmd::SetViewport, cmd::Draw,
                             cmd::CopyTextureToBuffer, cmd::InsertDebugMarker>;

// One line per command, for tests and logs: "set_pipeline sprite-pipeline",
// "set_scissor_rect 0 0 10 10", "draw 0 6 0 1", "set_vertex_buffer 0 sprite-vertices 0 36864", ...
std::string describe(const Command& c);

class CommandBuffer {
public:
    const std::string& label() const { return label_; }
    const std::vector<Command>& commands() const { return commands_; }
    // describe() of every command, in order.
    std::vector<std::string> describe() const;

    std::string label_;
    std::vector<Command> commands_;
};

class CommandEncoder;

// A render pass records into its encoder until end() (or its destruction); the encoder stays
// where it is while a pass is open. The target of
// the pass is its colour attachment; every call is checked against it and against what is
// bound, and the first violation fails the encoder's finish().
class RenderPass {
public:
    RenderPass(RenderPass&& other) noexcept;
    RenderPass& operator=(RenderPass&&) = delete;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    // size: to the end of the buffer when absent.
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::optional<std::uint64_t> size = std::nullopt);
    // In target pixels, rows from the top; must lie within the target. Zero sizes draw nothing.
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_viewport(float x, float y, float width, float height);
    void draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t first_instance = 0,
              std::uint32_t instance_count = 1);
    void insert_debug_marker(const std::string& label);
    void end();

    // The target's size in pixels.
    std::uint32_t target_width() const { return width_; }
    std::uint32_t target_height() const { return height_; }

private:
    friend class CommandEncoder;
    RenderPass(CommandEncoder* encoder, std::uint32_t width, std::uint32_t height, TextureFormat format)
        : enc_(encoder), width_(width), height_(height), view_format_(format) {}
    void fail(std::string message);

    CommandEncoder* enc_;
    std::uint32_t width_, height_;
    TextureFormat view_format_;
    RenderPipeline pipeline_;
    std::array<BindGroup, 4> groups_;
    std::array<std::optional<std::uint64_t>, 8> vertex_bytes_;  // bytes bound per slot
    bool ended_ = false;
};

struct CommandEncoderDescriptor {
    std::string label;
};

class CommandEncoder {
public:
    CommandEncoder(CommandEncoder&&) noexcept = default;
    CommandEncoder& operator=(CommandEncoder&&) noexcept = default;

    // The target must have RENDER_ATTACHMENT usage. Only one pass may be open at a time.
    RenderPass begin_render_pass(const RenderPassDescriptor& desc);
    // Copies a texture region into a buffer, rows top first: bytes_per_row a multiple of
    // COPY_BYTES_PER_ROW_ALIGNMENT, the region inside the texture, the bytes inside the buffer.
    void copy_texture_to_buffer(const Texture& texture, Origin3d origin, const Buffer& buffer,
                                const ImageDataLayout& layout, Extent3d size);
    // The recorded commands, or the first violation met while recording.
    Result<CommandBuffer> finish();

private:
    friend class Device;
    friend class RenderPass;
    explicit CommandEncoder(std::string label) { buffer_.label_ = std::move(label); }
    void record(Command c);
    void fail(std::string message);

    CommandBuffer buffer_;
    std::optional<std::string> error_;
    bool pass_open_ = false;
};

// What the queue has accepted, in submission order.
using SubmissionIndex = std::uint64_t;

class Device;

class Queue {
public:
    Queue() = default;
    // Writes bytes at offset; both offset and size multiples of 4, inside the buffer, which
    // must have COPY_DST usage.
    Result<void> write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const;
    // Writes size.width x size.height texels at origin of mip level 0. bytes_per_row is at
    // least 4 x width (absent only for one row); data must hold every byte the layout names.
    Result<void> write_texture(const Texture& texture, Origin3d origin, std::span<const std::uint8_t> data,
                               const ImageDataLayout& layout, Extent3d size) const;
    // Runs the command buffers in order. Fails, running none of them, when a buffer refers to
    // an object of another device or to a buffer that is mapped.
    Result<SubmissionIndex> submit(std::vector<CommandBuffer> buffers) const;
    // The callback runs inside Device::poll once everything submitted so far has finished.
    void on_submitted_work_done(std::function<void()> callback) const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::DeviceImpl> p_;
};

enum class Maintain : std::uint8_t { Poll, Wait };

class Device {
public:
    Device() = default;
    const std::string& label() const;
    const Limits& limits() const;
    const AdapterInfo& adapter_info() const;
    std::uint32_t downlevel_flags() const;
    Queue queue() const;

    // Size 0 or a side above the device's largest 2-D side is an error.
    Result<Texture> create_texture(const TextureDescriptor& desc) const;
    Sampler create_sampler(const SamplerDescriptor& desc) const;
    // A size above the device's largest buffer is an error.
    Result<Buffer> create_buffer(const BufferDescriptor& desc) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const;
    // Every entry of the layout bound once with a resource of its kind.
    Result<BindGroup> create_bind_group(const BindGroupDescriptor& desc) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc) const;
    // Compiles both stages; a compile error carries the driver's log.
    Result<ShaderModule> create_shader_module(const ShaderModuleDescriptor& desc) const;
    Result<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& desc) const;
    CommandEncoder create_command_encoder(const CommandEncoderDescriptor& desc = {}) const;

    // Completes what the GPU has finished: runs map and work-done callbacks and releases the
    // objects kept alive for finished work. Wait blocks until everything submitted is done.
    // Gives true when no submitted work is left.
    bool poll(Maintain maintain) const;

    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::DeviceImpl> p_;
};

// ---------------------------------------------------------------------------------------
// Facts the platform reports about surfaces and adapters. OpenGL cannot report most of them,
// so the back-end answers them itself; everything that reads them goes through here.

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
    std::uint32_t usages = 0;
};

// What acquiring a surface's frame gave. OpenGL reports only Good and Outdated here; the others
// are outcomes of other platforms that callers handle all the same.
enum class SurfaceStatus : std::uint8_t { Good, Suboptimal, Timeout, Outdated, Lost, OutOfMemory, Occluded, Validation };

struct SurfaceConfiguration {
    std::uint32_t usage = TextureUsage::RENDER_ATTACHMENT;
    TextureFormat format = TextureFormat::Bgra8UnormSrgb;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t desired_maximum_frame_latency = 2;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::vector<TextureFormat> view_formats;
};

// A window of ours: a GLFW window made with an OpenGL 3.3 core context, which its surface
// and the device made for that surface draw through. Shared: a surface keeps a share.
class Window {
public:
    // Needs a display; the error carries GLFW's description.
    static Result<std::shared_ptr<Window>> create(const std::string& title, std::uint32_t width,
                                                  std::uint32_t height, bool visible = true);
    ~Window();
    GLFWwindow* handle() const;
    // The client area in physical pixels.
    std::array<std::uint32_t, 2> inner_size() const;

    std::unique_ptr<detail::WindowImpl> p_;
};

struct SurfaceTexture {
    Texture texture;
    SurfaceStatus status = SurfaceStatus::Good;
};

class Surface {
public:
    Surface() = default;
    SurfaceCapabilities capabilities(const class Adapter& adapter) const;
    // Configures the surface for the device; sizes are at least 1.
    Result<void> configure(const Device& device, const SurfaceConfiguration& config) const;
    // The frame's texture in the configured format and size, or a status without texture.
    Result<SurfaceTexture> get_current_texture() const;
    // Shows the texture last acquired.
    void present() const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::SurfaceImpl> p_;
};

struct DeviceDescriptor {
    std::string label;
    Limits required_limits = Limits::downlevel_defaults();
};

class Adapter {
public:
    Adapter() = default;
    const AdapterInfo& info() const;
    const Limits& limits() const;
    std::uint32_t downlevel_flags() const;
    // Fails when a required limit is above the adapter's.
    Result<Device> request_device(const DeviceDescriptor& desc) const;
    explicit operator bool() const { return p_ != nullptr; }

    std::shared_ptr<detail::AdapterImpl> p_;
};

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::None;
    bool force_fallback_adapter = false;
    // When given, the adapter draws into this surface's window.
    const Surface* compatible_surface = nullptr;
};

struct InstanceDescriptor {
    std::uint32_t backends = Backends::ALL;
};

class Instance {
public:
    explicit Instance(const InstanceDescriptor& desc = {});
    Result<Surface> create_surface(std::shared_ptr<Window> window) const;
    // None when no back-end of the instance can give an adapter (here: OpenGL not among the
    // back-ends, or no driver).
    std::optional<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;

    std::shared_ptr<detail::InstanceImpl> p_;
};

}  // namespace vlk_graphics::gpu
