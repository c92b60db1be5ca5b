// Windows: starting programs, and the restart after an update.

#include "desktop/updater/windows/process.hpp"

#include "desktop/updater/installer.hpp"
#include "desktop/updater/settings.hpp"
#include "desktop/updater/windows_plan.hpp"
#include "platform/windows/system_message.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

namespace tarnwick::desktop::updater {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle) CloseHandle(handle);
    }
};
using unique_handle = std::unique_ptr<void, HandleCloser>;

// The started process's handle, or the OS error.
Result<unique_handle> create_process(const std::string& program, const std::vector<std::string>& args, bool hidden) {
    std::vector<std::wstring> argv = {platform::windows::to_wide(program)};
    for (const auto& arg : args) argv.push_back(platform::windows::to_wide(arg));
    std::wstring command_line = windows_command_line(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No application name: the first argument is searched on PATH.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, hidden ? CREATE_NO_WINDOW : 0, nullptr,
                        nullptr, &startup, &info))
        return fail("cannot start " + program, last_os_error());
    CloseHandle(info.hThread);
    return unique_handle(info.hProcess);
}

}  // namespace

std::error_code last_os_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

std::optional<std::string> environment(const char* name) {
    const std::wstring wide_name = platform::windows::to_wide(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(written);
    return platform::windows::to_utf8(value);
}

Status start_process(const std::string& program, const std::vector<std::string>& args, bool hidden) {
    auto process = create_process(program, args, hidden);
    if (!process) return std::unexpected(process.error());
    return {};
}

Result<unsigned long> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    auto process = create_process(program, args, true);
    if (!process) return std::unexpected(process.error());
    WaitForSingleObject(process->get(), INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process->get(), &code))
        return fail("cannot read the exit code of " + program, last_os_error());
    return code;
}

PlatformIdentity this_platform() { return {"windows", "x86_64"}; }

Status restart_after_exit(const ProgramInvocation& invocation) {
    // A hidden PowerShell waits for this process to end, so the new copy
    // does not find it running and hand over to it, then starts the program.
    return start_process(powershell_path(environment("SYSTEMROOT")),
                         powershell_restart_args(GetCurrentProcessId(), invocation.program, invocation.args), true);
}

}  // namespace tarnwick::desktop::updater
