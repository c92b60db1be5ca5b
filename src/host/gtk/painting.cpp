#include "host/gtk/painting.hpp"

#include "platform/graphics_device.hpp"

#include <cstdlib>
#include <string_view>

namespace tarnwick::host::gtk {

void choose_painting() {
    // WebKit paints and composites with GL whenever it can make a context,
    // and a machine without a graphics device (a virtual machine, a remote
    // session, a container) still gets one, from Mesa's software renderer:
    // the processor does the work, by a longer way.
    //  - Painting through that emulated GPU, the web process's memory
    //    climbed under a flood of key presses with the demo page, in some
    //    runs by well over a hundred megabytes that it kept; WebKit's own
    //    painting on the processor kept it level in every run.
    //  - Compositing through it, each redraw of the demo page's list kept
    //    two renderer threads busy: under the flood the web process took
    //    about twice the processor time it takes drawing in one layer, and
    //    it starts about 55 MB larger.
    // A user who set any of the switches chose; the program then sets none.
    for (const char* variable : {cpu_painting_variable, no_compositing_variable, force_compositing_variable})
        if (std::getenv(variable) != nullptr) return;
    if (platform::has_graphics_device()) return;
    // main calls this before any thread starts (see the declaration).
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::setenv(cpu_painting_variable, "1", 0);
    ::setenv(no_compositing_variable, "1", 0);
    // NOLINTEND(concurrency-mt-unsafe)
}

std::string_view painting_target() {
    const char* value = std::getenv(cpu_painting_variable);
    return value != nullptr && std::string_view(value) == "1" ? "processor" : "graphics device";
}

std::string_view compositing_mode() {
    const char* value = std::getenv(no_compositing_variable);
    return value != nullptr && std::string_view(value) != "0" ? "in one layer" : "composited with GL";
}

}  // namespace tarnwick::host::gtk
