#pragma once

// The log file: every record the filter lets through also goes to a file in
// the user's per-user log folder, so that a program started without a
// terminal (from the desktop's menu, at login) keeps what it logged and the
// user has something to attach to a bug report.
//
// The file rotates: at `file_limit` bytes it becomes <name>.1 (and .1 becomes
// .2, and so on), and at most `kept` old files stay beside the current one.
// On Linux the folder is created 0700 and each file 0600 (the log holds
// addresses and page event names, nobody else's business); on Windows the
// folder lives in the user's own profile. One implementation per OS
// (linux/log_file.cpp, windows/log_file.cpp).

#include "core/error.hpp"

#include <spdlog/sinks/sink.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace tarnwick::log {

struct LogFile {
    static constexpr std::size_t default_file_limit = 1 << 20;
    static constexpr std::size_t default_kept = 4;  // with the current file, five

    std::filesystem::path folder;
    std::string name = "tarnwick.log";
    std::size_t file_limit = default_file_limit;
    std::size_t kept = default_kept;

    [[nodiscard]] std::filesystem::path path() const { return folder / name; }
};

// The rotating file sink of spdlog over the file, the folder created as
// above; an error when the folder or the file cannot be made or opened.
// The sink writes on its caller's thread: the facade wraps it in a
// BackgroundSink.
[[nodiscard]] Result<std::shared_ptr<spdlog::sinks::sink>> make_log_file_sink(const LogFile& file);

}  // namespace tarnwick::log
