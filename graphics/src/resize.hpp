#pragma once
// Resizing with the triangle filter, fed row by row as a picture is decoded.

#include <cstdint>
#include <vector>

namespace vlk_graphics {

// Resizes a picture of from_width x from_height to exactly to_width x to_height (the
// aspect is not kept), the colour weighted by alpha (premultiplied) and handed back straight,
// as stored (no colour-space change); a pixel that comes out fully transparent has colour 0,
// so the colour of transparent pixels never shows at a visible edge. Each output pixel
// weighs the source pixels around its centre by a triangle that reaches one source pixel out
// when enlarging and one output pixel out (in source pixels, the size ratio) when shrinking;
// the weights of each pixel add up to one and the picture's edge pixels repeat outwards.
// Separable: rows are resized across as they come and kept only while an output row still
// needs them, so the memory taken is a few rows, whatever the source's height. Every size
// must be at least 1.
class TriangleResize {
public:
    TriangleResize(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                   std::uint32_t to_height);

    // The next source row, 4 x from_width bytes of RGBA; rows past the last are ignored.
    void row(const std::uint8_t* rgba);
    // True once every source row has come in.
    bool done() const { return next_in_ == from_height_; }
    // The resized picture, 4 x to_width x to_height bytes, rows top first; whole once done.
    std::vector<std::uint8_t> take() { return std::move(out_); }

    // The weights one output pixel gives a run of source pixels, from `first` on.
    struct Taps {
        std::vector<std::uint32_t> first;   // by output pixel
        std::vector<std::uint32_t> offset;  // by output pixel, into `weights`, with one past the last
        std::vector<float> weights;
    };
    static Taps taps(std::uint32_t from, std::uint32_t to);

    // At most the bytes a resizer of these sizes holds besides its result: its rows and
    // weights.
    static std::uint64_t working_bytes(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                                       std::uint32_t to_height);

private:
    // One pixel's four channels, summed as one vector (GCC's and Clang's vector extension).
    typedef float Pixel __attribute__((vector_size(16)));

    std::uint32_t from_height_, to_width_, to_height_;
    Taps across_, down_;
    std::uint32_t next_in_ = 0, next_out_ = 0;
    std::uint32_t kept_rows_ = 1;  // source rows resized across and still needed
    std::vector<Pixel> line_;      // the source row coming in
    std::vector<Pixel> kept_;      // source row y, resized across, at y mod kept_rows_
    std::vector<Pixel> sum_;       // one output row being summed down
    std::vector<std::uint8_t> out_;
};

}  // namespace vlk_graphics
