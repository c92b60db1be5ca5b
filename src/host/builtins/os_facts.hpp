#pragma once

// Facts about the operating system that the page may ask for (the "os"
// service group). Thread-safe; reads the kernel's identification, the
// environment and the temporary folder at each call.

#include <optional>
#include <string>

#include "core/error.hpp"

namespace tarnwick::host::builtins {

struct OsFacts {
    std::string platform;  // "linux", "darwin", "win32", ...
    std::string version;   // the kernel release
    std::string os_type;   // "Linux", "Darwin", "Windows_NT"
    std::string arch;      // "x86_64", "x86", "aarch64", "arm", ...
    std::string tempdir;
    std::optional<std::string> locale;  // BCP 47 ("en-US"); none for the C locale
};

[[nodiscard]] Result<OsFacts> current_os_facts();

// "de_DE.UTF-8" -> "de-DE"; "C" and "POSIX" -> none. Exposed for tests.
[[nodiscard]] std::optional<std::string> locale_from_posix(std::string_view value);

}  // namespace tarnwick::host::builtins
