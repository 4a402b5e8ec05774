#pragma once
// Writes real zip archives for tests, with every compression method the
// launcher reads. Entries can carry unsafe names, links and encryption flags so
// that tests can show such archives are refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix_testing {

enum class ZipMethod : std::uint16_t {
    Stored = 0,
    Deflate = 8,
    Bzip2 = 12,
    Lzma = 14,
    Zstd = 93,
    Xz = 95,
};

struct ZipItem {
    std::string name;
    std::string data;
    ZipMethod method = ZipMethod::Deflate;
    std::uint32_t unix_mode = 0100644;  // file type and permissions
    bool encrypted = false;             // only the flag: the data stays as given
    bool legacy_name = false;           // no UTF-8 flag, whatever the name's bytes
    // Written in place of `method`, with the data stored as given: a method the
    // launcher does not read.
    std::optional<std::uint16_t> declared_method = std::nullopt;
    // The sizes in a data descriptor after the data, the local header's 0 (flag 3).
    bool sizes_after_data = false;
    // A local header that differs from the central record, as a damaged or
    // crafted archive's does.
    std::optional<std::string> local_name = std::nullopt;
    std::optional<std::uint16_t> local_method = std::nullopt;
    std::optional<std::uint32_t> local_size = std::nullopt;  // unpacked
};

class ZipBuilder {
public:
    ZipBuilder& add(std::string name, std::string data, ZipMethod method = ZipMethod::Deflate);
    ZipBuilder& add_folder(std::string name);  // name should end with "/"
    ZipBuilder& add_symlink(std::string name, std::string target);
    ZipBuilder& add(ZipItem item);
    // A further central record, under another name, for the local header of the
    // entry added last.
    ZipBuilder& share_header(std::string name);

    std::string bytes() const;
    void write(const std::filesystem::path& path) const;

private:
    std::vector<ZipItem> items_;
    std::vector<std::pair<std::string, std::size_t>> shared_;  // name, item
};

// Compresses with the method's own library, as a zip entry stores it.
std::string zip_compress(ZipMethod method, const std::string& data);
// The data in gzip's format, as a web server compresses a response.
std::string gzip(std::string_view data);

}  // namespace vorlix_testing
