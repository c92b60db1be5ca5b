#pragma once

// Starting programs on Windows for the updater: argument vectors in, one
// properly quoted command line out (windows_plan.hpp), started through
// platform/windows/process.hpp.

#include "core/error.hpp"

#include <string>
#include <vector>

namespace tarnwick::desktop::updater {

// PowerShell's path from SYSTEMROOT (windows_plan.hpp, powershell_path).
[[nodiscard]] std::string powershell_program();

// Starts program (searched as CreateProcessW searches when it has no
// folder) with args, without waiting. hidden: no console window.
[[nodiscard]] Status start_process(const std::string& program, const std::vector<std::string>& args, bool hidden);
// Runs program with args to its end and returns its exit code.
[[nodiscard]] Result<unsigned long> run_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace tarnwick::desktop::updater
