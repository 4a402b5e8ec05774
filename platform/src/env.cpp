/*
 * Reads and changes environment variables, with one implementation for Windows and one for POSIX
 * systems. The Windows half converts names and values between the program's strings and wide
 * characters. env_set builds on env_var and treats an empty value as unset.
 */
#include "vlk_platform/env.hpp"

#include <cstdlib>

#ifdef _WIN32
#include "win32.hpp"
#else
#include <cerrno>
#include <system_error>
#endif

namespace vlk_platform {

#ifdef _WIN32

std::optional<std::string> env_var(std::string_view name) {
    const std::wstring key = win32::wide(name);
    std::wstring value(128, L'\0');
    for (;;) {
        // Cleared first because a successful read of an empty variable need not reset an older
        // error.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // 0 is both "not there" and "empty": only the error tells them apart.
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // A smaller n is the value's length; otherwise it is the size needed with the terminator.
        // A 200-character value returns 201, the buffer grows to 201, and the next call returns
        // 200. Looping also covers a value that grows between calls.
        if (n < value.size()) {
            value.resize(n);
            return win32::narrow(value);
        }
        value.resize(n);
    }
}

Result<void> put_env(std::string_view name, const std::optional<std::string>& value) {
    const std::wstring key = win32::wide(name);
    const std::wstring text = value ? win32::wide(*value) : std::wstring();
    // A null value removes the variable, while an empty string would set it empty.
    if (!SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr)) return win32::last_error();
    (void)_wputenv_s(key.c_str(), text.c_str());
    return {};
}

#else

std::optional<std::string> env_var(std::string_view name) {
    // A string_view need not end in a null, which getenv requires.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Result<void> put_env(std::string_view name, const std::optional<std::string>& value) {
    const std::string key(name);
    const int rc = value ? ::setenv(key.c_str(), value->c_str(), 1) : ::unsetenv(key.c_str());
    if (rc != 0) return err(std::generic_category().message(errno));
    return {};
}

#endif

std::optional<std::string> env_set(std::string_view name) {
    auto value = env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace vlk_platform
