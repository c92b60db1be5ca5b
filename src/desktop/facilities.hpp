#pragma once

// The desktop facilities as the program registers them, on this OS's
// services: window state (all six aspects, every window), start at login
// (no launch arguments), single instance (with the shell's callback), in
// this order.

#include "desktop/single_instance/single_instance_facility.hpp"
#include "host/config.hpp"
#include "host/facility.hpp"

#include <memory>
#include <vector>

namespace tarnwick::desktop {

[[nodiscard]] std::vector<std::unique_ptr<host::Facility>> facilities(const host::AppConfig& config,
                                                                      single_instance::Callback on_second_instance);

}  // namespace tarnwick::desktop
