#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorlix_testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the value goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes the bytes, creating missing parent folders; fails the test on error.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file; fails the test on error.
std::string read_file(const std::filesystem::path& path);

}  // namespace vorlix_testing
