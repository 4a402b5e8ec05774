/*
 * Carries a success or an error through return values, without exceptions. A function returns
 * either a plain value or `err(...)`, and the implicit constructors wrap it. Callers must test
 * `ok()` first, because reaching for the side that is not held aborts the process.
 */
#pragma once
// Errors the system reports are values: a Result holds either the value or the
// finished English message that the user will see unchanged.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vlk_platform {

struct Error {
    std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // Alternatives are built by position, since `ok()` reads index 0 as success.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return checked(); }
    // The cast only shares the check in `checked()`; the caller still gets a const reference.
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    // The reference points into this Result, so move it into a variable before a temporary Result
    // ends.
    T&& value() && { return std::move(checked()); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const& {
        if (ok()) std::abort();
        return std::get<1>(v_).message;
    }
    // Hands the error on to a Result of another type.
    Error take_error() && {
        if (ok()) std::abort();
        return std::move(std::get<1>(v_));
    }

private:
    T& checked() {
        if (!ok()) std::abort();
        return std::get<0>(v_);
    }
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    // No error stored means success, so `return {};` reports it.
    Result() = default;
    Result(Error e) : e_(std::move(e)) {}

    bool ok() const noexcept { return !e_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    const std::string& error() const& {
        if (ok()) std::abort();
        return e_->message;
    }
    Error take_error() && {
        if (ok()) std::abort();
        // The optional stays engaged after the move, so `ok()` remains false.
        return std::move(*e_);
    }

private:
    std::optional<Error> e_;
};

}  // namespace vlk_platform
