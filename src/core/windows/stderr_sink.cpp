#include "core/stderr_sink.hpp"

#include <spdlog/sinks/wincolor_sink.h>

namespace tarnwick::log {

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(spdlog::color_mode mode) {
    // The sink takes the standard error handle now: a program that attaches
    // to its parent's console does so before logging starts.
    return std::make_shared<spdlog::sinks::wincolor_stderr_sink_mt>(mode);
}

}  // namespace tarnwick::log
