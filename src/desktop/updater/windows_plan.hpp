#pragma once

// What the Windows install starts, as argument vectors: pure functions, so
// the exact vectors are tested on every platform. The Windows installer
// (windows/installer.cpp) carries them out.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::desktop::updater {

enum class InstallerKind { exe, msi };

// The kind of installer a file is, by its extension (any letter case).
[[nodiscard]] std::optional<InstallerKind> installer_kind(const std::filesystem::path& file);

// The install-mode arguments: exe passive "/P" "/R", quiet "/S" "/R", basic
// none; msi passive "/passive", quiet "/quiet", basic "/qb+". An unknown mode
// counts as passive.
[[nodiscard]] std::vector<std::string> install_mode_args(InstallerKind kind, std::string_view mode);

// The exe's parameters: mode arguments, then the extra ones, joined by
// single spaces ("/P /R").
[[nodiscard]] std::string exe_parameters(std::string_view mode, const std::vector<std::string>& extra);

// "Update <product> - Skip UAC", product being the executable's file name
// without ".exe".
[[nodiscard]] std::string elevated_task_name(const std::filesystem::path& executable);

// schtasks /QUERY /TN <task>, and /RUN.
[[nodiscard]] std::vector<std::string> schtasks_query_args(const std::string& task);
[[nodiscard]] std::vector<std::string> schtasks_run_args(const std::string& task);

// The PowerShell arguments that wait for msiexec and start the program
// again with its arguments.
[[nodiscard]] std::vector<std::string> powershell_msi_args(const std::filesystem::path& msi, std::string_view mode,
                                                           const std::vector<std::string>& extra,
                                                           const std::filesystem::path& executable,
                                                           const std::vector<std::string>& program_args);

// msiexec's own arguments, when PowerShell cannot start.
[[nodiscard]] std::vector<std::string> msiexec_args(const std::filesystem::path& msi, std::string_view mode,
                                                    const std::vector<std::string>& extra);

// PowerShell arguments that wait for the process `pid` to end, then start
// the program with its arguments (the restart after an update).
[[nodiscard]] std::vector<std::string> powershell_restart_args(unsigned long pid,
                                                               const std::filesystem::path& executable,
                                                               const std::vector<std::string>& program_args);

// PowerShell's path: %SYSTEMROOT%\System32\WindowsPowerShell\v1.0\powershell.exe,
// or "powershell.exe" without SYSTEMROOT (or with an empty one).
[[nodiscard]] std::string powershell_path(const std::optional<std::string>& system_root);

// One command line from an argument vector, quoted so that the C runtime
// (CommandLineToArgvW) splits it back into the same vector.
[[nodiscard]] std::wstring windows_command_line(const std::vector<std::wstring>& argv);

}  // namespace tarnwick::desktop::updater
