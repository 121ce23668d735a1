/*
 * Carries either a value or an Error in one object. Result<T> holds a variant with the value at
 * index 0 and the error at index 1, while Result<void> holds only an optional Error and is a
 * success when default-built. fail builds the Error that converts into either form, and TRY
 * unwraps a Result inside a function whose own return type accepts an Error.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestrun {

// A failure as the user sees it: one plain message, shown unchanged by the page.
struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// Being nodiscard, a returned Result that is ignored draws a compiler warning.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Every value accessor expects ok(); on an error, std::get throws std::bad_variant_access.
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(m_data).message; }
    // Moves the error out so that TRY can return it; it is valid only on a failed result.
    Error take_error() && { return std::get<1>(std::move(m_data)); }

private:
    std::variant<T, Error> m_data;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    void value() const {}

    // Valid only on failure: on success the optional is empty.
    const std::string& error() const { return m_error->message; }
    Error take_error() && { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

// Returns the error of a failed Result from the enclosing function, or yields its value.
#define TRY(expression)                                                                                                \
    ({                                                                                                                 \
        auto _try_result = (expression);                                                                               \
        if (!_try_result.ok())                                                                                         \
            return std::move(_try_result).take_error();                                                                \
        std::move(_try_result).value();                                                                                \
    })

} // namespace kestrun
