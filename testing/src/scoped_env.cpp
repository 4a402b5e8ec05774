/*
 * Changes environment variables for the life of an object: a change first records the old value in
 * `saved_`, and the destructor writes the old values back. The environment belongs to the whole
 * process, so objects that touch the same variable must end in the reverse order of their making.
 */
#include "vorlix_testing/scoped_env.hpp"

#include <gtest/gtest.h>

#include "vlk_platform/env.hpp"
#include "vlk_platform/path_text.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace vorlix_testing {

#ifdef _WIN32
constexpr char path_separator = ';';
#else
constexpr char path_separator = ':';
#endif

ScopedEnv::~ScopedEnv() {
    // Newest first, so that a variable changed twice gets its earliest value back: 1 set to 2 and
    // then to 3 saves 1 and 2, and restores 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) (void)vlk_platform::put_env(it->first, it->second);
}

void ScopedEnv::save(const std::string& name) { saved_.emplace_back(name, vlk_platform::env_var(name)); }

void ScopedEnv::set(const std::string& name, const std::string& value) {
    save(name);
    const auto done = vlk_platform::put_env(name, value);
    ASSERT_TRUE(done) << name << ": " << done.error();
}

void ScopedEnv::unset(const std::string& name) {
    save(name);
    const auto done = vlk_platform::put_env(name, std::nullopt);
    ASSERT_TRUE(done) << name << ": " << done.error();
}

void ScopedEnv::prepend_path(const std::filesystem::path& folder) {
    const auto old = vlk_platform::env_var("PATH");
    set("PATH", vlk_platform::utf8_of(folder) + (old && !old->empty() ? path_separator + *old : std::string()));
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
