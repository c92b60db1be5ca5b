#include "host/gtk/painting.hpp"

#include "platform/graphics_device.hpp"

#include <cstdlib>
#include <string_view>

namespace tarnwick::host::gtk {

void choose_painting() {
    // WebKit paints with GL whenever it can make a context, and a machine
    // without a graphics device (a virtual machine, a remote session, a
    // container) still gets one, from Mesa's software renderer. Painting
    // through that emulated GPU, the web process's memory climbed under a
    // flood of key presses with the demo page, in some runs by well over a
    // hundred megabytes that it kept; WebKit's own painting on the
    // processor kept it level in every run.
    if (std::getenv(cpu_painting_variable) != nullptr) return;  // the user's choice stands
    if (platform::has_graphics_device()) return;
    ::setenv(cpu_painting_variable, "1", 0);
}

std::string_view painting_target() {
    const char* value = std::getenv(cpu_painting_variable);
    return value != nullptr && std::string_view(value) == "1" ? "processor" : "graphics device";
}

}  // namespace tarnwick::host::gtk
