#pragma once

// The log's sink on the standard error stream, one implementation per OS
// (linux/stderr_sink.cpp, windows/stderr_sink.cpp): ANSI colour sequences
// on Linux; on Windows the console's own text attributes, which every
// console shows (ANSI sequences only show where virtual-terminal mode is
// on). Without a standard error stream (a GUI program started without a
// console) records go nowhere.

#include <spdlog/common.h>
#include <spdlog/sinks/sink.h>

#include <memory>

namespace tarnwick::log {

[[nodiscard]] std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(spdlog::color_mode mode);

}  // namespace tarnwick::log
