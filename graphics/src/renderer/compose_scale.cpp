// Which whole factor the HD filter enlarges the world map by, and its log line.

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "compose_steps.hpp"
#include "vlk_graphics/hd.hpp"
#include "vlk_graphics/log.hpp"

namespace vlk_graphics::compose {

namespace {

// Chooses the enlargement factor from the tile size and the map size with its margins, and logs it
// when it changes; the last logged factor is kept in the renderer between frames.
std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4294967295u)); }

const char* bool_name(bool b) { return b ? "true" : "false"; }

}  // namespace

std::uint32_t choose_scale(Renderer& r, float tile, std::uint32_t width, std::uint32_t height,
                           std::uint32_t max_side) {
    std::uint32_t n = 1;
    if (r.hd_mode != HdMode::Off && !(gpu::is_srgb(r.config.format) && !r.view_formats_ok)) {
        // The margin counts on both sides, so a width of 800 is passed as 864; the sum is made in
        // 64 bits and clamped so it cannot wrap.
        n = hd_scale(tile, r.software, clamp_u32(std::uint64_t{width} + 2 * MARGIN),
                     clamp_u32(std::uint64_t{height} + 2 * MARGIN), max_side);
    }

    // Factors below 2 are remembered as 0, meaning no enlargement, though the log line prints n
    // itself.
    const std::uint32_t logged = n < 2 ? 0 : n;
    if (logged != r.last_hd_scale) {
        r.last_hd_scale = logged;
        log::emit(log::Level::Debug, log_target, "HD filter scale",
                  {{"mode", debug_name(r.hd_mode)},
                   {"scale", std::to_string(n)},
                   {"tile", fmt::format("{}", tile)},
                   {"software", bool_name(r.software)},
                   {"view_formats_ok", bool_name(r.view_formats_ok)},
                   {"format", gpu::format_name(r.config.format)}});
    }
    return n;
}

}  // namespace vlk_graphics::compose
