// Unpacking a release bundle into the stage: each entry's header judged before
// its data is read, and the entries unpacked on as many threads as repay it.
#include "install.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include <fmt/format.h>

#include "release_manifest/format.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/pool.hpp"
#include "vlk_platform/quote.hpp"
#include "vlk_platform/zip.hpp"

namespace launcher {

namespace fs = std::filesystem;
using release_manifest::Manifest;
using vlk_platform::err;
using vlk_platform::Error;
using vlk_platform::quote;
using vlk_platform::Result;

std::string too_large(std::string_view path, std::uint64_t listed) {
    return fmt::format("refused: {} is larger than the {} bytes its manifest lists", path, listed);
}

Result<vlk_platform::ZipArchive> open_bundle_archive(const fs::path& bundle) {
    // Opened once on its own for the system's own text of a file that cannot be
    // opened; the reader's text would only be its own.
    if (auto opened = vlk_platform::File::open_read(bundle); !opened) {
        return err(fmt::format("open zip failed: {}", opened.error()));
    }
    auto zip = vlk_platform::ZipArchive::open_file(bundle);
    if (!zip) return err(fmt::format("bad zip: {}", zip.error()));
    return zip;
}

Result<vlk_platform::ZipReader> open_bundle(const fs::path& bundle) {
    auto zip = open_bundle_archive(bundle);
    if (!zip) return std::move(zip).take_error();
    auto reader = zip->reader();
    if (!reader) return err(fmt::format("bad zip: {}", reader.error()));
    return reader;
}

namespace {

// What one entry's header asks of the unpack, judged before any of its data is read.
struct EntryStep {
    enum Kind { folder, file, refused } kind = refused;
    std::size_t index = 0;  // in the archive
    std::string name;       // as stored, for messages
    std::string path;       // the stage path it goes to
    std::uint64_t listed = 0;
    std::string refusal;
};

using Listed = std::map<std::string_view, std::uint64_t>;

Listed listed_sizes(const Manifest& manifest) {
    Listed listed;
    for (const auto& f : manifest.files) listed.emplace(f.path, f.size);
    return listed;
}

EntryStep judge_entry(const vlk_platform::ZipEntry& entry, const Listed& listed) {
    EntryStep step;
    step.index = entry.index;
    step.name = entry.name;
    std::string name = entry.name;
    if (entry.folder && !name.empty()) name.pop_back();
    // Relative, no "." or ".." component, no drive or "\": it stays inside the stage.
    if (!release_manifest::is_safe_path(name)) {
        step.refusal = fmt::format("extract failed: unsafe entry path {}", quote(entry.name));
        return step;
    }
    step.path = std::move(name);
    if (entry.folder) {
        step.kind = EntryStep::folder;
        return step;
    }
    if (!entry.regular) {
        step.refusal = fmt::format("extract failed: {} is not a plain file", quote(entry.name));
    } else if (entry.encrypted) {
        step.refusal = fmt::format("extract failed: {} is encrypted", quote(entry.name));
    } else if (!entry.supported) {
        step.refusal = fmt::format("extract failed: unsupported method {} in {}", entry.method, quote(entry.name));
    } else if (auto size = listed.find(step.path); size == listed.end()) {
        step.refusal = fmt::format("refused: {} is in the bundle but not in the manifest", step.path);
    } else {
        step.kind = EntryStep::file;
        step.listed = size->second;
    }
    return step;
}

// Every failure names the entry it happened at.
Error entry_failed(const EntryStep& step, const std::string& why) {
    return err(fmt::format("extract failed: {}: {}", quote(step.name), why));
}

// Writes the current entry of `zip`. Nothing in a fresh stage is a link:
// nothing written here leads out of it.
Result<void> write_entry(vlk_platform::ZipReader& zip, const fs::path& stage, const EntryStep& step) {
    if (auto written = zip.write_entry_to(stage / vlk_platform::path_from_utf8(step.path), step.listed); !written) {
        if (written.error() == vlk_platform::entry_too_large) return err(too_large(step.path, step.listed));
        return entry_failed(step, written.error());
    }
    return {};
}

// True when unpacking the files out of order could end otherwise than in
// order: a name written twice, or a file where a folder is wanted. Entries
// refused, or never reached, wrote nothing.
bool order_matters(const std::vector<EntryStep>& steps) {
    std::set<std::string> files, folders;
    for (const auto& step : steps) {
        if (step.kind == EntryStep::refused) continue;
        auto name = folded(step.path);
        if (step.kind == EntryStep::file && !files.insert(name).second) return true;
        if (step.kind == EntryStep::folder) folders.insert(name);
        for (auto slash = name.rfind('/'); slash != std::string::npos; slash = name.rfind('/', slash - 1)) {
            folders.insert(name.substr(0, slash));
            if (slash == 0) break;
        }
    }
    for (const auto& f : files) {
        if (folders.contains(f)) return true;
    }
    return false;
}

// What each entry asks of the unpack, in bytes' worth, as the central directory lists it.
struct UnpackWork {
    std::vector<std::uint64_t> cost;
    std::uint64_t total = 0;
};

// Making a file costs about as much as writing this many bytes more.
constexpr std::uint64_t entry_cost = 32 * 1024;
// Less work than this a thread does not repay: starting it, and its own reader.
constexpr std::uint64_t work_per_thread = 4 << 20;

UnpackWork unpack_work(const vlk_platform::ZipArchive& zip) {
    UnpackWork work;
    work.cost.reserve(zip.size());
    for (std::size_t i = 0; i < zip.size(); ++i) {
        const auto bytes = std::min<std::uint64_t>(zip.packed_size(i), 1ull << 40) +
                           std::min<std::uint64_t>(zip.unpacked_size(i), 1ull << 40);
        work.cost.push_back(entry_cost + bytes);
        work.total += work.cost.back();
    }
    return work;
}

// Runs of consecutive entries, each unpacked in archive order by a reader of its own.
struct Runs {
    std::vector<std::size_t> start;  // each run's first entry; the last value is the entry count
    std::size_t count() const { return start.size() - 1; }
};

// Runs of about equal work. A thread takes one run after another, so more runs
// than threads let the threads end together.
Runs split_runs(const UnpackWork& work, unsigned threads) {
    Runs runs{{0}};
    const std::size_t entries = work.cost.size();
    const std::uint64_t wanted = threads <= 1 ? 1 : std::min<std::uint64_t>(entries, threads * 4ull);
    std::uint64_t so_far = 0;
    for (std::size_t i = 0; i + 1 < entries && runs.start.size() < wanted; ++i) {
        so_far += work.cost[i];
        if (so_far * wanted >= work.total * runs.start.size()) runs.start.push_back(i + 1);
    }
    runs.start.push_back(entries);
    return runs;
}

// The failures met so far, each at its entry: the first in archive order is the outcome.
struct Failures {
    explicit Failures(std::size_t entries) : at(entries), first(entries) {}
    std::vector<std::optional<Error>> at;
    std::atomic<std::size_t> first;
    void note(std::size_t i, Error e) {
        at[i] = std::move(e);
        vlk_platform::note_failure(first, i);
    }
};

// Unpacks the entries of one run, judging each header as it comes; stops at its
// first failure, and at any entry past an earlier failure of another run.
void unpack_run(const vlk_platform::ZipArchive& zip, std::size_t first, std::size_t last, const fs::path& stage,
                const Listed& listed, std::vector<EntryStep>& steps, Failures& failures) {
    auto reader = zip.reader(first, last);
    if (!reader) return failures.note(first, err(fmt::format("extract failed: {}", reader.error())));
    vlk_platform::ZipEntry entry;
    std::optional<fs::path> made;  // the folder last made: neighbours mostly share one
    for (auto i = first; i < last && i < failures.first.load(std::memory_order_relaxed); ++i) {
        auto more = reader->next(entry);
        if (!more) return failures.note(i, err(fmt::format("extract failed: {}", more.error())));
        auto& step = steps[i] = judge_entry(entry, listed);
        if (step.kind == EntryStep::refused) return failures.note(i, err(step.refusal));
        auto dest = stage / vlk_platform::path_from_utf8(step.path);
        auto folder = step.kind == EntryStep::folder ? dest : dest.parent_path();
        if (folder != made) {
            if (auto created = vlk_platform::create_dirs(folder); !created) {
                return failures.note(i, entry_failed(step, created.error()));
            }
            made = std::move(folder);
        }
        if (step.kind == EntryStep::file) {
            if (auto written = write_entry(*reader, stage, step); !written) {
                return failures.note(i, std::move(written).take_error());
            }
        }
    }
}

// Threads for an unpack of this much work: one per `work_per_thread`, at most
// one per entry and no more than the process may use.
unsigned unpack_threads(std::uint64_t work, std::size_t entries) {
    const std::uint64_t by_work = std::max<std::uint64_t>(1, work / work_per_thread);
    return static_cast<unsigned>(
        std::min<std::uint64_t>({vlk_platform::usable_cores(), by_work, std::max<std::uint64_t>(entries, 1)}));
}

Result<void> unpack(const fs::path& bundle, const fs::path& stage, const Manifest& manifest,
                    std::optional<unsigned> threads) {
    auto zip = open_bundle_archive(bundle);
    if (!zip) return std::move(zip).take_error();
    // Nothing is unpacked beyond what the signed manifest lists: a bundle that
    // passed its digest check cannot still fill the disk.
    const auto listed = listed_sizes(manifest);
    const auto work = unpack_work(*zip);
    const unsigned count = threads ? std::max(1u, *threads) : unpack_threads(work.total, zip->size());
    const auto runs = split_runs(work, count);

    std::vector<EntryStep> steps(zip->size());
    Failures failures(zip->size());
    std::atomic<std::size_t> failed_run{runs.count()};
    vlk_platform::for_each_index(runs.count(), count, failed_run, [&] {
        return [&](std::size_t run) {
            unpack_run(*zip, runs.start[run], runs.start[run + 1], stage, listed, steps, failures);
            if (failures.first.load() < runs.start[run + 1]) vlk_platform::note_failure(failed_run, run);
        };
    });
    // Names that meet make the order matter: such an archive is unpacked again,
    // in order, into a fresh stage.
    if (runs.count() > 1 && order_matters(steps)) {
        (void)vlk_platform::remove_all(stage);
        if (auto made = vlk_platform::create_dirs(stage); !made) return err(fmt::format("mkdir failed: {}", made.error()));
        return unpack(bundle, stage, manifest, 1u);
    }
    if (auto i = failures.first.load(); i < failures.at.size()) return std::move(*failures.at[i]);
    return {};
}

}  // namespace

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest) {
    return unpack(bundle, stage, manifest, std::nullopt);
}

Result<void> extract_zip(const fs::path& bundle, const fs::path& stage, const Manifest& manifest, unsigned threads) {
    return unpack(bundle, stage, manifest, threads);
}

}  // namespace launcher
