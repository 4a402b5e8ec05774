// Asks for the process-wide art twice in a fresh process, with the asset file copied in or
// removed between the calls, and prints what each call gave. Arguments: the art
// ("progressbar" or "buttons"), the asset file, and a file to copy there between the
// calls, or "-" to remove it instead. With "decode", a file and an entry point: decodes that
// file alone through it and prints whether a picture came back and the process's peak
// memory. The entry points: "-" (pixel art), "art-crop" (pixel art of a 14 x 14 crop),
// "sheet" (title-button art), "rgba", "rgba-crop" (14 x 14), "rgba-side" (32), "cell",
// "half-cell", "background" (as the renderer's background decodes and resizes a file),
// "texture" (a texture on the machine's OpenGL driver; "nodevice" is printed without one).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "../../graphics/src/codecs/plan.hpp"
#include "vlk_graphics/texture.hpp"
#include "vlk_ui/art.hpp"

namespace fs = std::filesystem;

namespace {

template <class Get>
int run(Get get, const fs::path& asset, const std::string& between) {
    // Several threads ask at once: one load, one shared value.
    std::vector<decltype(get())> seen(4);
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s, &get] { s = get(); });
    for (auto& t : threads) t.join();
    for (const auto& s : seen)
        if (s != seen[0]) return std::printf("threads disagree\n"), 1;

    std::error_code ec;
    if (between == "-") {
        fs::remove(asset, ec);
    } else {
        fs::create_directories(asset.parent_path(), ec);
        fs::copy_file(between, asset, fs::copy_options::overwrite_existing, ec);
    }
    auto second = get();
    std::printf("%s %s %s\n", seen[0] ? "art" : "none", second ? "art" : "none",
                seen[0] == second ? "same" : "different");
    return 0;
}

// A figure of this program's memory map, in KiB: "VmHWM" its peak resident memory since it
// started, "VmRSS" what is resident now. getrusage's peak also carries the peak of the
// process that started it (the child of a vfork runs in its parent's memory map until it
// starts this program), and so would blame the test for its parent's pictures.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Decodes the file through the entry point and prints whether a picture came back and the
// process's peak resident memory in MiB; for a texture, the peak over what was resident once
// the device was made (the driver's libraries and state, which a program that draws holds
// with or without pictures).
int decode(const fs::path& file, const std::string& entry) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const vlk_graphics::Crop crop{0, 0, 14, 14};
    bool got = false;
    long before_kib = 0;
    if (entry == "-") {
        got = vlk_ui::PixelArt::decode(bytes).has_value();
    } else if (entry == "art-crop") {
        got = vlk_ui::PixelArt::decode(bytes, vlk_ui::ArtCrop{0, 0, 14, 14}).has_value();
    } else if (entry == "sheet") {
        const auto art = vlk_ui::TitleButtonArt::decode(bytes);
        got = art.frame(0, 0) != nullptr;
    } else if (entry == "rgba") {
        got = vlk_graphics::decode_png_rgba(bytes).has_value();
    } else if (entry == "rgba-crop") {
        got = vlk_graphics::decode_png_rgba(bytes, crop).has_value();
    } else if (entry == "rgba-side") {
        got = vlk_graphics::decode_png_rgba(bytes, {}, 32u).has_value();
    } else if (entry == "cell") {
        got = vlk_graphics::decode_png_to_cell(bytes).has_value();
    } else if (entry == "half-cell") {
        got = vlk_graphics::decode_png_half_to_cell(bytes, true).has_value();
    } else if (entry == "background") {
        namespace codecs = vlk_graphics::codecs;
        auto format = codecs::recognise(bytes);
        got = format && codecs::decode(*format, codecs::memory_reader(bytes),
                                       codecs::background_plan(vlk_graphics::MAX_IMAGE_SIDE))
                           .ok();
    } else if (entry == "texture") {
        namespace gpu = vlk_graphics::gpu;
        auto adapter = gpu::Instance().request_adapter();
        if (!adapter) return std::printf("nodevice 0\n"), 0;
        // Textures as large as the driver's, as the renderer asks for.
        gpu::DeviceDescriptor wanted{"probe-device"};
        wanted.required_limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
        auto device = adapter->request_device(wanted);
        if (!device) return std::printf("nodevice 0\n"), 0;
        const auto layout = vlk_graphics::texture_bind_group_layout(*device);
        before_kib = status_kib("VmRSS");
        auto made = vlk_graphics::Texture::from_png_bytes(*device, device->queue(), layout, bytes);
        got = std::holds_alternative<vlk_graphics::Texture>(made);
        if (!got) std::fprintf(stderr, "%s\n", std::get<vlk_graphics::RendererError>(made).display().c_str());
    } else {
        return 2;
    }
    std::printf("%s %ld\n", got ? "art" : "none", (status_kib("VmHWM") - before_kib) / 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string which = argv[1];
    if (which == "decode") return decode(argv[2], argv[3]);
    if (which == "progressbar") return run([] { return vlk_ui::progressbar_art(); }, argv[2], argv[3]);
    if (which == "buttons") return run([] { return vlk_ui::shared_art(); }, argv[2], argv[3]);
    return 2;
}
