#include "vorlix_testing/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vorlix_testing/temp_dir.hpp"

namespace vorlix_testing {

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    save(name);
    ASSERT_EQ(::setenv(name.c_str(), value.c_str(), 1), 0) << name;
}

void ScopedEnv::unset(const std::string& name) {
    save(name);
    ASSERT_EQ(::unsetenv(name.c_str()), 0) << name;
}

void ScopedEnv::prepend_path(const std::filesystem::path& folder) {
    const char* old = std::getenv("PATH");
    set("PATH", folder.string() + (old && *old ? std::string(":") + old : std::string()));
}

void write_script(const std::filesystem::path& path, std::string_view text) {
    write_file(path, text);
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec,
                                 ec);
    ASSERT_FALSE(ec) << "cannot make " << path << " executable: " << ec.message();
}

}  // namespace vorlix_testing
