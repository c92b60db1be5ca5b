/*
 * Builds the sink for standard error and settles, once at creation, whether it colours its output.
 */
#include "core/stderr_sink.hpp"

#include "core/linux/written_sink.hpp"

#include <spdlog/details/os.h>

#include <cstdio>

#include <unistd.h>

namespace tarnwick::log {

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(spdlog::color_mode mode) {
    bool colours = false;
    switch (mode) {
        case spdlog::color_mode::always: colours = true; break;
        case spdlog::color_mode::automatic:
            // Both must hold: stderr is a terminal, and the environment describes one that shows
            // colours.
            colours = spdlog::details::os::in_terminal(stderr) && spdlog::details::os::is_color_terminal();
            break;
        case spdlog::color_mode::never: break;
    }
    return std::make_shared<WrittenSink>(STDERR_FILENO, colours);
}

}  // namespace tarnwick::log
