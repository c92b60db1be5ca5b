// Windows: starting programs, the program's own invocation, and the restart
// after an update.

#include "desktop/updater/windows/process.hpp"

#include "desktop/updater/installer.hpp"
#include "desktop/updater/settings.hpp"
#include "desktop/updater/windows_plan.hpp"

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
    std::vector<std::wstring> argv = {widen(program)};
    for (const auto& arg : args) argv.push_back(widen(arg));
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

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::error_code last_os_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

std::optional<std::string> environment(const char* name) {
    const std::wstring wide_name = widen(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(written);
    return narrow(value);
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

Result<ProgramInvocation> current_invocation() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return fail("cannot find the program file", last_os_error());
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    ProgramInvocation invocation{std::filesystem::path(path), {}};
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    if (!argv) return fail("cannot read the program's arguments", last_os_error());
    for (int i = 1; i < count; ++i) invocation.args.push_back(narrow(argv.get()[i]));
    return invocation;
}

Status restart_after_exit(const ProgramInvocation& invocation) {
    // A hidden PowerShell waits for this process to end, so the new copy
    // does not find it running and hand over to it, then starts the program.
    return start_process(powershell_path(environment("SYSTEMROOT")),
                         powershell_restart_args(GetCurrentProcessId(), invocation.program, invocation.args), true);
}

}  // namespace tarnwick::desktop::updater
