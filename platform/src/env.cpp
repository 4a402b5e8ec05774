#include "vlk_platform/env.hpp"

#include <cstdlib>

namespace vlk_platform {

std::optional<std::string> env_var(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> env_set(std::string_view name) {
    auto value = env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace vlk_platform
