// PNG through libpng, row by row. libpng reports every error through a longjmp: the
// functions that set the jump point below hold no object with a destructor across a call
// into libpng, and everything that outlives a jump lives in the caller's frame.

#include <png.h>

#include <string>
#include <vector>

#include "picture.hpp"
#include "vlk_graphics/texture.hpp"

namespace vlk_graphics::codecs {
namespace {

// Ancillary chunks are small; text and profiles past this are refused by libpng itself.
constexpr png_alloc_size_t CHUNK_BYTES = 8u << 20;
// Text, sPLT and unknown chunks kept: enough for any real picture, few for a crafted one.
constexpr png_uint_32 CHUNKS_KEPT = 256;
// An interlaced picture is decoded whole before its first row is complete, beside whatever
// the caller keeps of it: a quarter of the pixels of other pictures keeps both within the
// memory and time a picture may take.
constexpr std::uint64_t INTERLACED_PIXELS = MAX_IMAGE_PIXELS / 4;
// The inflater's window and state, and the chunks kept, beside the rows.
constexpr std::uint64_t ROW_STATE_BYTES = 1u << 20;

struct PngState {
    const Reader* reader = nullptr;
    Rows* rows = nullptr;
    std::string error;       // why decoding stopped, when it failed
    std::string warning;     // the last warning, which says what an IHDR error is about
    bool refused = false;    // the rows refused the picture: `error` is theirs
    std::vector<png_byte> pixels;
    std::vector<png_bytep> row_pointers;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    state->error = message;
    // libpng warns of each fault of the header (a side past the limits, say) and then fails
    // with "Invalid IHDR data": the warning is what says which.
    if (state->error.starts_with("Invalid IHDR") && !state->warning.empty()) state->error += ": " + state->warning;
    png_longjmp(png, 1);
}

// Otherwise warnings are about what libpng could read past; the picture is still whole.
void on_warning(png_structp png, png_const_charp message) {
    static_cast<PngState*>(png_get_error_ptr(png))->warning = message;
}

void on_read(png_structp png, png_bytep data, std::size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    while (length > 0) {
        std::size_t got = 0;
        bool failed = false;
        {
            auto n = (*state->reader)(data, length);
            if (n) {
                got = *n;
            } else {
                state->error = n.error();
                failed = true;
            }
        }
        if (failed) png_longjmp(png, 1);
        if (got == 0) png_error(png, CUT_SHORT);
        data += got;
        length -= got;
    }
}

// True when the picture was decoded, or stopped because the rows had enough; false on any
// error, whose text is in the state.
bool run(png_structp png, png_infop info, PngState& state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &state, on_read);
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    png_set_chunk_cache_max(png, CHUNKS_KEPT);
    png_set_chunk_malloc_max(png, CHUNK_BYTES);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    {
        // libpng's rows (this one and the one before, up to 8 bytes a pixel each), ours, and
        // an interlaced picture whole, below.
        const std::uint64_t decoder_bytes = (2 * 8 + 4) * std::uint64_t(width) + ROW_STATE_BYTES +
                                            (interlaced ? 4 * std::uint64_t(width) * height : 0);
        auto wanted = state.rows->begin(width, height, decoder_bytes);
        if (!wanted) {
            state.error = wanted.error();
            state.refused = true;
        } else if (interlaced && std::uint64_t(width) * height > INTERLACED_PIXELS) {
            state.error = "interlaced picture of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels has more than " + std::to_string(INTERLACED_PIXELS) +
                          " pixels, the most an interlaced picture may have";
            state.refused = true;
        }
    }
    if (state.refused) return false;

    // Whatever is stored becomes 8-bit RGBA: palettes and low grey depths expand, a
    // transparent colour becomes alpha, 16-bit samples keep their high byte.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool transparent_colour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparent_colour) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !transparent_colour) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) png_error(png, "the picture's rows are not RGBA");

    const std::size_t stride = std::size_t(width) * 4;
    if (passes == 1) {
        state.pixels.resize(stride);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, state.pixels.data(), nullptr);
            if (!state.rows->row(y, state.pixels.data())) return true;
        }
        return true;
    }
    // An interlaced picture has its last rows only after its last pass: it is decoded whole
    // (the rows bounded its size in `begin`) and then handed over.
    state.pixels.resize(stride * height);
    state.row_pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state.row_pointers[y] = state.pixels.data() + stride * y;
    png_read_image(png, state.row_pointers.data());
    for (png_uint_32 y = 0; y < height; ++y) {
        if (!state.rows->row(y, state.row_pointers[y])) break;
    }
    return true;
}

}  // namespace

vlk_platform::Result<void> decode_png(const Reader& reader, Rows& rows) {
    PngState state;
    state.reader = &reader;
    state.rows = &rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png) return vlk_platform::err("the PNG decoder could not be set up");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return vlk_platform::err("the PNG decoder could not be set up");
    }
    const bool done = run(png, info, state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!done) return vlk_platform::err(state.error.empty() ? "the PNG picture could not be decoded" : state.error);
    return {};
}

}  // namespace vlk_graphics::codecs
