#include "platform/process.hpp"
#include "platform/windows/process.hpp"

#include "platform/executable_dir.hpp"
#include "platform/windows/system_message.hpp"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

namespace tarnwick::platform {

std::expected<ProgramInvocation, RelaunchError> current_invocation() {
    auto program = executable_path();
    if (!program) return std::unexpected(RelaunchError{RelaunchError::Step::find_program, program.error()});
    ProgramInvocation invocation{std::move(*program), {}};
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> argv(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                               &::LocalFree);
    if (!argv)
        return std::unexpected(
            RelaunchError{RelaunchError::Step::read_arguments,
                          std::error_code(static_cast<int>(::GetLastError()), std::system_category())});
    for (int i = 1; i < count; ++i) invocation.args.push_back(windows::to_utf8(argv.get()[i]));
    return invocation;
}

std::expected<void, RelaunchError> relaunch() {
    auto program = executable_path();
    if (!program) return std::unexpected(RelaunchError{RelaunchError::Step::find_program, program.error()});
    // The command line as this process got it, quoting included: the new
    // process parses it as this one did. CreateProcessW may write into the
    // text it is given, so it gets a copy.
    std::wstring command_line = ::GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Naming the program explicitly avoids a search based on the first word of the command line.
    // The child inherits no handles but takes over the environment and current folder. Closing its
    // two handles afterwards does not end it, and nothing here waits for it.
    if (!::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return std::unexpected(RelaunchError{
            RelaunchError::Step::start, std::error_code(static_cast<int>(::GetLastError()), std::system_category())});
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

std::expected<UniqueHandle, std::error_code> start_process(std::wstring command_line, bool hidden) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line; it is our own copy.
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, hidden ? CREATE_NO_WINDOW : 0, nullptr,
                          nullptr, &startup, &info))
        return fail_last();
    ::CloseHandle(info.hThread);
    return UniqueHandle(info.hProcess);
}

std::expected<unsigned long, std::error_code> wait_for_exit(HANDLE process) {
    if (::WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return fail_last();
    DWORD code = 1;
    if (!::GetExitCodeProcess(process, &code)) return fail_last();
    return code;
}

}  // namespace tarnwick::platform
