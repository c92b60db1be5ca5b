#include "platform/linux/process.hpp"

#include "platform/executable_dir.hpp"

#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnwick::platform {
namespace {

std::unexpected<RelaunchError> failed(RelaunchError::Step step, std::error_code code = {}) {
    return std::unexpected(RelaunchError{step, code});
}

}  // namespace

std::expected<ProgramInvocation, RelaunchError> current_invocation() {
    auto program_file = executable_path();
    if (!program_file) return failed(RelaunchError::Step::find_program, program_file.error());
    std::string program = program_file->string();
    // A program file replaced since the start (by an update) is shown with
    // this suffix; the new file is the one to start.
    constexpr std::string_view deleted = " (deleted)";
    if (program.ends_with(deleted)) program.resize(program.size() - deleted.size());

    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return failed(RelaunchError::Step::read_arguments);
    ProgramInvocation invocation{std::move(program), {}};
    bool first = true;  // the program as it was named, not one of the arguments
    for (std::size_t start = 0; start < raw.size();) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        if (!first) invocation.args.emplace_back(raw, start, end - start);
        first = false;
        start = end + 1;
    }
    return invocation;
}

std::expected<void, RelaunchError> start_after_exit(const ProgramInvocation& invocation) {
    // Everything the child needs is made before the fork: after it, in a
    // process with other threads, only async-signal-safe calls are made.
    std::string program = invocation.program.string();
    std::vector<std::string> args = invocation.args;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t child = fork();
    if (child < 0) return failed(RelaunchError::Step::start, std::error_code(errno, std::generic_category()));
    if (child == 0) {
        // The copy starts only once this process has ended, so that it
        // does not find this one still running and hand over to it. It
        // keeps none of this process's descriptors (the display
        // connection, the local endpoint's socket) beyond the standard
        // three. After ten seconds it starts anyway.
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): the child has one thread
        const timespec pause{0, 50'000'000};
        for (int waited = 0; getppid() == parent && waited < 200; ++waited) nanosleep(&pause, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return {};
}

std::expected<void, RelaunchError> relaunch() {
    auto invocation = current_invocation();
    if (!invocation) return std::unexpected(invocation.error());
    return start_after_exit(*invocation);
}

}  // namespace tarnwick::platform
