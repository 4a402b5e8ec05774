#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlix_testing {

// Sets and removes environment variables for the life of the value; the previous
// values come back, in reverse order, when it goes out of scope.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Puts the folder first on PATH, in front of the system's programs.
    void prepend_path(const std::filesystem::path& folder);

private:
    void save(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Writes an executable script (its first line names its interpreter), for stand-ins
// of the programs that the code under test starts. Windows runs no such script.
void write_script(const std::filesystem::path& path, std::string_view text);

}  // namespace vorlix_testing
