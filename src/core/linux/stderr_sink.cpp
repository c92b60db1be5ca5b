#include "core/stderr_sink.hpp"

#include <spdlog/sinks/ansicolor_sink.h>

namespace tarnwick::log {

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(spdlog::color_mode mode) {
    return std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(mode);
}

}  // namespace tarnwick::log
