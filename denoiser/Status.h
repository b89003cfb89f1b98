#pragma once

// What the engine's operations give back: a value or an error value, and the
// fatal conditions that the C-callable functions (Denoiser.h) turn into null,
// NaN or -1. Nothing here allocates on the hop's path: hop errors are static
// texts (HopError), construction errors carry a string.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace denoiser
{

/** A failed operation's message; a cause, when there is one, follows in brackets. */
struct Error
{
    std::string message;

    static Error because (const std::string& what, const Error& cause)
    {
        return { what + " (" + cause.message + ")" };
    }
};

/** A result or an error value. */
template <typename T>
class Expected
{
public:
    Expected (T v) : value_ (std::move (v)) {}
    Expected (Error e) : error_ (std::move (e)) {}

    bool ok() const noexcept                { return value_.has_value(); }
    T& value()                              { return *value_; }
    const T& value() const                  { return *value_; }
    const Error& error() const noexcept     { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

/** A violated precondition inside the engine (an assertion, a missing
    configuration section or key). Thrown, and caught by the C-callable functions. */
struct Fatal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail (const std::string& message)   { throw Fatal (message); }

} // namespace denoiser
