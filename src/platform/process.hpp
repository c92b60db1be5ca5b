#pragma once

// Starting this program again, one implementation per OS
// (linux/process.cpp, windows/process.cpp). Thread-safe.

#include <expected>
#include <system_error>

namespace tarnwick::platform {

// Which step of a relaunch failed, with the OS's error where it gave one.
struct RelaunchError {
    enum class Step {
        find_program,    // the program file could not be found
        read_arguments,  // this process's arguments could not be read
        start,           // the new process could not be started
    };
    Step step = Step::start;
    std::error_code code;
};

// Starts the program file again with the arguments this process was
// started with, in the same working directory and environment; the caller
// ends this process straight after. The new process keeps none of this
// one's descriptors or handles beyond the standard streams.
//
// Linux: the program file is /proc/self/exe's target (the file an update
// put in place of a replaced one), the arguments /proc/self/cmdline. The
// new process waits until this one has ended (at most ten seconds), so that
// it does not find this copy still running and hand over to it.
// Windows: the module file and the process's command line, started at once
// with CreateProcessW.
[[nodiscard]] std::expected<void, RelaunchError> relaunch();

}  // namespace tarnwick::platform
