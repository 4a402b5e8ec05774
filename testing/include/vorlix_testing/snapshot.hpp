#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vorlix_testing {

// Everything under a folder, by "/"-joined relative path: a file's bytes, "<folder>"
// for a folder, "<link:target>" for a symbolic link. Two equal snapshots mean the
// trees are the same byte for byte.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

}  // namespace vorlix_testing
