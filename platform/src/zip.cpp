#include "vlk_platform/zip.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#ifndef _WIN32
#include <locale.h>
#endif

#include "vlk_platform/files.hpp"
#include "vlk_platform/utf8.hpp"

namespace vlk_platform {

namespace {

// The archive file read at an offset of the reader's own, so that several
// readers of one file each keep their place. The first read after a jump is
// small and the reads that follow it grow: a reader that jumps to an entry's
// header mostly needs only that, one that walks past entries it does not read
// should not pull their data in, and one that reads an entry should not read
// far past its end.
struct FileSource {
    std::optional<File> file;
    std::int64_t position = 0;
    std::size_t next_read = 0;
    std::vector<char> buffer = std::vector<char>(256 * 1024);
};

constexpr std::size_t read_after_jump = 4096;

la_ssize_t source_read(archive* a, void* user, const void** out) {
    auto& s = *static_cast<FileSource*>(user);
    const std::size_t want = std::max(read_after_jump, s.next_read);
    s.next_read = std::min(s.buffer.size(), want * 2);
    auto n = s.file->read_at(s.buffer.data(), want, static_cast<std::uint64_t>(s.position));
    if (!n) {
        archive_set_error(a, EIO, "%s", n.error().c_str());
        return ARCHIVE_FATAL;
    }
    s.position += static_cast<std::int64_t>(*n);
    *out = s.buffer.data();
    return static_cast<la_ssize_t>(*n);
}

la_int64_t source_seek(archive* a, void* user, la_int64_t offset, int whence) {
    auto& s = *static_cast<FileSource*>(user);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = s.position;
    if (whence == SEEK_END) {
        auto size = s.file->regular_size();
        if (!size || !*size) {
            archive_set_error(a, EIO, "%s", size ? "not a regular file" : size.error().c_str());
            return ARCHIVE_FATAL;
        }
        base = static_cast<std::int64_t>(**size);
    }
    if (offset < -base) {
        archive_set_error(a, EINVAL, "seek before the start of the archive");
        return ARCHIVE_FATAL;
    }
    s.position = base + offset;
    s.next_read = 0;
    return s.position;
}

la_int64_t source_skip(archive*, void* user, la_int64_t request) {
    auto& s = *static_cast<FileSource*>(user);
    s.position += request;
    s.next_read = 0;
    return request;
}

}  // namespace

struct ZipReader::State {
    archive* a = nullptr;
    FileSource source;  // when reading a file; outlives the archive reader
    bool empty = false;
    std::size_t entries = 0;  // headers read so far
    bool executable = false;  // the current entry's
    bool empty_entry = false;  // the current entry's listed size is 0
    ~State() {
        if (a) archive_read_free(a);
    }
};

namespace {

std::string error_text(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown zip error";
}

#ifndef _WIN32
// libarchive converts names flagged as UTF-8 into the current locale's
// character set, and gives nothing for those that do not fit it. The reading
// thread works in a UTF-8 locale while it reads headers, so every name arrives.
class Utf8Names {
public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

std::optional<std::string> entry_name(archive_entry* e) {
    const char* name = archive_entry_pathname(e);
    if (!name) return std::nullopt;
    return std::string(name);
}
#else
// Windows has no UTF-8 locale to read in: libarchive keeps a name as UTF-16,
// from UTF-8 also for names not flagged as such (hdrcharset below), and its
// own UTF-8 form goes through the ANSI code page, which loses every name with
// a character outside it. The UTF-16 form is taken and converted here. A name
// whose bytes are not UTF-8 arrives as nothing: libarchive keeps no bytes of a
// name it could not convert.
struct Utf8Names {
    Utf8Names() {}
};

std::optional<std::string> entry_name(archive_entry* e) {
    const wchar_t* name = archive_entry_pathname_w(e);
    if (!name) return std::nullopt;
    const std::wstring_view wide(name);
    return utf8_from_utf16(std::u16string(wide.begin(), wide.end()));
}
#endif

// libarchive names each entry's compression method in the format name it gives
// for that entry, "ZIP 2.0 (deflation)"; an unknown method is "??".
std::string method_name(archive* a) {
    const char* format = archive_format_name(a);
    std::string_view f = format ? format : "";
    auto open = f.rfind('(');
    auto close = f.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return "unknown";
    auto name = f.substr(open + 1, close - open - 1);
    return name.empty() || name == "??" ? "unknown" : std::string(name);
}

// The methods libarchive decompresses; it refuses the others only when the data is read.
bool decompresses(std::string_view method) {
    for (std::string_view m : {"uncompressed", "deflation", "bzip", "bzip2", "lzma", "xz", "zstd", "ppmd-1"}) {
        if (method == m) return true;
    }
    return false;
}

// The seekable reader walks the central directory, as the archive lists it.
archive* new_reader() {
    archive* a = archive_read_new();
    if (!a) return a;
    archive_read_support_format_zip_seekable(a);
#ifdef _WIN32
    // Names not flagged as UTF-8 are taken as their bytes elsewhere, not in the
    // DOS code page that Windows would read them in.
    archive_read_set_format_option(a, "zip", "hdrcharset", "UTF-8");
#endif
    return a;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

// An archive of no entry is only its end record, which libarchive does not
// recognise as a zip; it is a valid, empty one.
static bool only_end_record(std::string_view head) { return head.substr(0, 4) == std::string_view("PK\x05\x06", 4); }

Result<ZipReader> ZipReader::open_memory(std::string_view bytes) {
    auto state = std::make_unique<State>();
    if (only_end_record(bytes)) {
        state->empty = true;
        return ZipReader(std::move(state));
    }
    state->a = new_reader();
    if (!state->a) return err("out of memory");
    if (archive_read_open_memory(state->a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return err(error_text(state->a));
    }
    return ZipReader(std::move(state));
}

Result<ZipReader> ZipReader::open_file(const std::filesystem::path& path) {
    auto state = std::make_unique<State>();
    if (auto probe = File::open_read(path)) {
        char head[4] = {};
        std::size_t got = 0;
        while (got < sizeof head) {
            auto n = probe->read(head + got, sizeof head - got);
            if (!n || *n == 0) break;
            got += *n;
        }
        if (only_end_record(std::string_view(head, got))) {
            state->empty = true;
            return ZipReader(std::move(state));
        }
    }
    auto opened = File::open_read(path);
    if (!opened) return std::move(opened).take_error();
    state->source.file = std::move(*opened);
    state->a = new_reader();
    if (!state->a) return err("out of memory");
    archive_read_set_read_callback(state->a, source_read);
    archive_read_set_seek_callback(state->a, source_seek);
    archive_read_set_skip_callback(state->a, source_skip);
    archive_read_set_callback_data(state->a, &state->source);
    if (archive_read_open1(state->a) != ARCHIVE_OK) return err(error_text(state->a));
    return ZipReader(std::move(state));
}

Result<bool> ZipReader::next(ZipEntry& entry) {
    if (state_->empty) return false;
    Utf8Names names;
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(state_->a, &e);
    if (rc == ARCHIVE_EOF) return false;
    if (rc < ARCHIVE_WARN) return err(error_text(state_->a));
    entry.index = ++state_->entries;
    // A name flagged as UTF-8 that is not arrives as nothing; one not flagged arrives
    // as its bytes.
    const auto name = entry_name(e);
    entry.name = name.value_or("");
    entry.utf8_name = name && is_utf8(entry.name);
    auto type = archive_entry_filetype(e);
    bool slash_end = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.folder = slash_end || type == AE_IFDIR;
    entry.regular = !entry.folder && type == AE_IFREG && archive_entry_hardlink(e) == nullptr;
    entry.encrypted = archive_entry_is_encrypted(e) != 0;
    entry.executable = (archive_entry_perm(e) & 0111) != 0;
    entry.method = method_name(state_->a);
    state_->empty_entry = archive_entry_size_is_set(e) && archive_entry_size(e) == 0;
    entry.supported = state_->empty_entry || decompresses(entry.method);
    state_->executable = entry.executable;
    return true;
}

Result<std::size_t> ZipReader::read(char* buffer, std::size_t size) {
    // Some writers give an empty entry a stream that libarchive cannot decode (an
    // LZMA entry of no byte): the listed size settles it.
    if (state_->empty || state_->empty_entry) return std::size_t{0};
    auto n = archive_read_data(state_->a, buffer, size);
    if (n < 0) return err(error_text(state_->a));
    return static_cast<std::size_t>(n);
}

Result<void> ZipReader::write_entry_to(const std::filesystem::path& dest, std::optional<std::uint64_t> max_size) {
    auto file = File::create_unlinked(dest, state_->executable);
    if (!file) return std::move(file).take_error();
    // The reader's own blocks are written as they stand, not copied out first.
    std::uint64_t written = 0;
    auto put = [&](const char* bytes, std::size_t n) -> Result<void> {
        if (max_size && n > *max_size - written) return err(std::string(entry_too_large));
        written += n;
        return file->write(std::string_view(bytes, n));
    };
    Result<void> outcome;
    while (outcome && !state_->empty && !state_->empty_entry) {
        const void* block = nullptr;
        std::size_t n = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(state_->a, &block, &n, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            outcome = err(error_text(state_->a));
            break;
        }
        // A gap before a block is zeros.
        static const char zeros[4096] = {};
        while (outcome && offset >= 0 && static_cast<std::uint64_t>(offset) > written) {
            outcome = put(zeros, static_cast<std::size_t>(
                                     std::min<std::uint64_t>(sizeof zeros, static_cast<std::uint64_t>(offset) - written)));
        }
        if (outcome) outcome = put(static_cast<const char*>(block), n);
    }
    if (auto closed = file->close(); !closed && outcome) outcome = std::move(closed);
    return outcome;
}

}  // namespace vlk_platform
