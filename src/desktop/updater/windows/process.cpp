// Windows: starting programs for the updater, and the restart after an
// update. The process start, the environment and the handles are
// platform/'s; this file turns argument vectors into command lines.

#include "desktop/updater/windows/process.hpp"

#include "desktop/updater/installer.hpp"
#include "desktop/updater/settings.hpp"
#include "desktop/updater/windows_plan.hpp"
#include "platform/environment.hpp"
#include "platform/windows/process.hpp"
#include "platform/windows/system_message.hpp"

namespace tarnwick::desktop::updater {
namespace {

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::wstring> argv = {platform::windows::to_wide(program)};
    for (const auto& arg : args) argv.push_back(platform::windows::to_wide(arg));
    return windows_command_line(argv);
}

}  // namespace

std::string powershell_program() { return powershell_path(platform::environment_variable("SYSTEMROOT")); }

Status start_process(const std::string& program, const std::vector<std::string>& args, bool hidden) {
    auto process = platform::start_process(command_line(program, args), hidden);
    if (!process) return fail("cannot start " + program, process.error());
    return {};
}

Result<unsigned long> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    auto process = platform::start_process(command_line(program, args), true);
    if (!process) return fail("cannot start " + program, process.error());
    auto code = platform::wait_for_exit(process->get());
    if (!code) return fail("cannot read the exit code of " + program, code.error());
    return *code;
}

PlatformIdentity this_platform() { return {"windows", "x86_64"}; }

Status restart_after_exit(const ProgramInvocation& invocation) {
    // A hidden PowerShell waits for this process to end, so the new copy
    // does not find it running and hand over to it, then starts the program.
    return start_process(powershell_program(),
                         powershell_restart_args(::GetCurrentProcessId(), invocation.program, invocation.args), true);
}

}  // namespace tarnwick::desktop::updater
