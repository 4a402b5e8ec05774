/*
 * Writes 8-bit RGB or RGBA pixels to a PNG file through libpng. The image goes to a part file
 * beside the target, which is renamed over it only after encoding, the last flush and the close
 * have succeeded, so a failed encode leaves an existing target alone. Encoded bytes pass from
 * libpng through a Sink into the File, while the first error text is kept in a Failure that the
 * libpng callbacks share with write_png.
 */
#include "vlk_platform/png.hpp"

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "vlk_platform/files.hpp"
#include "vlk_platform/quote.hpp"

namespace vlk_platform {

namespace {

struct Failure {
    std::string message;
};

// Must not return to libpng: the jump lands at the setjmp in encode, which frees the libpng
// structures.
void on_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    // A failed write has put the file system's text here already.
    if (failure->message.empty()) failure->message = message;
    png_longjmp(png, 1);
}
// An empty handler keeps libpng's default one from printing warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

// libpng hands over a few kilobytes at a time: they are gathered into larger writes.
struct Sink {
    File& file;
    std::string pending;
    static constexpr std::size_t block = 256 * 1024;

    // Empties the buffer even when the write failed. write_png must call this once more after
    // encoding, since a tail shorter than a block is still pending then.
    Result<void> flush() {
        auto written = file.write(pending);
        pending.clear();
        return written;
    }
};

void on_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->pending.append(reinterpret_cast<const char*>(data), size);
    if (sink->pending.size() < Sink::block) return;
    if (auto written = sink->flush(); !written) {
        // Stored before png_error so that on_error keeps this text over the generic one.
        static_cast<Failure*>(png_get_error_ptr(png))->message = written.error();
        png_error(png, "write failed");
    }
}
// Passing no flush function would leave libpng's stdio default, which takes the io pointer for a
// FILE*.
void on_flush(png_structp) {}

// Kept apart from write_png so that no object with a destructor lives in the
// frame that setjmp returns into.
bool encode(Sink& out, const std::uint8_t* pixels, int width, int height, int channels, PngEffort effort,
            Failure& failure, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (png == nullptr) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A later libpng error makes setjmp return a second time, nonzero, and enters this branch. A
    // null info skips the setjmp.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        if (failure.message.empty()) failure.message = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, on_write, on_flush);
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
        // Rows are tightly packed: at width 4 with 3 channels, row 2 starts at byte 24. libpng
        // only reads them, so the const_cast is for its signature.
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
    // Appends to the name without a separator: a.png becomes a.png.part.png in the same folder.
    part += ".part.png";
    return part;
}

Result<void> write_png(const std::filesystem::path& file, std::span<const std::uint8_t> pixels, int width, int height,
                       int channels, PngEffort effort) {
    // The sign checks come first, so the product is taken on positive values: 2 by 3 with 4
    // channels needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
        pixels.size() != static_cast<std::size_t>(width) * height * channels) {
        return err("cannot write " + quote(utf8_of(file)) + ": the pixels do not match the size");
    }
    const std::filesystem::path part = png_part_path(file);
    auto out = File::create(part);
    if (!out) return err("cannot write " + quote(utf8_of(part)) + ": " + out.error());
    Failure failure;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    Sink sink{*out, {}};
    bool ok = encode(sink, pixels.data(), width, height, channels, effort, failure, rows);
    if (ok) {
        if (auto written = sink.flush(); !written) {
            failure.message = written.error();
            ok = false;
        }
    }
    // Closed on failure too, before the part file is removed. A close error counts as a failed
    // write, but an earlier failure's text wins.
    auto closed = out->close();
    if (!ok || !closed) {
        (void)remove_file(part);
        return err("cannot write " + quote(utf8_of(file)) + ": " + (ok ? closed.error() : failure.message));
    }
    if (auto renamed = rename_replace(part, file); !renamed) {
        (void)remove_file(part);
        return err("cannot write " + quote(utf8_of(file)) + ": " + renamed.error());
    }
    return {};
}

}  // namespace vlk_platform
