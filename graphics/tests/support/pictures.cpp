/*
 * Builds image files in memory as test input, some valid and some deliberately odd. Ordinary PNG
 * and JPEG data comes from libpng and libjpeg, while blank_png and with_empty_first_idat assemble
 * PNG chunks themselves through chunk and be32. The JPEG damagers take a finished file, locate a
 * marker with find_marker and change or cut bytes relative to it. The PNM and TGA makers write
 * their few header bytes directly. The functions share no state, and each returns its own buffer.
 */
#include "support/pictures.hpp"

#include <cstdio>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace vlk_graphics_test::pictures {
namespace {

// Most significant byte first, the order PNG uses for lengths, sizes and checksums.
void be32(Bytes& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    be32(out, std::uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

Bytes noise(std::size_t n, unsigned seed) {
    Bytes out(n);
    // The seed steps modulo 2^32 and gives bits 16 to 23, because the low bits of such a generator
    // repeat after short periods. Seed 1 becomes 1103527590, whose byte is 198.
    for (auto& b : out) b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

Bytes png(const PngLayout& layout, std::span<const std::uint8_t> samples) {
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    Bytes out;
    // libpng reports an error by jumping back here, where the structs are freed before the error
    // goes on as an exception.
    if (setjmp(png_jmpbuf(w))) {
        png_destroy_write_struct(&w, &info);
        throw std::runtime_error("libpng could not write the test picture");
    }
    png_set_write_fn(
        w, &out,
        [](png_structp p, png_bytep data, std::size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(w, info, layout.width, layout.height, layout.depth, layout.colour,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Only whole triples count: 7 bytes give 2 entries.
    for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    }
    if (!palette.empty()) png_set_PLTE(w, info, palette.data(), int(palette.size()));
    if (!layout.transparent.empty()) {
        if (layout.colour == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(w, info, layout.transparent.data(), int(layout.transparent.size()), nullptr);
        } else {
            // A colour key: grey, or red, green and blue, 16 bits each.
            png_color_16 key{};
            // Joins two bytes, high first: 0x01, 0x02 becomes 0x0102. A grey key needs 2 bytes, an
            // RGB key 6.
            auto at = [&](std::size_t i) { return png_uint_16(layout.transparent[2 * i] << 8 | layout.transparent[2 * i + 1]); };
            if (layout.colour == PNG_COLOR_TYPE_GRAY) {
                key.gray = at(0);
            } else {
                key.red = at(0);
                key.green = at(1);
                key.blue = at(2);
            }
            png_set_tRNS(w, info, nullptr, 0, &key);
        }
    }
    png_write_info(w, info);
    // Bytes in a packed row, known once the header is set: 10 samples of 1 bit take 2. The size
    // check must come before the row pointers, which point straight into samples.
    const std::size_t stride = png_get_rowbytes(w, info);
    if (samples.size() < stride * layout.height) throw std::runtime_error("too few samples for the test picture");
    std::vector<png_bytep> rows(layout.height);
    for (std::uint32_t y = 0; y < layout.height; ++y) rows[y] = const_cast<png_bytep>(samples.data() + stride * y);
    png_write_image(w, rows.data());
    png_write_end(w, nullptr);
    png_destroy_write_struct(&w, &info);
    return out;
}

Bytes png_rgba(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return png(PngLayout{width, height}, rgba);
}

Bytes jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, bool progressive,
           bool subsampled) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates and grows the memory itself; it belongs to the
    // caller afterwards, hence the free below.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and they overwrite the sampling
    // factors, so those are changed after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (!subsampled) {
        // The default gives the first component factors of 2 x 2 against 1 x 1 for the others;
        // equal factors keep colour at full resolution.
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // next_scanline moves on with each written row, so it both ends the loop and picks the
        // source row; rgb must hold width * height * 3 bytes.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(c.next_scanline) * width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

namespace {

// The offset of the first marker FF `code` (one of `codes`), or the size when there is none.
std::size_t find_marker(const Bytes& jpeg, std::initializer_list<std::uint8_t> codes) {
    // Starts at 2 to pass over the opening FF D8.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xff) continue;
        for (std::uint8_t code : codes) {
            if (jpeg[i + 1] == code) return i;
        }
    }
    return jpeg.size();
}

}  // namespace

Bytes jpeg_with_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    // FF C0 to C2, length (2 bytes), precision (1), height (2), width (2).
    const std::size_t at = find_marker(jpeg, {0xc0, 0xc1, 0xc2});
    // A missing marker gives at == size, so this one test catches both that and a header cut
    // short.
    if (at + 9 > jpeg.size()) throw std::runtime_error("the test JPEG has no frame header");
    jpeg[at + 5] = std::uint8_t(height >> 8), jpeg[at + 6] = std::uint8_t(height);
    jpeg[at + 7] = std::uint8_t(width >> 8), jpeg[at + 8] = std::uint8_t(width);
    return jpeg;
}

Bytes jpeg_cut_in_scan(const Bytes& jpeg, unsigned percent) {
    const std::size_t sos = find_marker(jpeg, {0xda});
    if (sos + 4 > jpeg.size()) throw std::runtime_error("the test JPEG has no scan");
    // The length counts its own two bytes but not the marker: a marker at 600 with length 12 puts
    // the data at 614. If end is 10614, 50 percent keeps 5614 bytes. percent must not exceed 100.
    const std::size_t data = sos + 2 + (std::size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
    const std::size_t end = jpeg.size() - 2;  // before its FF D9
    Bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(data + (end - data) * percent / 100));
    // A cut between the two bytes of a stuffed FF 00 would leave FF FF D9, still the marker.
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

Bytes blank_png(std::uint32_t width, std::uint32_t height) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 4, 0, 0, 0});  // 8-bit grey with alpha
    chunk(out, "IHDR", ihdr);

    // One filter byte, then grey and alpha for each pixel, all zero.
    Bytes row(1 + std::size_t(width) * 2, 0), first, again, tail(64);
    z_stream z{};
    deflateInit(&z, 9);
    auto squeeze = [&](Bytes& into, int flush, std::size_t n) {
        into.resize(row.size() + 1024);
        z.next_in = row.data();
        z.avail_in = uInt(n);
        z.next_out = into.data();
        z.avail_out = uInt(into.size());
        deflate(&z, flush);
        into.resize(into.size() - z.avail_out);
    };
    // A full flush ends on a byte boundary and forgets earlier data. The first output also carries
    // the zlib header, so a second row is squeezed to get a piece that can be repeated; the tail
    // holds the final block and checksum.
    squeeze(first, Z_FULL_FLUSH, row.size());
    squeeze(again, Z_FULL_FLUSH, row.size());
    squeeze(tail, Z_FINISH, 0);
    deflateEnd(&z);
    // The checksum of all-zero data: a stays 1, b counts the bytes.
    const std::uint64_t total = std::uint64_t(row.size()) * height;
    // The stream saw only two rows, so its own checksum is replaced. A 3 x 2 picture has 7-byte
    // rows, total 14, and gets 0x000E0001.
    tail.resize(tail.size() - 4);
    be32(tail, std::uint32_t((total % 65521) << 16 | 1));
    Bytes idat = first;
    for (std::uint32_t y = 1; y < height; ++y) idat.insert(idat.end(), again.begin(), again.end());
    idat.insert(idat.end(), tail.begin(), tail.end());
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

Bytes with_empty_first_idat(const Bytes& png) {
    // Chunks follow the 8-byte signature: length, type, data, CRC.
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = std::uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) break;
        // Length, type and CRC take 4 bytes each, 12 beside the data.
        at += 12 + length;
    }
    Bytes out(png.begin(), png.begin() + std::ptrdiff_t(at));
    chunk(out, "IDAT", {});
    out.insert(out.end(), png.begin() + std::ptrdiff_t(at), png.end());
    return out;
}

Bytes pnm_16bit(char kind, std::uint32_t width, std::uint32_t height) {
    const std::string header = std::string("P") + kind + "\n" + std::to_string(width) + " " + std::to_string(height) +
                               "\n65535\n";
    Bytes out(header.begin(), header.end());
    const std::size_t samples = std::size_t(width) * height * (kind == '6' ? 3 : 1);
    // High byte first: sample 40 is stored as 24 (280 modulo 256), then 40.
    for (std::size_t i = 0; i < samples; ++i) out.insert(out.end(), {std::uint8_t(i * 7), std::uint8_t(i)});
    return out;
}

Bytes tga_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes out(18, 0);
    out[2] = 2;  // uncompressed true colour
    // TGA sizes are low byte first: 300 becomes 44, 1.
    out[12] = std::uint8_t(width);
    out[13] = std::uint8_t(width >> 8);
    out[14] = std::uint8_t(height);
    out[15] = std::uint8_t(height >> 8);
    out[16] = 24;
    out.insert(out.end(), {1, 2, 3});
    return out;
}

Bytes ppm_cut_short() {
    // The header takes 13 bytes and promises 64 * 64 * 3 = 12288 more; three follow.
    const std::string start = "P6\n64 64\n255\nabc";
    return Bytes(start.begin(), start.end());
}

}  // namespace vlk_graphics_test::pictures
