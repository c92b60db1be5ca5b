#pragma once

#include "host/config.hpp"

namespace tarnwick::config {

// The application configuration compiled into this program.
[[nodiscard]] const host::AppConfig& embedded_config();

}  // namespace tarnwick::config
