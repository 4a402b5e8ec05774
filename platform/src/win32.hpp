#pragma once
// What the Windows half of the platform layer shares: wide text at the API and
// the system's error texts.

#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "vlk_platform/files.hpp"
#include "vlk_platform/result.hpp"

namespace vlk_platform::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's text for an error code, without its line break.
std::string error_text(DWORD code);
inline Error last_error() { return err(error_text(GetLastError())); }

// A handle that closes when it goes out of scope: the owner File and FolderLock
// hold, seen as a HANDLE.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : owned_(h == nullptr ? -1 : reinterpret_cast<std::intptr_t>(h)) {}

    bool valid() const { return owned_.valid(); }
    HANDLE get() const { return reinterpret_cast<HANDLE>(owned_.get()); }
    HANDLE release() { return reinterpret_cast<HANDLE>(owned_.release()); }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) { owned_.reset(reinterpret_cast<std::intptr_t>(h)); }
    // Hands the handle over to the owner File and FolderLock hold.
    OwnedHandle take() { return std::move(owned_); }

private:
    OwnedHandle owned_;  // INVALID_HANDLE_VALUE is -1
};

}  // namespace vlk_platform::win32

#endif
