#pragma once

// The "autostart" facility: the page switches the program's start at login
// on and off, and asks whether it is on.
//
//   autostart/enable      writes the entry
//   autostart/disable     removes it
//   autostart/is_enabled  true or false
//
// Failures reach the page as the system's message text. The program never
// switches the entry on by itself. Runs on the UI thread.

#include "host/facility.hpp"
#include "platform/autostart.hpp"

#include <memory>

namespace tarnwick::desktop::autostart {

[[nodiscard]] std::unique_ptr<host::Facility> autostart_facility(std::unique_ptr<platform::Autostart> entry);

}  // namespace tarnwick::desktop::autostart
