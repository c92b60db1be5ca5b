#pragma once

// The log throttles that every worker of one server shares: a flood of
// requests that each end the same way writes one line a second, with the
// count of lines held back, instead of one line per request.

#include "core/log_throttle.hpp"
#include "server/app_data.hpp"

#include <memory>

namespace tarnwick::server {

struct LogLimits {
    log::Throttle cross_site;      // POSTs refused as coming from a web page
    log::Throttle login_refusals;  // sign-ins that were not a top-level navigation
    log::Throttle relay_failures;  // key actions the window did not take
};

// The limits registered in the data; a set of their own when there are none
// (the lines of that call are then not limited).
[[nodiscard]] inline std::shared_ptr<LogLimits> log_limits(const AppData& data) {
    if (const auto* found = data.get<std::shared_ptr<LogLimits>>(); found != nullptr && *found) return *found;
    return std::make_shared<LogLimits>();
}

}  // namespace tarnwick::server
