/*
 * Gives a test a folder of its own that goes with the object, and helpers that read and write
 * whole files and report failures to GoogleTest.
 */
#include "vorlix_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace vorlix_testing {

TempDir::TempDir() {
    // A random name, taken only when creating the folder succeeds: nobody else
    // can have made it first.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; !ec && attempt < 100; ++attempt) {
        std::string name = "vorlix-test-";
        for (int i = 0; i < 10; ++i) name += letters[random() % 36];
        // A name already taken gives false with no error, so the loop tries another; a real error
        // sets `ec` and ends it.
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a temporary folder" << (ec ? ": " + ec.message() : std::string());
    std::abort();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave folders without write permission and read-only files behind;
    // give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Setting permissions follows links, so a link here would change its target, which may lie
        // outside the folder.
        if (it->is_symlink(ec)) continue;
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    // The iterator does not visit the root itself, and removing its entries needs write permission
    // on it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails late still shows in the check below.
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Not an ASSERT, which needs a void function; after a failure the caller gets an empty string.
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vorlix_testing
