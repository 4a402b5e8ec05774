#include "resize.hpp"

#include <algorithm>
#include <cmath>

namespace vlk_graphics {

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
            if (at == previous) {
                t.weights.back() += float(w);
            } else {
                if (previous < 0) t.first.push_back(std::uint32_t(at));
                t.weights.push_back(float(w));
                previous = at;
            }
            total += w;
        }
        for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] = float(t.weights[k] / total);
        t.offset.push_back(std::uint32_t(start));
    }
    t.offset.push_back(std::uint32_t(t.weights.size()));
    return t;
}

TriangleResize::TriangleResize(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                               std::uint32_t to_height)
    : from_height_(from_height),
      to_width_(to_width),
      to_height_(to_height),
      across_(taps(from_width, to_width)),
      down_(taps(from_height, to_height)) {
    for (std::uint32_t i = 0; i < to_height; ++i) {
        kept_rows_ = std::max(kept_rows_, down_.offset[i + 1] - down_.offset[i]);
    }
    kept_.resize(std::size_t(kept_rows_) * to_width * 4);
    out_.resize(std::size_t(to_width) * to_height * 4);
}

void TriangleResize::row(const std::uint8_t* rgba) {
    if (done()) return;
    const std::uint32_t y = next_in_++;
    float* across = kept_.data() + std::size_t(y % kept_rows_) * to_width_ * 4;
    for (std::uint32_t x = 0; x < to_width_; ++x) {
        const std::uint8_t* from = rgba + std::size_t(across_.first[x]) * 4;
        float sum[4] = {0, 0, 0, 0};
        for (std::uint32_t k = across_.offset[x]; k < across_.offset[x + 1]; ++k, from += 4) {
            const float w = across_.weights[k];
            for (int c = 0; c < 4; ++c) sum[c] += w * float(from[c]);
        }
        for (int c = 0; c < 4; ++c) across[std::size_t(x) * 4 + c] = sum[c];
    }
    // Every output row whose last source row this was is complete.
    while (next_out_ < to_height_) {
        const std::uint32_t i = next_out_;
        const std::uint32_t count = down_.offset[i + 1] - down_.offset[i];
        if (down_.first[i] + count - 1 > y) break;
        std::uint8_t* out = out_.data() + std::size_t(i) * to_width_ * 4;
        const std::size_t n = std::size_t(to_width_) * 4;
        std::vector<float>& sum = sum_;
        sum.assign(n, 0.0f);
        for (std::uint32_t k = 0; k < count; ++k) {
            const float w = down_.weights[down_.offset[i] + k];
            const float* source = kept_.data() + std::size_t((down_.first[i] + k) % kept_rows_) * n;
            for (std::size_t c = 0; c < n; ++c) sum[c] += w * source[c];
        }
        for (std::size_t c = 0; c < n; ++c) out[c] = std::uint8_t(std::clamp(sum[c], 0.0f, 255.0f) + 0.5f);
        ++next_out_;
    }
}

}  // namespace vlk_graphics
