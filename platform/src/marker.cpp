/*
 * Searches raw bytes for a launcher marker: after each prefix hit, the UTF-8 text up to a NUL
 * within a bounded window goes to the caller's parser, and the first version it accepts is
 * returned.
 */
#include "vlk_platform/marker.hpp"

#include "vlk_platform/utf8.hpp"

namespace vlk_platform {

std::optional<Version> scan_launcher_marker(std::string_view data, VersionParser parse) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = data.find(launcher_marker_prefix, from);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t start = at + launcher_marker_prefix.size();
        const std::string_view window = data.substr(start, launcher_marker_window);
        const std::size_t nul = window.find('\0');
        if (nul != std::string_view::npos) {
            const std::string_view text = window.substr(0, nul);
            if (is_utf8(text)) {
                if (auto version = parse(text)) return version;
            }
        }
        // Resuming right after the prefix, not after the window, still finds a good marker inside
        // a rejected window.
        from = start;
    }
}

}  // namespace vlk_platform
