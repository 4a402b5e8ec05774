// The launcher version marker in a launcher executable, read by the launcher
// (leading zeros allowed) and by the release tools (the manifest's number rule).
// Nothing crashes, a version found is written in the bytes, and what the strict
// rule takes the lenient one takes too.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "check.hpp"
#include "release_manifest/build.hpp"
#include "shortcuts.hpp"
#include "vlk_platform/marker.hpp"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto strict = release_manifest::launcher_marker_version(input);
    const auto lenient = vlk_platform::scan_launcher_marker(input, launcher::shortcuts::parse_version);
    if (strict) {
        const std::string marker = std::string(vlk_platform::launcher_marker_prefix) +
                                   fmt::format("{}.{}.{}", strict->major, strict->minor, strict->patch) + '\0';
        check(input.find(marker) != std::string_view::npos, "a version that the bytes do not hold");
        check(lenient.has_value(), "the launcher misses a marker the release tools read");
    }
    if (lenient) check(input.find(vlk_platform::launcher_marker_prefix) != std::string_view::npos, "a marker from nowhere");
    return 0;
}
