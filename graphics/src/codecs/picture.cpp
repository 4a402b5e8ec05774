/*
 * Tells PNG from JPEG by the first bytes and hands the picture to the matching decoder, which
 * pulls its data through a reader.
 */
#include "picture.hpp"

#include <algorithm>
#include <cstring>

namespace vlk_graphics::codecs {

std::optional<Format> recognise(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0) return Format::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return Format::Jpeg;
    return std::nullopt;
}

// The reader only views the bytes, so they must outlive it; its position moves on with each call
// and stops at the end, where it gives 0.
Reader memory_reader(std::span<const std::uint8_t> bytes) {
    return [bytes, at = std::size_t(0)](std::uint8_t* buffer, std::size_t size) mutable
           -> vlk_platform::Result<std::size_t> {
        const std::size_t n = std::min(size, bytes.size() - at);
        if (n) std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    };
}

vlk_platform::Result<void> decode(Format format, const Reader& reader, Rows& rows) {
    return format == Format::Png ? decode_png(reader, rows) : decode_jpeg(reader, rows);
}

}  // namespace vlk_graphics::codecs
