#pragma once
// Environment variables of the running process.

#include <optional>
#include <string>
#include <string_view>

namespace vlk_platform {

// The variable's value when it exists, also when it is empty.
std::optional<std::string> env_var(std::string_view name);

// The variable's value when it exists and is not empty: the sense in which a
// switch or a folder variable counts as set.
std::optional<std::string> env_set(std::string_view name);

}  // namespace vlk_platform
