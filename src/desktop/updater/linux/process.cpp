// Linux: the program's own invocation, and the restart after an update.

#include "desktop/updater/installer.hpp"
#include "desktop/updater/settings.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>

namespace tarnwick::desktop::updater {

PlatformIdentity this_platform() { return {"linux", "x86_64"}; }

Result<ProgramInvocation> current_invocation() {
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find the program file", ec);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProgramInvocation invocation{std::move(program), {}};
    bool first = true;
    for (std::size_t start = 0; start < raw.size();) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        if (!first) invocation.args.emplace_back(raw, start, end - start);
        first = false;
        start = end + 1;
    }
    return invocation;
}

Status restart_after_exit(const ProgramInvocation& invocation) {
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
    if (child < 0) return fail("Failed to start the program again", std::error_code(errno, std::generic_category()));
    if (child == 0) {
        // The new copy starts once this process has ended, so it does not
        // hand over to this one; it keeps no descriptor beyond the standard
        // three. After ten seconds it starts anyway.
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const timespec pause{0, 50'000'000};
        for (int waited = 0; getppid() == parent && waited < 200; ++waited) nanosleep(&pause, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return {};
}

}  // namespace tarnwick::desktop::updater
