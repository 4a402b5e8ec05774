/*
 * Reads and writes the text form of a release manifest and holds the rules for its sizes,
 * versions, digests, paths, names and tags. Manifest::parse surveys the bytes once, then takes the
 * lines in order: header, tag, os, bundle, at most one launcher, then files by ascending path.
 * split_digest cuts the part shared by bundle, launcher and file lines into views of the input,
 * which are copied as the manifest is filled. Manifest::render writes the same order without
 * checking it, and Manifest::file relies on the sorted files for its binary search.
 */
#include "release_manifest/format.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <fmt/format.h>

#include "vlk_platform/quote.hpp"
#include "vlk_platform/utf8.hpp"

namespace release_manifest {

using vlk_platform::err;
using vlk_platform::quote;

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Splits the text (final LF already removed) into lines one at a time.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        // The flag, not an empty rest, marks the end, so an empty last line is still handed out.
        // Even an empty text gives one line, which lets the caller use the first result unchecked.
        if (done_) return std::nullopt;
        const void* lf = std::memchr(rest_.data(), '\n', rest_.size());
        if (!lf) {
            done_ = true;
            return rest_;
        }
        auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - rest_.data());
        auto line = rest_.substr(0, length);
        rest_.remove_prefix(length + 1);
        return line;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// The value of a "<key> <value>" line, or the message for a missing or wrong line.
Result<std::string_view> keyed_value(Lines& lines, std::string_view key) {
    auto line = lines.next();
    if (!line) return err(fmt::format("the manifest ends before its {} line", key));
    // The length test comes first because it makes the index at key.size() valid. A line "tag "
    // passes with an empty value, which is left to the caller to judge.
    if (line->size() <= key.size() || !starts_with(*line, key) || (*line)[key.size()] != ' ') {
        return err(fmt::format("expected a {} line, got {}", quote(key), quote(*line)));
    }
    return line->substr(key.size() + 1);
}

bool is_os_word(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// "<sha256> <size> <rest>" split without copying: the digest and the rest view
// into the text.
struct DigestParts {
    std::string_view sha256;
    std::uint64_t size = 0;
    std::string_view rest;
};

// The size of a well-formed size text, or none; its messages come from parse_size.
std::optional<std::uint64_t> plain_size(std::string_view text) {
    // A leading zero is refused so that each number has one spelling; "0" alone is fine.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    // Nineteen digits always fit in 64 bits; only a twentieth can overflow.
    auto short_part = std::min<std::size_t>(text.size(), 19);
    for (std::size_t i = 0; i < short_part; ++i) {
        // A character below '0' wraps to a huge unsigned value, so one comparison with 9 catches
        // both sides.
        auto digit = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]) - '0');
        if (digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    for (std::size_t i = short_part; i < text.size(); ++i) {
        auto digit = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]) - '0');
        // Tests value * 10 + digit against the limit without computing it. For
        // 18446744073709551615 the first 19 digits equal the bound and the final 5 fits; with a
        // final 6 the bound is one lower and the number is refused.
        if (digit > 9 || value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Result<DigestParts> split_digest(std::string_view text) {
    // The usual line: 64 digits and a space, then a size of at most 19 digits
    // (which cannot overflow) without a leading zero, and a space.
    if (text.size() > 66 && text[64] == ' ' && is_sha256(text.substr(0, 64))) {
        const char* digits = text.data() + 65;
        const char* end = text.data() + text.size();
        const char* p = digits;
        std::uint64_t size = 0;
        while (p < end && p - digits < 19) {
            auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
            if (digit > 9) break;
            size = size * 10 + digit;
            ++p;
        }
        // A twentieth digit, a missing size or a leading zero fails here and goes to the slower
        // checks, which may still accept it: a size of 20 digits can be in range.
        if (p < end && *p == ' ' && p > digits && (p - digits == 1 || *digits != '0')) {
            return DigestParts{text.substr(0, 64), size, text.substr(static_cast<std::size_t>(p + 1 - text.data()))};
        }
    }
    // Anything else takes the checks in their order, for the right message.
    auto first = text.find(' ');
    if (first == std::string_view::npos) return err(fmt::format("missing size in {}", quote(text)));
    // Only the first two spaces divide the text, so the rest may hold spaces itself, as a file
    // path can.
    auto second = text.find(' ', first + 1);
    if (second == std::string_view::npos) return err(fmt::format("missing name in {}", quote(text)));
    auto digest = text.substr(0, first);
    if (!is_sha256(digest)) return err(fmt::format("not a SHA-256: {}", quote(digest)));
    auto size = parse_size(text.substr(first + 1, second - first - 1));
    if (!size) return std::move(size).take_error();
    return DigestParts{digest, *size, text.substr(second + 1)};
}

// Repeats one byte in all eight places of a word, so that one addition or XOR acts on eight
// characters at once.
constexpr std::uint64_t every_byte(std::uint8_t b) { return 0x0101010101010101ull * b; }
constexpr std::uint64_t high_bits = every_byte(0x80);

// memcpy allows any alignment. The byte order of the machine does not matter, since the callers
// treat all bytes of the word alike.
std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The high bit of each byte of `w` (all below 0x80) that lies in [lo, hi].
constexpr std::uint64_t bytes_within(std::uint64_t w, std::uint8_t lo, std::uint8_t hi) {
    // The first sum sets a byte's high bit from lo upwards, the second from hi + 1 upwards. For
    // '0' to '9', the byte 0x35 gives 0x85 and 0x7B and is inside; 0x3A gives 0x8A and 0x80 and is
    // outside. Bytes below 0x80 cannot carry into the next one.
    return (w + every_byte(0x80 - lo)) & ~(w + every_byte(0x7F - hi)) & high_bits;
}

// The high bit of each byte of `w` that is zero.
constexpr std::uint64_t zero_bytes(std::uint64_t w) {
    // Adding 0x7F to the low seven bits sets the high bit unless they are all zero, and OR with w
    // covers bytes whose own high bit is set. No sum passes 0xFE, so nothing carries and the
    // result is exact for each byte.
    return ~(((w & ~high_bits) + ~high_bits) | w) & high_bits;
}

// What one pass over the whole text finds before the lines are read.
struct Survey {
    bool ascii = true;
    bool carriage_return = false;
    std::size_t line_feeds = 0;
};

Survey survey(std::string_view text) {
    std::uint64_t high = 0, cr = 0;
    std::size_t lf = 0, i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        auto w = load8(text.data() + i);
        high |= w;
        cr |= zero_bytes(w ^ every_byte('\r'));
        // One per LF byte, summed into the top byte.
        lf += static_cast<std::size_t>(((zero_bytes(w ^ every_byte('\n')) >> 7) * every_byte(1)) >> 56);
    }
    Survey s;
    // The last bytes, fewer than eight, are taken singly. They go into the lowest byte of high,
    // which the mask below covers too.
    for (; i < text.size(); ++i) {
        high |= static_cast<unsigned char>(text[i]);
        cr |= text[i] == '\r';
        lf += text[i] == '\n';
    }
    s.ascii = (high & high_bits) == 0;
    s.carriage_return = cr != 0;
    s.line_feeds = lf;
    return s;
}

// An upper bound on the file lines of a text, that a hostile text cannot inflate:
// a file line is never shorter than this.
constexpr std::size_t shortest_file_line = 5 + 64 + 1 + 1 + 1 + 1;

// What the path check must look at in a byte: most bytes need nothing.
enum PathByte : std::uint8_t { plain, refused, slash, c2 };

// Refused are the control characters, DEL, and the colon and backslash, which Windows reads as
// drive or stream mark and as separator. 0xC2 needs a look at the next byte, as it can begin a
// control character of two bytes.
constexpr auto path_bytes = [] {
    std::array<PathByte, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = refused;
    t[0x7F] = t[':'] = t['\\'] = refused;
    t['/'] = slash;
    t[0xC2] = c2;
    return t;
}();

}  // namespace

std::ostream& operator<<(std::ostream& out, const HexDigest& d) { return out << d.view(); }

void HexDigest::assign(std::string_view text) {
    // The text goes into a fixed buffer, so a longer one would write past its end. Shorter texts
    // are kept as they are; whether the text is a digest is for is_sha256 to say.
    if (text.size() > capacity) {
        std::fputs("a SHA-256 text is longer than 64 bytes\n", stderr);
        std::abort();
    }
    std::memcpy(text_, text.data(), text.size());
    size_ = static_cast<std::uint8_t>(text.size());
}

Result<std::uint64_t> parse_size(std::string_view text) {
    // The shape is checked before the value, so that a failure of plain_size below can only mean a
    // number too large for 64 bits.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (text.size() > 1 && text[0] == '0')) {
        return err(fmt::format("not a size: {}", quote(text)));
    }
    auto value = plain_size(text);
    if (!value) return err(fmt::format("size out of range: {}", quote(text)));
    return *value;
}

std::optional<Version> parse_version(std::string_view text) {
    std::uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto part = plain_size(text.substr(0, dot));
        if (!part) return std::nullopt;
        parts[i] = *part;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return Version{parts[0], parts[1], parts[2]};
}

Result<DigestAndRest> digest_and_rest(std::string_view text) {
    auto parts = split_digest(text);
    if (!parts) return std::move(parts).take_error();
    return DigestAndRest{Digest{std::string(parts->sha256), parts->size}, parts->rest};
}

bool is_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    // Each group of eight must leave all its high bits set, so one wrong character clears a bit
    // for good. Capital A to F are refused, which leaves a digest one spelling.
    std::uint64_t ok = high_bits;
    for (std::size_t i = 0; i < 64; i += 8) {
        auto w = load8(text.data() + i);
        // Bytes from 0x80 up would carry into their neighbours below.
        if (w & high_bits) return false;
        ok &= bytes_within(w, '0', '9') | bytes_within(w, 'a', 'f');
    }
    return ok == high_bits;
}

bool is_safe_path(std::string_view text) {
    if (text.empty() || text.size() > 512 || text[0] == '/') return false;
    // One pass: the characters, and each component as its "/" or the end closes it.
    auto component_ok = [&](std::size_t start, std::size_t end) {
        auto length = end - start;
        return length > 2 || (length > 0 && text[start] != '.') ||
               (length == 2 && text[start + 1] != '.');
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto kind = path_bytes[static_cast<unsigned char>(text[i])];
        if (kind == plain) continue;
        if (kind == refused) return false;
        if (kind == slash) {
            if (!component_ok(start, i)) return false;
            start = i + 1;
        } else if (i + 1 < text.size()) {
            // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
            auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return false;
        }
    }
    // The last component has no slash to close it. After a trailing "/" it is empty, so "a/" is
    // refused.
    return component_ok(start, text.size());
}

bool is_safe_name(std::string_view text) {
    return is_safe_path(text) && text.find('/') == std::string_view::npos;
}

bool is_safe_tag(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '/' || c == '_';
        if (!ok) return false;
    }
    // Slashes are allowed inside a tag, but the bans on "..", on a slash at either end and on "//"
    // keep it from having empty or parent components.
    return text.find("..") == std::string_view::npos && text.front() != '/' && text.back() != '/' &&
           text.find("//") == std::string_view::npos;
}

Result<Manifest> Manifest::parse(std::string_view bytes) {
    // One pass finds non-ASCII bytes, CRs and the line count; only a text with
    // non-ASCII bytes is read again, to check its UTF-8.
    const auto found = survey(bytes);
    if (!found.ascii && !vlk_platform::is_utf8(bytes)) return err("the manifest is not UTF-8");
    if (found.carriage_return) return err("the manifest has a CR");
    // An empty text has to be refused here, since the next step drops the last byte.
    if (bytes.empty() || bytes.back() != '\n') return err("the manifest does not end with a newline");

    Lines lines(bytes.substr(0, bytes.size() - 1));
    if (*lines.next() != header) return err(fmt::format("not a manifest (expected {} first)", quote(header)));

    Manifest m;
    auto tag = keyed_value(lines, "tag");
    if (!tag) return std::move(tag).take_error();
    if (!is_safe_tag(*tag)) return err(fmt::format("invalid tag {}", quote(*tag)));
    m.tag = *tag;

    auto os = keyed_value(lines, "os");
    if (!os) return std::move(os).take_error();
    if (!is_os_word(*os)) return err(fmt::format("invalid os {}", quote(*os)));
    m.os = *os;

    auto bundle = keyed_value(lines, "bundle");
    if (!bundle) return std::move(bundle).take_error();
    auto bundle_parts = split_digest(*bundle);
    if (!bundle_parts) return std::move(bundle_parts).take_error();
    if (!is_safe_name(bundle_parts->rest)) {
        return err(fmt::format("invalid bundle name {}", quote(bundle_parts->rest)));
    }
    m.bundle = Artifact{std::string(bundle_parts->rest), std::string(bundle_parts->sha256), bundle_parts->size};

    // Both bounds are needed: 7300 bytes of bare line feeds would claim 7300 files by line count,
    // but only 101 by size.
    m.files.reserve(std::min(found.line_feeds, bytes.size() / shortest_file_line + 1));
    std::string_view previous;
    while (auto line = lines.next()) {
        if (line->size() >= 5 && starts_with(*line, "file ")) {
            auto parts = split_digest(line->substr(5));
            if (!parts) return std::move(parts).take_error();
            auto path = parts->rest;
            if (!is_safe_path(path)) return err(fmt::format("unsafe path {}", quote(path)));
            // Strictly ascending order rules out repeats as well, and it is what makes the search
            // in Manifest::file valid. The comparison is by bytes.
            if (!m.files.empty() && !(previous < path)) {
                return err(fmt::format("{} is out of order or repeated", quote(path)));
            }
            m.files.push_back(FileEntry{std::string(path), parts->sha256, parts->size});
            previous = path;
        } else if (line->size() >= 9 && starts_with(*line, "launcher ")) {
            if (m.launcher_entry || !m.files.empty()) {
                return err("the launcher line is repeated or after the files");
            }
            auto parts = split_digest(line->substr(9));
            if (!parts) return std::move(parts).take_error();
            // Here the rest is "<version> <name>". Only its first space divides it, so the name
            // may hold spaces.
            auto space = parts->rest.find(' ');
            if (space == std::string_view::npos) {
                return err(fmt::format("missing launcher name in {}", quote(*line)));
            }
            auto version_text = parts->rest.substr(0, space);
            auto name = parts->rest.substr(space + 1);
            auto version = parse_version(version_text);
            if (!version) return err(fmt::format("invalid launcher version {}", quote(version_text)));
            if (!is_safe_name(name)) return err(fmt::format("invalid launcher name {}", quote(name)));
            m.launcher_entry = Launcher{std::string(name), std::string(parts->sha256), parts->size, *version};
        } else {
            return err(fmt::format("unknown manifest line {}", quote(*line)));
        }
    }
    if (m.files.empty()) return err("the manifest lists no file");
    return m;
}

std::string Manifest::render(const Manifest& m) {
    std::string out;
    out.reserve(128 + m.files.size() * 100);
    // Puts one space before each part and a line feed at the end, the shape keyed_value and
    // split_digest read.
    auto line = [&](std::string_view key, auto&&... parts) {
        out += key;
        ((out += ' ', out += parts), ...);
        out += '\n';
    };
    auto num = [](std::uint64_t v) { return fmt::format_int(v).str(); };
    out += header;
    out += '\n';
    line("tag", m.tag);
    line("os", m.os);
    line("bundle", m.bundle.sha256, num(m.bundle.size), m.bundle.name);
    if (m.launcher_entry) {
        const auto& l = *m.launcher_entry;
        line("launcher", l.sha256, num(l.size),
             fmt::format("{}.{}.{}", l.version.major, l.version.minor, l.version.patch), l.name);
    }
    for (const auto& f : m.files) line("file", f.sha256, num(f.size), f.path);
    return out;
}

// Needs files in ascending path order, as parse leaves them. The pointer leads into the manifest,
// so it lasts only while that manifest lives and its file list is unchanged; an unlisted path
// gives null.
const FileEntry* Manifest::file(const Manifest& m, std::string_view path) {
    auto it = std::lower_bound(m.files.begin(), m.files.end(), path,
                               [](const FileEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
    if (it == m.files.end() || it->path != path) return nullptr;
    return &*it;
}

}  // namespace release_manifest
