/*
 * Routes log records into memory while a LogCapture lives: the constructor installs a filter and
 * sink, each record the sink receives becomes one string, and lines() copies out what has gathered
 * so far. The destructor installs "off" and a null sink rather than whatever was set before.
 */
#pragma once

// Captures log records as "level target message" lines for assertions.

#include "core/log.hpp"

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::testing {

class LogCapture {
public:
    explicit LogCapture(std::string_view directives = "trace") {
        m_sink = std::make_shared<Sink>();
        log::install(log::Filter::parse(directives), m_sink);
    }
    ~LogCapture() { log::install(log::Filter::parse("off"), nullptr); }

    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard lock(m_sink->lines_mutex);
        return m_sink->lines;
    }

private:
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        // Guards lines on its own, because the mutex that base_sink holds around sink_it_ is
        // protected and lines() cannot take it.
        std::mutex lines_mutex;
        std::vector<std::string> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::string level;
            switch (msg.level) {
                case spdlog::level::err: level = "error"; break;
                case spdlog::level::warn: level = "warn"; break;
                case spdlog::level::info: level = "info"; break;
                case spdlog::level::debug: level = "debug"; break;
                default: level = "trace"; break;
            }
            std::lock_guard lock(lines_mutex);
            // Name and payload are views without a sure terminating NUL, hence the explicit sizes;
            // a warning "slow" from logger "net" becomes "warn net slow".
            lines.push_back(level + " " + std::string(msg.logger_name.data(), msg.logger_name.size()) + " " +
                            std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> m_sink;
};

}  // namespace tarnwick::testing
