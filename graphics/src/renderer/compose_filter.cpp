// The filter pass of the world map: the map target enlarged into the HD target by the
// renderer's HD filter, reading and writing the targets' raw views.

#include "compose_steps.hpp"
#include "vlk_graphics/hd.hpp"

namespace vlk_graphics::compose {

bool record_filter(Renderer& r, gpu::CommandEncoder& encoder, std::uint32_t n) {
    constexpr const char* not_filtered = "world map not filtered; sprites drawn directly";
    if (!r.hd_views) {
        auto map_view = r.map_target->raw_view();
        auto hd_view = r.hd_target->raw_view();
        if (!map_view || !hd_view) {
            warn_drawn_directly(not_filtered, map_view ? hd_view.error() : map_view.error());
            return false;
        }
        r.hd_views.emplace(std::move(*map_view), std::move(*hd_view));
    }
    if (!r.hd_filter) {
        auto made = HdFilter::create(r.device, r.config.format);
        if (!made) {
            warn_drawn_directly(not_filtered, made.error());
            return false;
        }
        r.hd_filter.emplace(std::move(*made));
    }
    if (auto recorded = r.hd_filter->record(r.device, r.queue, encoder, r.hd_views->first, r.hd_views->second,
                                            r.hd_mode, n);
        !recorded) {
        warn_drawn_directly(not_filtered, recorded.error());
        return false;
    }
    return true;
}

}  // namespace vlk_graphics::compose
