#pragma once
// What the POSIX half of the platform layer shares: the system's error texts and
// descriptors owned by a value. win32.hpp is the Windows counterpart.

#include <cerrno>
#include <system_error>

#include "vlk_platform/files.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_platform::posix {

// The system's text for an errno value, or for what the standard library reports.
inline Error sys_error(int code) { return err(std::generic_category().message(code)); }
inline Error sys_error(const std::error_code& ec) { return err(ec.message()); }

// A descriptor that closes when it goes out of scope: the owner File and
// FolderLock hold too.
using Fd = OwnedHandle;
inline int fd(const Fd& f) { return static_cast<int>(f.get()); }

}  // namespace vlk_platform::posix
