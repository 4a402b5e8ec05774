#include "vorlix_testing/os_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <system_error>
#endif

#ifdef _WIN32
// The platform layer's own rendering of a Windows error code, so that a test
// expects the very text the system gives there (Wine's differ from Windows').
namespace vlk_platform::win32 {
std::string error_text(DWORD code);
}
#endif

namespace vorlix_testing {

std::string os_text(OsError what) {
#ifdef _WIN32
    switch (what) {
        case OsError::missing: return vlk_platform::win32::error_text(ERROR_FILE_NOT_FOUND);
        case OsError::denied: return vlk_platform::win32::error_text(ERROR_ACCESS_DENIED);
        case OsError::file_in_the_way: return vlk_platform::win32::error_text(ERROR_ALREADY_EXISTS);
        case OsError::through_a_file: return vlk_platform::win32::error_text(ERROR_PATH_NOT_FOUND);
        case OsError::folder_in_the_way: return vlk_platform::win32::error_text(ERROR_ACCESS_DENIED);
    }
#else
    switch (what) {
        case OsError::missing: return std::generic_category().message(ENOENT);
        case OsError::denied: return std::generic_category().message(EACCES);
        case OsError::file_in_the_way:
        case OsError::through_a_file: return std::generic_category().message(ENOTDIR);
        case OsError::folder_in_the_way: return std::generic_category().message(EISDIR);
    }
#endif
    return {};
}

}  // namespace vorlix_testing
