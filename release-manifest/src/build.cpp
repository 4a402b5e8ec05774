/*
 * Turns a bundle zip held in memory into a release manifest. build_manifest hashes the optional
 * launcher and the whole bundle, then bundle_files walks the zip entries, hashing plain files,
 * collecting folder names and returning the files sorted by path. Once the walk is done the names
 * are judged together: no path twice, no name as both file and folder, and for a Windows release
 * no name that Windows would refuse or confuse with another. The finished manifest is rendered and
 * parsed back, so the parser's rules bind it too. The first failure ends the work with an error
 * text.
 */
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <utf8proc.h>

#include "release_manifest/build.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/utf8.hpp"
#include "vlk_platform/zip.hpp"

namespace release_manifest {

using vlk_platform::err;
using vlk_platform::quote;

namespace {

// The folders a path runs through: "a/b/c" gives "a" and "a/b".
template <class Fn>
void for_each_folder(std::string_view path, Fn&& fn) {
    // What follows the last slash is not passed on, so a path without a slash makes no call, while
    // "a/b/" gives both "a" and "a/b".
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        fn(path.substr(0, slash));
    }
}

// One name cannot be a file and a folder at once: unpacking the second fails.
std::optional<std::string> file_and_folder(const std::vector<FileEntry>& files, const std::set<std::string>& folders) {
    // Folders come from the zip's own folder entries and from the folders that file paths imply.
    // With files "a" and "a/b", the second puts "a" into the set and the first is then found
    // there. The set holds views into both arguments.
    std::set<std::string_view> all_folders(folders.begin(), folders.end());
    for (const auto& f : files) for_each_folder(f.path, [&](std::string_view d) { all_folders.insert(d); });
    for (const auto& f : files) {
        if (all_folders.count(f.path)) return fmt::format("{} is both a file and a folder in the bundle", quote(f.path));
    }
    return std::nullopt;
}

// Names as Windows compares them: each character in its simple upper case.
std::string windows_fold(std::string_view text) {
    std::string out;
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(bytes, left, &cp);
        if (n <= 0) return std::string(text);  // the manifest refuses such a name anyway
        // Four bytes hold the longest UTF-8 form. The upper case may differ in length from the
        // original, so the bytes written (m) and the bytes read (n) are counted apart.
        utf8proc_uint8_t encoded[4];
        auto m = utf8proc_encode_char(utf8proc_toupper(cp), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(m));
        bytes += n;
        left -= n;
    }
    return out;
}

// Windows ties a device name to a component whatever its extension, so the part before the first
// dot is tested, less trailing spaces: "nul.tar.gz" gives "nul", which folds to "NUL".
bool reserved_on_windows(std::string_view part) {
    auto stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper = windows_fold(stem);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (upper == device) return true;
    }
    if (upper.size() < 4 || (upper.substr(0, 3) != "COM" && upper.substr(0, 3) != "LPT")) return false;
    // COM and LPT need exactly one digit after them, and superscript one, two and three count as
    // digits. Those take two bytes each in UTF-8, so they are compared as text: "COM1" matches,
    // "COM10" does not.
    std::string_view digit = std::string_view(upper).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
           digit == "\u00B3";
}

// The most UTF-16 units Windows holds in one component of a path.
constexpr std::size_t windows_component_units = 255;

// Why one path of the bundle cannot exist on Windows, or nothing.
std::optional<std::string> windows_path_fault(std::string_view path) {
    auto fault = [&](const std::string& why) { return fmt::format("{} cannot exist on Windows: {}", quote(path), why); };
    // These pass is_safe_path, which bundle_files has already applied; the colon, the backslash
    // and control characters were refused there.
    for (char c : std::string_view("<>\"|?*")) {
        if (path.find(c) != std::string_view::npos) return fault(fmt::format("it holds {}", quote(std::string(1, c))));
    }
    std::size_t start = 0;
    // The bound is inclusive, so a path ending in "/" yields one last empty part, which passes
    // each test below and ends the loop.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Windows drops spaces and dots at the end of a component, so the file would land under
        // another name than the manifest lists.
        if (!part.empty() && part.back() == ' ') return fault(fmt::format("{} ends with a space", quote(part)));
        if (!part.empty() && part.back() == '.') return fault(fmt::format("{} ends with a dot", quote(part)));
        if (reserved_on_windows(part)) return fault(fmt::format("{} is a reserved device name", quote(part)));
        // The limit is in UTF-16 units, not bytes: 200 times "é" is 400 bytes but 200 units and
        // passes, while a character above U+FFFF counts as two.
        if (auto units = vlk_platform::utf16_from_utf8(part).size(); units > windows_component_units) {
            return fault(fmt::format("a component of {} UTF-16 units is longer than the {} Windows holds", units,
                                     windows_component_units));
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

// Every file and folder entry of a Windows release can be unpacked there: no
// name Windows refuses, and no two files or folders whose names differ only in
// case. A folder entry is named with a "/" at its end.
std::optional<std::string> windows_fault(const std::vector<FileEntry>& files, const std::set<std::string>& folders) {
    std::map<std::string, std::string> seen;  // folded name -> the name as written
    auto clash = [&](std::string_view name) -> std::optional<std::string> {
        // A name met again in the same spelling is no clash, since many files share a folder.
        // "Data/a" and "data/b" both give the key "DATA" with different spellings, which is one.
        auto [it, fresh] = seen.emplace(windows_fold(name), name);
        if (fresh || it->second == name) return std::nullopt;
        return fmt::format("{} and {} differ only in case, which Windows does not tell apart", quote(it->second),
                           quote(name));
    };
    auto judge = [&](std::string_view path) -> std::optional<std::string> {
        if (auto fault = windows_path_fault(path)) return fault;
        // for_each_folder cannot be stopped early, so the first clash is kept and later folders
        // are skipped.
        std::optional<std::string> folder_clash;
        for_each_folder(path, [&](std::string_view d) {
            if (!folder_clash) folder_clash = clash(d);
        });
        return folder_clash;
    };
    for (const auto& f : files) {
        if (auto fault = judge(f.path)) return fault;
        if (auto c = clash(f.path)) return c;
    }
    for (const auto& folder : folders) {
        // The added slash makes for_each_folder pass the folder itself as well as its parents.
        if (auto fault = judge(folder + "/")) return fault;
    }
    return std::nullopt;
}

}  // namespace

// Entries are read in sequence, and each is judged before its content is hashed. Checks that need
// the whole set of names wait until the walk is over.
Result<std::vector<FileEntry>> bundle_files(std::string_view bundle, std::string_view os) {
    auto zip = vlk_platform::ZipReader::open_memory(bundle);
    if (!zip) return err(fmt::format("bad zip: {}", zip.error()));
    std::vector<FileEntry> files;
    std::set<std::string> folders;
    vlk_platform::ZipEntry entry;
    while (true) {
        auto more = zip->next(entry);
        if (!more) return err(fmt::format("bad zip entry: {}", more.error()));
        // An error and the end are told apart: next gives an error for a broken entry, and false
        // once there are no more.
        if (!*more) break;
        if (!entry.utf8_name) {
            return err(fmt::format("bad zip entry: the name of entry {} is not UTF-8{}", entry.index,
                                   entry.name.empty() ? "" : ": " + quote(entry.name)));
        }
        if (entry.encrypted) return err(fmt::format("bad zip entry: {} is encrypted", quote(entry.name)));
        if (entry.folder) {
            // The install creates every folder entry, so its name must be as safe as a file's.
            std::string_view folder = entry.name;
            // The name's closing "/" must go first, because is_safe_path refuses an empty last
            // component.
            folder.remove_suffix(1);
            if (!is_safe_path(folder)) return err(fmt::format("unsafe path in the bundle: {}", quote(entry.name)));
            folders.emplace(folder);
            continue;
        }
        if (!is_safe_path(entry.name)) return err(fmt::format("unsafe path in the bundle: {}", quote(entry.name)));
        // A link's content is its target: hashed as a file, it would describe
        // something the install refuses to unpack.
        if (!entry.regular) return err(fmt::format("bad zip entry: {} is not a plain file", quote(entry.name)));
        if (!entry.supported) {
            return err(fmt::format("bad zip entry: unsupported method {} in {}", entry.method, quote(entry.name)));
        }
        // The size recorded is the count of bytes actually read, not a figure taken from the
        // entry.
        auto digest = digest_reader([&](char* buffer, std::size_t size) { return zip->read(buffer, size); });
        if (!digest) return err(fmt::format("{}: {}", entry.name, digest.error()));
        files.push_back(FileEntry{entry.name, std::move(digest->sha256), digest->size});
    }
    // Manifest::parse demands this byte order and Manifest::file searches by it. Sorting also puts
    // equal paths side by side, which adjacent_find needs.
    std::stable_sort(files.begin(), files.end(),
                     [](const FileEntry& a, const FileEntry& b) { return std::string_view(a.path) < b.path; });
    auto twice = std::adjacent_find(files.begin(), files.end(),
                                    [](const FileEntry& a, const FileEntry& b) { return a.path == b.path; });
    if (twice != files.end()) return err(fmt::format("{} is in the bundle twice", quote(twice->path)));
    if (files.empty()) return err("the bundle holds no file");
    if (auto clash = file_and_folder(files, folders)) return err(std::move(*clash));
    // A Windows release is unpacked by Windows: what it cannot hold would fail
    // the install on every player's machine.
    if (os == "windows") {
        if (auto fault = windows_fault(files, folders)) return err(std::move(*fault));
    }
    return files;
}

std::optional<Version> launcher_marker_version(std::string_view executable) {
    return vlk_platform::scan_launcher_marker(executable, parse_version);
}

Result<Manifest> build_manifest(std::string_view tag, std::string_view os, std::string_view bundle_name,
                                std::string_view bundle, const std::optional<LauncherFile>& launcher) {
    // The reader keeps its own view and shortens it on each call; once it is empty, n is 0 and
    // digest_reader stops. It has no failing path, so the digests below are used without a check.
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
    auto files = bundle_files(bundle, os);
    if (!files) return std::move(files).take_error();
    m.tag = tag;
    m.os = os;
    m.files = std::move(*files);

    // The tag, os and names given by the caller are checked here, by the parser. An os of
    // "Windows" skips the Windows checks above but is refused now, as an os word has no capitals.
    auto checked = Manifest::parse(Manifest::render(m));
    if (!checked) return std::move(checked).take_error();
    return m;
}

}  // namespace release_manifest
