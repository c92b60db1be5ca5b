#pragma once

// How this program was started, and starting it again; one implementation
// per OS (linux/process.cpp, windows/process.cpp). Thread-safe.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// The program file and the arguments this process was started with.
struct ProgramInvocation {
    std::filesystem::path program;
    std::vector<std::string> args;  // without the program itself
};

// Linux: the program file is /proc/self/exe's target, the arguments those
// of /proc/self/cmdline. A program file replaced since the start (by an
// update) reads as the new file, so a caller that needs the file it was
// started from captures the invocation at start-up.
// Windows: the module file, and the command line as CommandLineToArgvW
// splits it.
[[nodiscard]] std::expected<ProgramInvocation, RelaunchError> current_invocation();

// Starts the program file again with the arguments this process was
// started with, in the same working directory and environment; the caller
// ends this process straight after. The new process keeps none of this
// one's descriptors or handles beyond the standard streams.
//
// Linux: start_after_exit(current_invocation()) (linux/process.hpp): the
// new process waits until this one has ended, so that it does not find this
// copy still running and hand over to it.
// Windows: the module file and the process's command line as it was given
// (its quoting included), started at once with CreateProcessW.
[[nodiscard]] std::expected<void, RelaunchError> relaunch();

}  // namespace tarnwick::platform
