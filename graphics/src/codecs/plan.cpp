/*
 * Decodes a picture according to a plan: which rectangle to keep, at what size and within which
 * bounds. The decoder first shows the header to Keep, which settles the crop, the output size and
 * the memory cost, and refuses the picture there if a bound is passed. Rows then arrive from the
 * top and go to the resizer, into the image, or in bands to the plan's callback. When the decoder
 * is done, take gives the result or the reason there is none.
 */
#include "plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "../resize.hpp"

namespace vlk_graphics::codecs {
namespace {

std::string size_text(std::uint64_t w, std::uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Megabytes of 2^20 bytes, rounded up, so that a sum past a bound never reads as the bound.
std::uint64_t mib(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

class Keep final : public Rows {
public:
    explicit Keep(const Plan& plan) : plan_(plan) {}

    // The order matters: the crop is known to be non-empty before the band size is divided by its
    // width, and no room is made for pixels until the whole cost is known to fit.
    vlk_platform::Result<void> begin(std::uint32_t width, std::uint32_t height,
                                     std::uint64_t decoder_bytes) override {
        const PictureLimits& limits = plan_.limits;
        if (width == 0 || height == 0) return vlk_platform::err("the picture has no pixels");
        if (width > limits.largest || height > limits.largest) {
            return vlk_platform::err("picture of " + size_text(width, height) + " pixels has a side larger than " +
                                     std::to_string(limits.largest));
        }
        if (std::uint64_t(width) * height > limits.pixels) {
            return vlk_platform::err("picture of " + size_text(width, height) + " pixels has more than " +
                                     std::to_string(limits.pixels) + " pixels");
        }
        region_ = Crop{0, 0, width, height};
        if (plan_.region) {
            auto region = plan_.region(width, height);
            if (!region) return std::move(region).take_error();
            region_ = *region;
        }
        // In 64 bits, so that x + w cannot wrap round and pass for inside.
        auto [x, y, w, h] = region_;
        if (std::uint64_t(x) + w > width || std::uint64_t(y) + h > height) {
            return vlk_platform::err("the crop of " + size_text(w, h) + " at (" + std::to_string(x) + ", " +
                                     std::to_string(y) + ") is not inside the picture of " + size_text(width, height));
        }
        if (w == 0 || h == 0) return vlk_platform::err("the crop has no pixels");
        std::array<std::uint32_t, 2> out{w, h};
        if (plan_.size) out = plan_.size(w, h);
        if (out[0] == 0 || out[1] == 0) return vlk_platform::err("the size asked for has no pixels");
        if (out[0] > limits.largest || out[1] > limits.largest || std::uint64_t(out[0]) * out[1] > limits.pixels) {
            return vlk_platform::err("a picture of " + size_text(out[0], out[1]) + " pixels is past the limits of " +
                                     std::to_string(limits.largest) + " a side and " + std::to_string(limits.pixels) +
                                     " pixels");
        }
        // Counted in 64 bits from sides of at most 2^32 - 1: no sum here can wrap.
        std::uint64_t bytes = decoder_bytes + std::uint64_t(plan_.copies) * 4 * out[0] * out[1];
        if (out[0] != w || out[1] != h) bytes += TriangleResize::working_bytes(w, h, out[0], out[1]);
        if (plan_.band) {
            // A crop 1920 wide takes 7680 bytes a row, so a band is 136 rows. The clamp keeps at
            // least one row when a single one is past BAND_BYTES, and no more than the crop has.
            band_rows_ = std::uint32_t(std::clamp<std::uint64_t>(BAND_BYTES / (4ull * w), 1, h));
            bytes += 4ull * w * band_rows_;
        }
        if (bytes > limits.bytes) {
            return vlk_platform::err("decoding the picture of " + size_text(width, height) + " pixels would take " +
                                     std::to_string(mib(bytes)) + " MB, more than the " +
                                     std::to_string(limits.bytes >> 20) + " MB a picture may take");
        }
        image_ = DecodedImage{out[0], out[1], {}};
        if (plan_.start) {
            if (auto started = plan_.start(out[0], out[1]); !started) return started;
        }
        if (out[0] != w || out[1] != h) {
            resize_.emplace(w, h, out[0], out[1]);
        } else {
            // With a band, only one band is held at a time, so only that much is reserved.
            image_.rgba.reserve(std::size_t(w) * (plan_.band ? band_rows_ : h) * 4);
        }
        return {};
    }

    bool row(std::uint32_t y, const std::uint8_t* rgba) override {
        auto [x, top, w, h] = region_;
        // Rows above the crop are passed over with true, since false would end the decoding before
        // the crop is reached.
        if (y < top) return true;
        const std::uint8_t* first = rgba + std::size_t(x) * 4;
        if (resize_) {
            resize_->row(first);
        } else {
            image_.rgba.insert(image_.rgba.end(), first, first + std::size_t(w) * 4);
        }
        rows_ = y + 1 - top;
        // A band goes out when full or at the crop's last row. With 300 rows and bands of 136,
        // they start at 0, 136 and 272, and the last holds 28.
        if (plan_.band && (image_.rgba.size() == std::size_t(w) * band_rows_ * 4 || rows_ == h)) {
            const auto held = std::uint32_t(image_.rgba.size() / (std::size_t(w) * 4));
            if (auto sent = plan_.band(rows_ - held, held, image_.rgba); !sent) {
                error_ = std::move(sent).take_error();
                // The decoder takes false as a normal end, so the error is kept for take to give.
                return false;
            }
            // Keeps the capacity, so the next band needs no new allocation.
            image_.rgba.clear();
        }
        return rows_ < h;
    }

    vlk_platform::Result<DecodedImage> take() {
        // Looked at first, because a band's error can leave rows missing and would then read as
        // data cut short.
        if (error_) return *error_;
        if (rows_ < region_[3]) return vlk_platform::err(CUT_SHORT);
        if (resize_) image_.rgba = resize_->take();
        return std::move(image_);
    }

private:
    // Held by reference: the plan must outlive this object.
    const Plan& plan_;
    Crop region_{};
    std::uint32_t rows_ = 0;
    std::uint32_t band_rows_ = 0;
    std::optional<vlk_platform::Error> error_;  // the band's, which stopped the decoding
    std::optional<TriangleResize> resize_;
    DecodedImage image_;
};

// The size that fits inside side x side with the aspect kept, each side rounded and at
// least 1.
std::array<std::uint32_t, 2> fit_inside(std::uint32_t w, std::uint32_t h, std::uint32_t side) {
    // The tighter side decides: 4000 x 1000 into 2048 gives a ratio of 0.512 and so 2048 x 512.
    // For 10000 x 1 the height rounds to 0 and is raised to 1.
    const double ratio = std::min(double(side) / w, double(side) / h);
    return {std::max<std::uint32_t>(std::uint32_t(std::lround(w * ratio)), 1),
            std::max<std::uint32_t>(std::uint32_t(std::lround(h * ratio)), 1)};
}

}  // namespace

Plan background_plan(std::uint32_t largest) {
    return Plan{PictureLimits{largest, MAX_IMAGE_PIXELS},
                {},
                [](std::uint32_t w, std::uint32_t h) {
                    // Without this, a small picture would be enlarged, since the ratio in
                    // fit_inside can be above 1.
                    if (w <= BACKGROUND_SIDE && h <= BACKGROUND_SIDE) return std::array<std::uint32_t, 2>{w, h};
                    return fit_inside(w, h, BACKGROUND_SIDE);
                },
                2};
}

vlk_platform::Result<DecodedImage> decode(Format format, const Reader& reader, const Plan& plan) {
    Keep keep(plan);
    if (auto done = decode(format, reader, static_cast<Rows&>(keep)); !done) return std::move(done).take_error();
    return keep.take();
}

}  // namespace vlk_graphics::codecs
