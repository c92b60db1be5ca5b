#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace tarnwick {

// An error value: a message for display and, where there is one, the cause
// underneath it (an OS error code and/or a lower-level text). Operations
// return these; only the shell turns one into a stop of the program.
struct Error {
    std::string message;
    std::string cause;     // lower-level text, empty when there is none
    std::error_code code;  // OS error, when the failure came from the OS

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, std::string cause_text) : message(std::move(msg)), cause(std::move(cause_text)) {}
    Error(std::string msg, std::error_code ec) : message(std::move(msg)), cause(ec.message()), code(ec) {}

    // The display text is the message alone.
    [[nodiscard]] const std::string& display() const { return message; }
    // Message and cause, for diagnostics: "message: cause".
    [[nodiscard]] std::string chain() const { return cause.empty() ? message : message + ": " + cause; }
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, std::error_code ec) {
    return std::unexpected(Error(std::move(message), ec));
}
inline std::unexpected<Error> fail(std::string message, std::string cause) {
    return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace tarnwick
