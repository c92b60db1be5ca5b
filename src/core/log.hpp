#pragma once

// The logging facade: levels, targets (module paths such as
// "tarnwick::stream_deck::streamdeck") and a directive filter. Records go to
// one spdlog sink, one line each: time stamp, level, target, message.
//
// The facade is process-wide, like the standard error stream it writes to:
// the shell installs it once at start-up (install_from_env); tests install a
// capturing sink. Every call is thread-safe, until the very end of the
// process: the facade is never destroyed. The level check runs before the
// message is formatted.

#include "core/log_file.hpp"

#include <spdlog/fmt/fmt.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace tarnwick::log {

enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

[[nodiscard]] std::optional<Level> parse_level(std::string_view text);
[[nodiscard]] std::string_view level_name(Level level);

// Filter directives: a comma-separated list of "level" and "target=level".
// For a record, the directive with the longest target that is a prefix of the
// record's target (on "::" boundaries) decides; a bare level is the default.
// Unreadable directives are skipped.
class Filter {
public:
    [[nodiscard]] static Filter parse(std::string_view directives);
    [[nodiscard]] bool enabled(Level level, std::string_view target) const;
    [[nodiscard]] Level max_level() const;

private:
    struct Directive {
        std::string target;  // empty: every target
        Level level;
    };
    std::vector<Directive> m_directives;  // sorted longest target first
};

enum class Style { automatic, always, never };
[[nodiscard]] Style parse_style(std::string_view text);

// Installs the facade: the filter and the sink records go to.
void install(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink);
// Installs from TARNWICK_LOG (default "info") and TARNWICK_LOG_STYLE, writing
// to the standard error stream and, when file is given, to that log file too
// (log_file.hpp), through the same filter and without holding up the
// caller. A log file that cannot be made or opened is one warn record on
// the standard error stream; logging goes on there. Returns the log file's
// path when it is written. Later calls do nothing but return the same:
// logging is initialised once per process.
std::optional<std::filesystem::path> install_from_env(const std::optional<LogFile>& file = std::nullopt);

[[nodiscard]] bool enabled(Level level, std::string_view target);
// The message reaches the sink with its control characters escaped
// (escape.hpp), so that a record is always one line.
void write(Level level, std::string_view target, std::string_view message);
// Returns once what was logged so far has reached the sink's stream (the
// standard error stream's records are written by a thread of the sink's
// own). The exit path calls it.
void flush();

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled(level, target)) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace tarnwick::log
