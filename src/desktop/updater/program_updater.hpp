#pragma once

// The program's updater: the configuration's update settings (with the
// development overrides), the OS's HTTP client, installer and restart.

#include "desktop/updater/updater.hpp"
#include "host/config.hpp"

#include <memory>

namespace tarnwick::desktop::updater {

// Null when the configuration switches updates (or their built-in dialog)
// off. Errors: unusable development overrides, or no way to find the
// program file.
[[nodiscard]] Result<std::shared_ptr<Updater>> make_program_updater(const host::AppConfig& config);

}  // namespace tarnwick::desktop::updater
