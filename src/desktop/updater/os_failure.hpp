#pragma once

// The updater's errors of the OS: the message ends with the system's text,
// since the page is shown the message alone and a user needs the cause
// ("No space left on device"), not only what failed.

#include "core/error.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace tarnwick::desktop::updater {

[[nodiscard]] inline std::unexpected<Error> os_failure(const std::string& what, std::error_code code) {
    return std::unexpected(Error(what + ": " + code.message(), code));
}
// With errno as the cause.
[[nodiscard]] inline std::unexpected<Error> errno_failure(const std::string& what) {
    return os_failure(what, std::error_code(errno, std::generic_category()));
}

// "512 MiB", rounded up.
[[nodiscard]] inline std::string mib(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace tarnwick::desktop::updater
