/*
 * Resizes a picture in two passes, across and then down, while its rows arrive one at a time. The
 * constructor computes both sets of weights with taps() and sizes a ring of already narrowed or
 * widened rows; each call of row() fills one slot of that ring and writes out the output rows that
 * it completes. Rows must come top first, because next_in_ alone says which source row a call
 * brings. Pixels stay premultiplied floats between the passes and become straight bytes only on
 * output.
 */
#include "resize.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_graphics {

// Going from 4 to 2, the radius is 2 and output pixel 0 has its centre at 1.0. Source positions -1
// to 2 weigh 0.25, 0.75, 0.75 and 0.25; position -1 folds into pixel 0, and dividing by the total
// of 2 leaves 0.5, 0.375 and 0.125.
TriangleResize::Taps TriangleResize::taps(std::uint32_t from, std::uint32_t to) {
    Taps t;
    t.first.reserve(to);
    t.offset.reserve(std::size_t(to) + 1);
    const double scale = double(to) / double(from);
    const double radius = std::max(1.0, 1.0 / scale);
    const std::int64_t last = std::int64_t(from) - 1;
    for (std::uint32_t i = 0; i < to; ++i) {
        const double centre = (i + 0.5) / scale;
        const auto lo = std::int64_t(std::floor(centre - radius));
        const auto hi = std::int64_t(std::ceil(centre + radius));
        const std::size_t start = t.weights.size();
        std::int64_t previous = -1;
        double total = 0;
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double w = 1.0 - std::abs(double(j) + 0.5 - centre) / radius;
            if (w <= 0) continue;
            // Past the edges the edge pixel stands in, so its weight grows.
            const std::int64_t at = std::clamp<std::int64_t>(j, 0, last);
            // Clamped positions repeat only next to each other, so comparing with the previous one
            // is enough to keep one weight per source pixel and the run free of gaps.
            if (at == previous) {
                t.weights.back() += float(w);
            } else {
                // Clamped positions are never negative, so this holds once per output pixel, at
                // the start of its run.
                if (previous < 0) t.first.push_back(std::uint32_t(at));
                t.weights.push_back(float(w));
                previous = at;
            }
            total += w;
        }
        for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] = float(t.weights[k] / total);
        t.offset.push_back(std::uint32_t(start));
    }
    // The extra entry lets offset[i + 1] - offset[i] give the length of the last run too.
    t.offset.push_back(std::uint32_t(t.weights.size()));
    return t;
}

std::uint64_t TriangleResize::working_bytes(std::uint32_t from_width, std::uint32_t from_height,
                                            std::uint32_t to_width, std::uint32_t to_height) {
    // An output pixel takes at most 2 x radius + 3 source pixels, the radius being one
    // source pixel, or the size ratio when shrinking.
    auto most_taps = [](std::uint32_t from, std::uint32_t to) {
        return std::uint64_t(2 * std::max(1.0, double(from) / to) + 3);
    };
    const std::uint64_t across = most_taps(from_width, to_width), down = most_taps(from_height, to_height);
    const std::uint64_t rows = (down + 1) * to_width + from_width;  // kept rows, the one coming in, the sum
    // The + 2 counts each output pixel's entries in first and offset, which are as wide as a
    // float.
    const std::uint64_t weights = (across + 2) * to_width + (down + 2) * to_height;
    return rows * sizeof(Pixel) + weights * sizeof(float) * 2;
}

TriangleResize::TriangleResize(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                               std::uint32_t to_height)
    : from_height_(from_height),
      to_width_(to_width),
      to_height_(to_height),
      across_(taps(from_width, to_width)),
      down_(taps(from_height, to_height)) {
    for (std::uint32_t i = 0; i < to_height; ++i) {
        // The longest run down decides how many rows the ring must hold at once.
        kept_rows_ = std::max(kept_rows_, down_.offset[i + 1] - down_.offset[i]);
    }
    kept_.resize(std::size_t(kept_rows_) * to_width);
    line_.resize(from_width);
    out_.resize(std::size_t(to_width) * to_height * 4);
}

void TriangleResize::row(const std::uint8_t* rgba) {
    if (done()) return;
    const std::uint32_t y = next_in_++;
    // The four channels of a pixel are summed together, as one vector of four floats, the
    // colour weighted by its alpha: a transparent pixel's colour, which nobody sees, then
    // adds nothing to its neighbours'.
    for (std::size_t x = 0; x < line_.size(); ++x) {
        const std::uint8_t* p = rgba + x * 4;
        const float a = float(p[3]);
        line_[x] = Pixel{float(p[0]) * a, float(p[1]) * a, float(p[2]) * a, 255.0f * a} * (1.0f / 255.0f);
    }
    // With 3 kept rows, source row 3 takes slot 0 from source row 0. From 4 rows to 2 that is in
    // time: output row 0 went out with source row 2, and output row 1 needs rows 1 to 3.
    Pixel* across = kept_.data() + std::size_t(y % kept_rows_) * to_width_;
    for (std::uint32_t x = 0; x < to_width_; ++x) {
        const Pixel* from = line_.data() + across_.first[x];
        const float* w = across_.weights.data() + across_.offset[x];
        const std::uint32_t count = across_.offset[x + 1] - across_.offset[x];
        Pixel sum{0, 0, 0, 0};
        for (std::uint32_t k = 0; k < count; ++k) sum += w[k] * from[k];
        across[x] = sum;
    }
    // Every output row whose last source row this was is complete.
    while (next_out_ < to_height_) {
        const std::uint32_t i = next_out_;
        const std::uint32_t count = down_.offset[i + 1] - down_.offset[i];
        // One source row can complete several output rows when enlarging, or none when shrinking.
        if (down_.first[i] + count - 1 > y) break;
        sum_.assign(to_width_, Pixel{0, 0, 0, 0});
        for (std::uint32_t k = 0; k < count; ++k) {
            const float w = down_.weights[down_.offset[i] + k];
            const Pixel* source = kept_.data() + std::size_t((down_.first[i] + k) % kept_rows_) * to_width_;
            for (std::uint32_t x = 0; x < to_width_; ++x) sum_[x] += w * source[x];
        }
        std::uint8_t* out = out_.data() + std::size_t(i) * to_width_ * 4;
        for (std::uint32_t x = 0; x < to_width_; ++x) {
            const float a = std::clamp(sum_[x][3], 0.0f, 255.0f);
            const auto alpha = std::uint8_t(a + 0.5f);
            out[x * 4 + 3] = alpha;
            // This also keeps the division below away from zero: past it, a is at least about 0.5.
            if (alpha == 0) {
                out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = 0;
                continue;
            }
            // Undoes the weighting of the source row: red 200 at alpha 128 was held as about
            // 100.4, and 255 / 128 brings it back to 200.
            const float unweigh = 255.0f / a;
            for (int c = 0; c < 3; ++c) {
                out[x * 4 + c] = std::uint8_t(std::clamp(sum_[x][c] * unweigh, 0.0f, 255.0f) + 0.5f);
            }
        }
        ++next_out_;
    }
}

}  // namespace vlk_graphics
