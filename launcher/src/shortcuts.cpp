#include "shortcuts.hpp"

#include <vlk_platform/files.hpp>

#include "working_names.hpp"

#include <charconv>
#include <cstring>

namespace launcher {

namespace {

// The launcher's own version marker. Other programs find it by scanning this
// executable, so it must stay verbatim: a named array (never a mergeable string
// constant the linker could split at its NULs), kept through section garbage
// collection (where the object format can mark that), and read only through
// `own_marker`, which the compiler cannot see through.
#if defined(__ELF__)
#define VORLIX_KEEP [[gnu::used, gnu::retain]]
#else
#define VORLIX_KEEP [[gnu::used]]
#endif
VORLIX_KEEP const std::array<char, launcher_marker_size> own_marker_block = launcher_marker_block();

std::string_view own_marker() {
    const char* block = own_marker_block.data();
    asm volatile("" : "+r"(block));
    return std::string_view(block, own_marker_block.size());
}

}  // namespace

namespace shortcuts {

std::optional<std::uint64_t> parse_part(std::optional<std::string_view> part) {
    if (!part || part->empty()) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = part->data() + part->size();
    // from_chars takes digits only here: no sign, no blanks, no base prefix.
    if ((*part)[0] < '0' || (*part)[0] > '9') return std::nullopt;
    const auto [ptr, ec] = std::from_chars(part->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<Version> parse_version(std::string_view text) {
    std::size_t pos = 0;
    bool last = false;
    auto next = [&]() -> std::optional<std::string_view> {
        if (last) return std::nullopt;
        const auto dot = text.find('.', pos);
        if (dot == std::string_view::npos) last = true;
        const auto part = text.substr(pos, last ? std::string_view::npos : dot - pos);
        pos = dot + 1;
        return part;
    };
    const auto major = parse_part(next());
    const auto minor = parse_part(next());
    const auto patch = parse_part(next());
    if (!major || !minor || !patch || next()) return std::nullopt;
    return Version{*major, *minor, *patch};
}

std::optional<Version> installed_launcher_version(const std::filesystem::path& file) {
    const auto bytes = vlk_platform::read_file(file);
    if (!bytes.ok()) return std::nullopt;
    return vlk_platform::scan_launcher_marker(*bytes, parse_version);
}

}  // namespace shortcuts

vlk_platform::Version running_launcher_version() {
    const std::string_view block = own_marker();
    const std::string_view prefix = vlk_platform::launcher_marker_prefix;
    if (!block.starts_with(prefix) || block.back() != '\0') return {};
    const std::string_view text = block.substr(prefix.size(), block.size() - prefix.size() - 1);
    return shortcuts::parse_version(text).value_or(vlk_platform::Version{});
}

void clean_old_launchers(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        (void)vlk_platform::remove_file(backup_path(in_folder(folder, names::launcher_copy)));
    }
}

}  // namespace launcher
