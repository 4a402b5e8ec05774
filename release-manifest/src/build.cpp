#include <algorithm>

#include <fmt/format.h>

#include "release_manifest/build.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/zip.hpp"

namespace release_manifest {

using vlk_platform::err;
using vlk_platform::quote;

Result<std::vector<FileEntry>> bundle_files(std::string_view bundle) {
    auto zip = vlk_platform::ZipReader::open_memory(bundle);
    if (!zip) return err(fmt::format("bad zip: {}", zip.error()));
    std::vector<FileEntry> files;
    vlk_platform::ZipEntry entry;
    while (true) {
        auto more = zip->next(entry);
        if (!more) return err(fmt::format("bad zip entry: {}", more.error()));
        if (!*more) break;
        if (entry.encrypted) return err("bad zip entry: encrypted entries are not supported");
        if (entry.folder) continue;
        if (!is_safe_path(entry.name)) return err(fmt::format("unsafe path in the bundle: {}", quote(entry.name)));
        auto digest = digest_reader([&](char* buffer, std::size_t size) { return zip->read(buffer, size); });
        if (!digest) return err(fmt::format("{}: {}", entry.name, digest.error()));
        files.push_back(FileEntry{entry.name, std::move(digest->sha256), digest->size});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const FileEntry& a, const FileEntry& b) { return std::string_view(a.path) < b.path; });
    auto twice = std::adjacent_find(files.begin(), files.end(),
                                    [](const FileEntry& a, const FileEntry& b) { return a.path == b.path; });
    if (twice != files.end()) return err(fmt::format("{} is in the bundle twice", quote(twice->path)));
    if (files.empty()) return err("the bundle holds no file");
    return files;
}

std::optional<Version> launcher_marker_version(std::string_view executable) {
    return vlk_platform::scan_launcher_marker(executable, parse_version);
}

Result<Manifest> build_manifest(std::string_view tag, std::string_view os, std::string_view bundle_name,
                                std::string_view bundle, const std::optional<LauncherFile>& launcher) {
    auto in_memory = [](std::string_view bytes) {
        return digest_reader([bytes](char* buffer, std::size_t size) mutable -> Result<std::size_t> {
            auto n = std::min(size, bytes.size());
            std::copy_n(bytes.data(), n, buffer);
            bytes.remove_prefix(n);
            return n;
        });
    };

    Manifest m;
    if (launcher) {
        auto version = launcher_marker_version(launcher->bytes);
        if (!version) return err(fmt::format("{} carries no launcher version marker", launcher->name));
        auto digest = in_memory(launcher->bytes);
        m.launcher_entry = Launcher{launcher->name, std::move(digest->sha256), digest->size, *version};
    }
    auto digest = in_memory(bundle);
    m.bundle = Artifact{std::string(bundle_name), std::move(digest->sha256), digest->size};
    auto files = bundle_files(bundle);
    if (!files) return std::move(files).take_error();
    m.tag = tag;
    m.os = os;
    m.files = std::move(*files);

    auto checked = Manifest::parse(Manifest::render(m));
    if (!checked) return std::move(checked).take_error();
    return m;
}

}  // namespace release_manifest
