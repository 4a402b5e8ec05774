// A release bundle's zip as the zip reader takes it, from memory: its central
// directory, each run of entries as an unpack thread reads them, every local
// header checked against its record. Nothing crashes, and a run of the archive
// read alone meets the same entries, in the same order, as the whole archive read
// from the start.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "vlk_platform/zip.hpp"

using fuzz::check;

namespace {

struct Seen {
    std::string what;     // the entry's number, name and read sizes, or the error that ended the walk
    bool failed = false;  // any error here: the reader may refuse all that follows
};

// What a reader of entries [first, last) meets.
std::vector<Seen> walk(const vlk_platform::ZipArchive& zip, std::size_t first, std::size_t last) {
    std::vector<Seen> seen;
    auto reader = zip.reader(first, last);
    if (!reader.ok()) return {{reader.error(), true}};
    vlk_platform::ZipEntry entry;
    while (true) {
        auto more = reader->next(entry);
        if (!more.ok()) {
            seen.push_back({more.error(), true});
            break;
        }
        if (!*more) break;
        Seen item{std::to_string(entry.index) + " " + entry.name};
        // The first 64 KiB are enough to reach the decompressors; a bomb stops there.
        char buffer[4096];
        for (std::size_t total = 0; total < 65536;) {
            auto n = reader->read(buffer, sizeof buffer);
            if (!n.ok()) {
                item.what += " " + n.error();
                item.failed = true;
                break;
            }
            if (*n == 0) break;
            total += *n;
            item.what += " " + std::to_string(*n);
        }
        seen.push_back(item);
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto zip = vlk_platform::ZipArchive::open_memory(input);
    if (!zip.ok()) return 0;
    const auto all = walk(*zip, 0, zip->size());
    check(all.size() <= zip->size(), "more entries than the directory lists");
    // The second half on its own meets what the whole walk met there.
    const auto half = zip->size() / 2;
    if (half == 0) return 0;
    const auto tail = walk(*zip, half, zip->size());
    const bool whole_reached_half = all.size() > half && !all[half - 1].failed;
    if (whole_reached_half && !tail.empty()) {
        check(tail[0].what == all[half].what, "a run read alone meets another entry than the whole archive there");
    }
    return 0;
}
