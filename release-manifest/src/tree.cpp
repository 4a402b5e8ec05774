#include "release_manifest/tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "digest_fd.hpp"
#include "vlk_platform/utf8.hpp"

namespace release_manifest {

namespace fs = std::filesystem;
using vlk_platform::err;

namespace {

// Metadata after following links: false for anything that is not a regular file.
bool regular_file(const fs::path& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Walk {
    const Manifest& manifest;
    std::optional<std::string> unlisted;

    // Returns the system's error text when a listing fails.
    std::optional<std::string> folder(const fs::path& dir, const std::string& rel) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) return ec.message();
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return ec.message();
            std::string name = vlk_platform::utf8_lossy(it->path().filename().native());
            std::string child = rel.empty() ? name : rel + "/" + name;
            auto status = it->symlink_status(ec);
            if (ec) return ec.message();
            if (status.type() == fs::file_type::directory) {
                if (auto failure = folder(it->path(), child)) return failure;
                continue;
            }
            // Files, links (to files or folders) and anything else must be listed.
            if (!unlisted && !Manifest::file(manifest, child)) unlisted = child;
        }
        if (ec) return ec.message();
        return std::nullopt;
    }
};

}  // namespace

bool file_matches(const fs::path& path, const FileEntry& entry) {
    struct stat st {};
    if (!regular_file(path, st)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != entry.size) return false;
    // Non-blocking, and checked again once open: the path may have been swapped
    // for a FIFO since, and reading that would wait forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == entry.size) {
        auto digest = digest_fd(fd);
        ok = digest && digest->sha256 == entry.sha256 && digest->size == entry.size;
    }
    ::close(fd);
    return ok;
}

Result<void> verify_tree(const fs::path& folder, const Manifest& manifest) {
    for (const auto& entry : manifest.files) {
        auto path = folder / entry.path;
        struct stat st {};
        if (!regular_file(path, st)) return err(fmt::format("{} is missing from the bundle", entry.path));
        if (!file_matches(path, entry)) return err(fmt::format("{} does not match the manifest", entry.path));
    }
    Walk walk{manifest, std::nullopt};
    if (auto failure = walk.folder(folder, "")) return err(fmt::format("cannot read the bundle: {}", *failure));
    if (walk.unlisted) return err(fmt::format("{} is in the bundle but not in the manifest", *walk.unlisted));
    return {};
}

std::vector<const FileEntry*> mismatched(const fs::path& folder, const Manifest& manifest,
                                         const std::function<bool(const FileEntry&)>& wanted) {
    std::vector<const FileEntry*> out;
    for (const auto& entry : manifest.files) {
        if (wanted(entry) && !file_matches(folder / entry.path, entry)) out.push_back(&entry);
    }
    return out;
}

}  // namespace release_manifest
