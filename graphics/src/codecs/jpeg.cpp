// JPEG through libjpeg-turbo, row by row. Its error manager would end the process: ours
// jumps back here with the library's message instead. As for PNG, the function that sets
// the jump point holds no object with a destructor across a call into the library.

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
// After jpeglib.h, whose configuration says which messages (arithmetic coding's) exist.
#include <jerror.h>

#include <array>
#include <csetjmp>
#include <string>
#include <vector>

#include "picture.hpp"

namespace vlk_graphics::codecs {
namespace {

// What the decoder may allocate: a progressive picture keeps all its coefficients, and the
// callers bound that with what they keep before it happens; this is the backstop.
constexpr long MEMORY_BYTES = 256l << 20;
// Rows of samples the decoder works on at once, besides a multi-scan picture's coefficients:
// a few rows of the largest sampling's blocks for each component, with context and
// upsampling, counted as this many RGBA rows to be safe.
constexpr std::uint64_t WORKING_ROWS = 64;
// A progressive picture is refined scan by scan; real ones have about ten. Thousands of
// tiny scans would each cost a pass over the whole picture.
constexpr int MOST_SCANS = 100;

struct JpegState {
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    const Reader* reader = nullptr;
    Rows* rows = nullptr;
    std::string error;
    bool refused = false;
    bool ended = false;  // the data ran out; an end marker stands in for what is missing
    std::array<JOCTET, 64 * 1024> buffer{};
    std::vector<JSAMPLE> row;
};

JpegState& state_of(j_common_ptr info) { return *static_cast<JpegState*>(info->client_data); }

// The message is set before the jump, so that no temporary is alive when it is taken.
[[noreturn]] void jump(j_common_ptr info) { std::longjmp(state_of(info).jump, 1); }

[[noreturn]] void fail(j_common_ptr info, const char* why) {
    state_of(info).error = why;
    jump(info);
}

[[noreturn]] void on_error(j_common_ptr info) {
    if (info->err->msg_code == JERR_NO_BACKING_STORE) {
        state_of(info).error = "the picture needs more than " + std::to_string(MEMORY_BYTES >> 20) + " MB to decode";
        jump(info);
    }
    // Whatever the library makes of a header whose end was made up, the data was cut short.
    if (state_of(info).ended) fail(info, CUT_SHORT);
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    fail(info, message);
}

// The library reads past damaged or missing data, making up grey pixels for it, and only
// warns: such a picture is refused. Its other warnings (bytes between segments, a metadata
// field it does not know, the end of the data, which `fill` marks) leave every pixel whole.
void on_message(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
        case JWRN_HIT_MARKER:  // a scan's data ends before its last block
            fail(info, CUT_SHORT);
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_NOT_SEQUENTIAL: {
            char message[JMSG_LENGTH_MAX] = {};
            info->err->format_message(info, message);
            fail(info, message);
        }
        default:
            return;
    }
}

void on_progress(j_common_ptr info) {
    auto* picture = reinterpret_cast<j_decompress_ptr>(info);
    if (picture->input_scan_number > MOST_SCANS) {
        state_of(info).error = "the picture has more than " + std::to_string(MOST_SCANS) + " scans";
        jump(info);
    }
}

// What the decoder will hold while the rows come, from the header alone: the coefficients of
// the whole picture when it comes in several scans (progressive, or one component a scan),
// and its working rows.
std::uint64_t working_bytes(jpeg_decompress_struct& info) {
    std::uint64_t bytes = WORKING_ROWS * 4 * info.image_width;
    if (!jpeg_has_multiple_scans(&info)) return bytes;
    auto round_up = [](std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; };
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        bytes += round_up(component.width_in_blocks, std::uint64_t(component.h_samp_factor)) *
                 round_up(component.height_in_blocks, std::uint64_t(component.v_samp_factor)) * sizeof(JBLOCK);
    }
    return bytes;
}

void start_source(j_decompress_ptr) {}
void end_source(j_decompress_ptr) {}

boolean fill(j_decompress_ptr info) {
    JpegState& state = state_of(reinterpret_cast<j_common_ptr>(info));
    std::size_t got = 0;
    bool failed = false;
    {
        auto n = (*state.reader)(state.buffer.data(), state.buffer.size());
        if (n) {
            got = *n;
        } else {
            state.error = n.error();
            failed = true;
        }
    }
    if (failed) std::longjmp(state.jump, 1);
    if (got == 0) {
        // The decoder asks again only when it read past the end marker made up below, which a
        // whole picture never does: what it wanted is missing. Refused at once, not answered
        // two bytes at a time (a segment's length alone can ask for 64 KiB).
        if (state.ended) fail(reinterpret_cast<j_common_ptr>(info), CUT_SHORT);
        // The end marker a complete picture may lack. Where a scan still needed data, the
        // decoder meets it too early and warns of that; where it needed none, every row is
        // whole.
        state.ended = true;
        state.buffer[0] = 0xff;
        state.buffer[1] = JPEG_EOI;
        got = 2;
    }
    state.source.next_input_byte = state.buffer.data();
    state.source.bytes_in_buffer = got;
    return TRUE;
}

void skip(j_decompress_ptr info, long count) {
    JpegState& state = state_of(reinterpret_cast<j_common_ptr>(info));
    while (count > 0 && std::size_t(count) > state.source.bytes_in_buffer) {
        count -= long(state.source.bytes_in_buffer);
        state.source.bytes_in_buffer = 0;
        fill(info);
    }
    if (count > 0) {
        state.source.next_input_byte += count;
        state.source.bytes_in_buffer -= std::size_t(count);
    }
}

bool run(jpeg_decompress_struct& info, JpegState& state) {
    if (setjmp(state.jump)) return false;
    jpeg_create_decompress(&info);
    info.client_data = &state;
    info.mem->max_memory_to_use = MEMORY_BYTES;
    info.src = &state.source;
    info.progress = &state.progress;
    jpeg_read_header(&info, TRUE);
    if (state.ended) fail(reinterpret_cast<j_common_ptr>(&info), CUT_SHORT);
    {
        auto wanted = state.rows->begin(info.image_width, info.image_height, working_bytes(info));
        if (!wanted) {
            state.error = wanted.error();
            state.refused = true;
        }
    }
    if (state.refused) return false;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || info.output_width != info.image_width ||
        info.output_height != info.image_height) {
        fail(reinterpret_cast<j_common_ptr>(&info), "the picture's rows are not RGBA");
    }
    state.row.resize(std::size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW row = state.row.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) fail(reinterpret_cast<j_common_ptr>(&info), CUT_SHORT);
        if (!state.rows->row(y, state.row.data())) break;
    }
    return true;
}

}  // namespace

vlk_platform::Result<void> decode_jpeg(const Reader& reader, Rows& rows) {
    JpegState state;
    state.reader = &reader;
    state.rows = &rows;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = on_error;
    state.errors.emit_message = on_message;
    state.progress.progress_monitor = on_progress;
    state.source.init_source = start_source;
    state.source.fill_input_buffer = fill;
    state.source.skip_input_data = skip;
    state.source.resync_to_restart = jpeg_resync_to_restart;
    state.source.term_source = end_source;
    info.client_data = &state;
    const bool done = run(info, state);
    jpeg_destroy_decompress(&info);
    if (!done) return vlk_platform::err(state.error.empty() ? "the JPEG picture could not be decoded" : state.error);
    return {};
}

}  // namespace vlk_graphics::codecs
