#pragma once
// What the Windows half of the platform layer shares: wide text at the API and
// the system's error texts.

#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "vlk_platform/result.hpp"

namespace vlk_platform::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's text for an error code, without its line break.
std::string error_text(DWORD code);
inline Error last_error() { return err(error_text(GetLastError())); }

// A handle that closes when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == nullptr ? INVALID_HANDLE_VALUE : h) {}
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace vlk_platform::win32

#endif
