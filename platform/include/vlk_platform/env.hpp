#pragma once
// Environment variables of the running process.

#include <optional>
#include <string>
#include <string_view>

#include "vlk_platform/result.hpp"

namespace vlk_platform {

// The variable's value when it exists, also when it is empty.
std::optional<std::string> env_var(std::string_view name);

// The variable's value when it exists and is not empty: the sense in which a
// switch or a folder variable counts as set.
std::optional<std::string> env_set(std::string_view name);

// Sets the variable for this process and the programs it starts, or removes it
// when the value is absent. On Windows the C runtime's own copy, which getenv
// reads, is changed too (where it cannot hold an empty value, it holds none).
Result<void> put_env(std::string_view name, const std::optional<std::string>& value);

}  // namespace vlk_platform
