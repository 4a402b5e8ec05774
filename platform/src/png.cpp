#include "vlk_platform/png.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "vlk_platform/quote.hpp"

namespace vlk_platform {

namespace {

struct Failure {
    std::string message;
};

void on_error(png_structp png, png_const_charp message) {
    static_cast<Failure*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Kept apart from write_png so that no object with a destructor lives in the
// frame that setjmp returns into.
bool encode(std::FILE* out, const std::uint8_t* pixels, int width, int height, int channels, PngEffort effort,
            Failure& failure, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (png == nullptr) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (failure.message.empty()) failure.message = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    if (effort == PngEffort::Fast) {
        // One cheap filter for every row and zlib's fastest level: about a third of the
        // default's time on a rendered frame, for a file about a quarter larger.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, 1);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * channels);
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::filesystem::path png_part_path(const std::filesystem::path& file) {
    std::filesystem::path part = file;
    part += ".part.png";
    return part;
}

Result<void> write_png(const std::filesystem::path& file, std::span<const std::uint8_t> pixels, int width, int height,
                       int channels, PngEffort effort) {
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
        pixels.size() != static_cast<std::size_t>(width) * height * channels) {
        return err("cannot write " + quote(file.string()) + ": the pixels do not match the size");
    }
    const std::filesystem::path part = png_part_path(file);
    std::FILE* out = std::fopen(part.c_str(), "wb");
    // Save threads write at the same time: the error text comes from the thread-safe form.
    if (out == nullptr) return err("cannot write " + quote(part.string()) + ": " + std::generic_category().message(errno));
    Failure failure;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    const bool ok = encode(out, pixels.data(), width, height, channels, effort, failure, rows);
    const bool closed = std::fclose(out) == 0;
    std::error_code ec;
    if (!ok || !closed) {
        std::filesystem::remove(part, ec);
        return err("cannot write " + quote(file.string()) + ": " + (ok ? "the file did not close" : failure.message));
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return err("cannot write " + quote(file.string()) + ": " + ec.message());
    }
    return {};
}

}  // namespace vlk_platform
