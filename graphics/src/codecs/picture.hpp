#pragma once
// The decoders of outside pictures: PNG through libpng and JPEG through libjpeg-turbo, both
// written for untrusted input and run here with their own limits set. A picture is handed
// over row by row, after its header has been shown to the caller, so that a caller can
// refuse a picture by its size before any pixel is decoded, and stop once it has the rows
// it needs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "vlk_platform/result.hpp"

namespace vlk_graphics::codecs {

enum class Format { Png, Jpeg };

// The format the first bytes of a picture show, if it is one of ours.
std::optional<Format> recognise(std::span<const std::uint8_t> bytes);

// Fills the buffer with up to `size` bytes of the picture; 0 at its end.
using Reader = std::function<vlk_platform::Result<std::size_t>(std::uint8_t* buffer, std::size_t size)>;

// A reader over bytes in memory.
Reader memory_reader(std::span<const std::uint8_t> bytes);

// Where the decoded rows go.
class Rows {
public:
    virtual ~Rows() = default;
    // The picture's size, from its header, before anything else is decoded or allocated,
    // with the bytes the decoder itself will hold while the rows come; an error refuses the
    // picture and is what the decoding gives.
    virtual vlk_platform::Result<void> begin(std::uint32_t width, std::uint32_t height,
                                             std::uint64_t decoder_bytes) = 0;
    // Row y (top first, each once, in order) as 8-bit RGBA, 4 x width bytes. False when no
    // further row is wanted: decoding stops there and counts as done.
    virtual bool row(std::uint32_t y, const std::uint8_t* rgba) = 0;
};

// Decodes the picture into the rows. A failure's message says what failed, in words:
// the decoder's own text, or the reader's.
vlk_platform::Result<void> decode(Format format, const Reader& reader, Rows& rows);

vlk_platform::Result<void> decode_png(const Reader& reader, Rows& rows);
vlk_platform::Result<void> decode_jpeg(const Reader& reader, Rows& rows);

// What a picture whose data stops before its last row gives, in either format.
inline constexpr const char* CUT_SHORT = "the picture's data ends before its last row";

}  // namespace vlk_graphics::codecs
