#pragma once

// Starting programs on Windows for the updater: argument vectors in, one
// properly quoted command line out (windows_plan.hpp).

#include "core/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarnwick::desktop::updater {

[[nodiscard]] std::error_code last_os_error();
[[nodiscard]] std::optional<std::string> environment(const char* name);

// Starts program (searched on PATH when it has no folder) with args, without
// waiting. hidden: no console window.
[[nodiscard]] Status start_process(const std::string& program, const std::vector<std::string>& args, bool hidden);
// Runs program with args to its end and returns its exit code.
[[nodiscard]] Result<unsigned long> run_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace tarnwick::desktop::updater
