#include "release_manifest/format.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "vlk_platform/quote.hpp"
#include "vlk_platform/utf8.hpp"

namespace release_manifest {

using vlk_platform::err;
using vlk_platform::quote;

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Splits the text (final LF already removed) into lines one at a time.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        if (done_) return std::nullopt;
        auto lf = rest_.find('\n');
        if (lf == std::string_view::npos) {
            done_ = true;
            return rest_;
        }
        auto line = rest_.substr(0, lf);
        rest_.remove_prefix(lf + 1);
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
    if (line->size() <= key.size() || !starts_with(*line, key) || (*line)[key.size()] != ' ') {
        return err(fmt::format("expected a {} line, got {}", quote(key), quote(*line)));
    }
    return line->substr(key.size() + 1);
}

bool is_os_word(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

Result<std::uint64_t> parse_size(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (text.size() > 1 && text[0] == '0')) {
        return err(fmt::format("not a size: {}", quote(text)));
    }
    std::uint64_t value = 0;
    for (char c : text) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return err(fmt::format("size out of range: {}", quote(text)));
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Version> parse_version(std::string_view text) {
    std::uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto part = parse_size(text.substr(0, dot));
        if (!part) return std::nullopt;
        parts[i] = *part;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return Version{parts[0], parts[1], parts[2]};
}

Result<DigestAndRest> digest_and_rest(std::string_view text) {
    auto first = text.find(' ');
    if (first == std::string_view::npos) return err(fmt::format("missing size in {}", quote(text)));
    auto second = text.find(' ', first + 1);
    if (second == std::string_view::npos) return err(fmt::format("missing name in {}", quote(text)));
    auto digest = text.substr(0, first);
    if (!is_sha256(digest)) return err(fmt::format("not a SHA-256: {}", quote(digest)));
    auto size = parse_size(text.substr(first + 1, second - first - 1));
    if (!size) return std::move(size).take_error();
    return DigestAndRest{Digest{std::string(digest), *size}, text.substr(second + 1)};
}

bool is_sha256(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), is_lower_hex);
}

bool is_safe_path(std::string_view text) {
    if (text.empty() || text.size() > 512 || text[0] == '/') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == ':' || c == '\\') return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return false;
        }
    }
    size_t start = 0;
    while (true) {
        auto slash = text.find('/', start);
        auto part = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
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
    return text.find("..") == std::string_view::npos && text.front() != '/' && text.back() != '/' &&
           text.find("//") == std::string_view::npos;
}

Result<Manifest> Manifest::parse(std::string_view bytes) {
    if (!vlk_platform::is_utf8(bytes)) return err("the manifest is not UTF-8");
    if (bytes.find('\r') != std::string_view::npos) return err("the manifest has a CR");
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
    auto bundle_parts = digest_and_rest(*bundle);
    if (!bundle_parts) return std::move(bundle_parts).take_error();
    if (!is_safe_name(bundle_parts->rest)) {
        return err(fmt::format("invalid bundle name {}", quote(bundle_parts->rest)));
    }
    m.bundle = Artifact{std::string(bundle_parts->rest), std::move(bundle_parts->digest.sha256),
                        bundle_parts->digest.size};

    while (auto line = lines.next()) {
        if (line->size() >= 9 && starts_with(*line, "launcher ")) {
            if (m.launcher_entry || !m.files.empty()) {
                return err("the launcher line is repeated or after the files");
            }
            auto parts = digest_and_rest(line->substr(9));
            if (!parts) return std::move(parts).take_error();
            auto space = parts->rest.find(' ');
            if (space == std::string_view::npos) {
                return err(fmt::format("missing launcher name in {}", quote(*line)));
            }
            auto version_text = parts->rest.substr(0, space);
            auto name = parts->rest.substr(space + 1);
            auto version = parse_version(version_text);
            if (!version) return err(fmt::format("invalid launcher version {}", quote(version_text)));
            if (!is_safe_name(name)) return err(fmt::format("invalid launcher name {}", quote(name)));
            m.launcher_entry = Launcher{std::string(name), std::move(parts->digest.sha256), parts->digest.size,
                                        *version};
        } else if (line->size() >= 5 && starts_with(*line, "file ")) {
            auto parts = digest_and_rest(line->substr(5));
            if (!parts) return std::move(parts).take_error();
            auto path = parts->rest;
            if (!is_safe_path(path)) return err(fmt::format("unsafe path {}", quote(path)));
            if (!m.files.empty() && !(std::string_view(m.files.back().path) < path)) {
                return err(fmt::format("{} is out of order or repeated", quote(path)));
            }
            m.files.push_back(FileEntry{std::string(path), std::move(parts->digest.sha256), parts->digest.size});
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

const FileEntry* Manifest::file(const Manifest& m, std::string_view path) {
    auto it = std::lower_bound(m.files.begin(), m.files.end(), path,
                               [](const FileEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
    if (it == m.files.end() || it->path != path) return nullptr;
    return &*it;
}

}  // namespace release_manifest
