#pragma once

// How this process was started: what a second copy hands to the first.
// One implementation per OS (linux/launch.cpp, windows/launch.cpp).

#include <string>
#include <vector>

namespace tarnwick::platform {

struct Launch {
    std::string cwd;                // the working folder, UTF-8 (Linux: its bytes as they are)
    std::vector<std::string> args;  // the command line, the program as it was started first
    bool operator==(const Launch&) const = default;
};

// This process's launch. Linux: /proc/self/cmdline and the working folder.
// Windows: the command line split by the system's own rules
// (CommandLineToArgvW) and GetCurrentDirectoryW. Thread-safe.
[[nodiscard]] Launch current_launch();

}  // namespace tarnwick::platform
