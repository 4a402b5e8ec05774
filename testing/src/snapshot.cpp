/*
 * Turns a folder tree into a map from relative path, with forward slashes, to file content or a
 * marker, so that two states can be compared.
 */
#include "vorlix_testing/snapshot.hpp"

#include "vorlix_testing/temp_dir.hpp"

namespace vorlix_testing {

std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        auto rel = fs::relative(it->path(), folder).generic_string();
        // Asked before `is_directory`, which follows links and would take a link to a folder for a
        // folder.
        if (it->is_symlink()) {
            out[rel] = "<link:" + fs::read_symlink(it->path()).string() + ">";
        } else if (it->is_directory()) {
            out[rel] = "<folder>";
        } else {
            out[rel] = read_file(it->path());
        }
    }
    return out;
}

}  // namespace vorlix_testing
