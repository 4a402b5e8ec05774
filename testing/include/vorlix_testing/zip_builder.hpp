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
};

class ZipBuilder {
public:
    ZipBuilder& add(std::string name, std::string data, ZipMethod method = ZipMethod::Deflate);
    ZipBuilder& add_folder(std::string name);  // name should end with "/"
    ZipBuilder& add_symlink(std::string name, std::string target);
    ZipBuilder& add(ZipItem item);

    std::string bytes() const;
    void write(const std::filesystem::path& path) const;

private:
    std::vector<ZipItem> items_;
};

// Compresses with the method's own library, as a zip entry stores it.
std::string zip_compress(ZipMethod method, const std::string& data);
// The data in gzip's format, as a web server compresses a response.
std::string gzip(std::string_view data);

}  // namespace vorlix_testing
