#pragma once

// The number of files and sockets this process may hold open, one
// implementation per OS (linux/open_file_limit.cpp,
// windows/open_file_limit.cpp).

#include <cstdint>
#include <expected>
#include <system_error>

namespace tarnwick::platform {

struct OpenFileLimit {
    std::uint64_t before = 0;  // the limit the process was started with
    std::uint64_t after = 0;   // the limit now
};

// Raises the limit as far as the process may without privileges, once at
// start: the local endpoint holds a descriptor per connection, and desktops
// often start programs with a soft limit of 1,024, well below what a burst
// of connections needs.
// Linux: the soft RLIMIT_NOFILE up to the hard one (up to fs.nr_open when
// the hard limit is unlimited). Windows: sockets are not counted against any
// per-process limit there, so nothing changes (before == after == 0).
[[nodiscard]] std::expected<OpenFileLimit, std::error_code> raise_open_file_limit();

}  // namespace tarnwick::platform
