#pragma once
// The OpenGL back-end's objects behind the GPU layer's handles. Every object keeps its
// device alive, and deletes its GL names with the device's context current.

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vlk_graphics/gpu/gpu.hpp"

namespace vlk_graphics::gpu::detail {

// What the driver offers beyond OpenGL 3.3 core.
struct GlCaps {
    bool texture_view = false;     // glTextureView (4.3 or ARB_texture_view)
    bool texture_storage = false;  // glTexStorage2D (4.2 or ARB_texture_storage)
    bool debug_labels = false;     // glObjectLabel and debug groups (4.3 or KHR_debug)
    bool base_instance = false;    // glDrawArraysInstancedBaseInstance (4.2)
    bool clear_texture = false;    // glClearTexImage (4.4 or ARB_clear_texture)
};

// A GL context to make current: an EGL context without surface, or a GLFW window's.
struct GlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::shared_ptr<Window> window;  // windowed: the context is the window's

    void make_current() const;
    void destroy();
};

// The process's EGL display on Mesa's surfaceless platform; none when EGL or that platform
// is missing. Initialised once and kept for the process.
EGLDisplay headless_display();
// A new core-profile context of at least 3.3 on the display; EGL_NO_CONTEXT on failure.
EGLContext create_headless_context(EGLDisplay display);

// Reads the driver's facts with a context current.
void query_gl(AdapterInfo& info, Limits& limits, GlCaps& caps, std::uint32_t& downlevel);

// One label on a GL object, when the driver keeps labels.
void label_object(const GlCaps& caps, GLenum kind, GLuint name, const std::string& label);

struct InstanceImpl {
    std::uint32_t backends = Backends::ALL;
};

struct AdapterImpl {
    GlContext context;  // only for windowed adapters: the window's context
    bool windowed = false;
    AdapterInfo info;
    Limits limits;
    GlCaps caps;
    std::uint32_t downlevel = 0;
};

struct BufferImpl;

// Work handed to the driver whose end is not yet seen: its fence and every object it uses.
struct Submission {
    SubmissionIndex index = 0;
    GLsync fence = nullptr;
    std::vector<Command> keep;  // the commands hold shares of everything they use
    std::vector<std::function<void()>> done;
};

struct PendingMap {
    std::shared_ptr<BufferImpl> buffer;
    std::uint64_t offset = 0, size = 0;
    SubmissionIndex after = 0;
    std::function<void(bool)> callback;
};

struct DeviceImpl {
    std::weak_ptr<DeviceImpl> self;  // the share objects keep; the handles share an owner instead
    GlContext context;
    std::string label;
    AdapterInfo info;
    Limits limits;
    GlCaps caps;
    std::uint32_t downlevel = 0;

    GLuint vao = 0;
    GLuint draw_fbo = 0;
    GLuint read_fbo = 0;

    SubmissionIndex submitted = 0;
    SubmissionIndex finished = 0;
    std::deque<Submission> in_flight;
    std::vector<PendingMap> maps;
    std::vector<std::function<void()>> done_now;

    ~DeviceImpl();
    void make_current() const { context.make_current(); }
    // Runs one command buffer on the driver.
    void execute(const CommandBuffer& buffer);
    // Retires the submissions whose fences have signalled; blocks for all of them when wait.
    void retire(bool wait);
};

struct TextureImpl {
    std::shared_ptr<DeviceImpl> device;
    GLuint name = 0;
    TextureDescriptor desc;
    ~TextureImpl();
};

struct TextureViewImpl {
    std::shared_ptr<TextureImpl> texture;
    GLuint name = 0;        // the texture's own name for a view in its format
    bool own_name = false;  // a GL texture view made for another format
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::string label;
    ~TextureViewImpl();
};

struct SamplerImpl {
    std::shared_ptr<DeviceImpl> device;
    GLuint name = 0;
    SamplerDescriptor desc;
    ~SamplerImpl();
};

struct BufferImpl {
    std::shared_ptr<DeviceImpl> device;
    GLuint name = 0;
    BufferDescriptor desc;
    bool map_pending = false;
    const std::uint8_t* mapped = nullptr;
    std::uint64_t mapped_size = 0;
    ~BufferImpl();
};

struct BindGroupLayoutImpl {
    std::shared_ptr<DeviceImpl> device;
    BindGroupLayoutDescriptor desc;
};

struct BindGroupImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::shared_ptr<BindGroupLayoutImpl> layout;
    std::vector<BindGroupEntry> entries;  // sorted by binding
    const BindGroupEntry* find(std::uint32_t binding) const;
};

struct PipelineLayoutImpl {
    std::shared_ptr<DeviceImpl> device;
    PipelineLayoutDescriptor desc;
};

struct ShaderModuleImpl {
    std::shared_ptr<DeviceImpl> device;
    ShaderModuleDescriptor desc;
    GLuint vertex = 0;
    GLuint fragment = 0;
    ~ShaderModuleImpl();
};

struct RenderPipelineImpl {
    std::shared_ptr<DeviceImpl> device;
    std::string label;
    std::shared_ptr<PipelineLayoutImpl> layout;
    GLuint program = 0;
    std::vector<VertexBufferLayout> buffers;
    ColorTargetState target;
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    // Texture unit i samples (group, texture binding) with (group, sampler binding).
    std::vector<CombinedSampler> units;
    // Uniform binding point i reads (group, binding).
    std::vector<UniformBlock> blocks;
    ~RenderPipelineImpl();
};

struct WindowImpl {
    GLFWwindow* window = nullptr;
};

struct SurfaceImpl {
    std::shared_ptr<Window> window;
    std::shared_ptr<DeviceImpl> device;
    SurfaceConfiguration config;
    bool configured = false;
    Texture frame;         // what the frame draws into
    TextureView raw;       // its bytes, for the copy to the window
    bool acquired = false;
};

// GL's names for a format: internal format, and the format and type of client pixels.
struct GlFormat {
    GLenum internal;
    GLenum pixel_format;
    GLenum pixel_type;
};
GlFormat gl_format(TextureFormat format);

}  // namespace vlk_graphics::gpu::detail
