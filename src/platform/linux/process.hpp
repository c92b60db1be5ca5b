#pragma once

// Linux only: starting a program once this process has ended. The Windows
// updater restarts through a waiting PowerShell instead
// (desktop/updater/windows/process.cpp).

#include "platform/process.hpp"

namespace tarnwick::platform {

// Starts invocation's program with its arguments once this process has
// ended (or after ten seconds, whichever comes first), so that the new copy
// does not find this one still running and hand over to it. The caller ends
// this process straight after. The new process keeps none of this one's
// descriptors beyond the standard three.
[[nodiscard]] std::expected<void, RelaunchError> start_after_exit(const ProgramInvocation& invocation);

}  // namespace tarnwick::platform
