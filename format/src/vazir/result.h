// The one value-or-failure type of the project. Each module names its own
// failure type once (`qr::read::Result<T>` carries a FormatError, `dom::Result`
// an HtmlError, `store::Result` a WriterError); the shape is the same everywhere.
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace vazir {

// A value or the failure E that prevented it. true exactly on success.
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only when !ok().
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// Success, or the failure E of an operation without a value. true exactly on success.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when !ok().
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

}  // namespace vazir
