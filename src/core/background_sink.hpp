#pragma once

// A sink that hands its records to a thread of its own, which writes them to
// the sink it wraps (the log file). A caller copies its record into a queue
// and returns: a slow disk, a full one or a file system that hangs never
// holds up the UI thread or the server's workers.
//
// Records keep their order. At most `queue_limit` wait; records past that are
// dropped, and the next write says how many (one warn record of target
// "tarnwick::log"). After each batch the wrapped sink is flushed, so the
// file holds what was logged within moments of a crash. flush() returns once
// everything logged before it is written, at most after a few seconds.
//
// Thread-safe. The wrapped sink is used by the writer thread alone once the
// BackgroundSink is made; set_pattern and set_formatter forward to it and
// must not be called while records are logged (the facade sets the
// formatter before it installs the sink). The destructor writes what waits
// and joins the writer.

#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace spdlog::details {
class log_msg_buffer;
}

namespace tarnwick::log {

class BackgroundSink final : public spdlog::sinks::sink {
public:
    static constexpr std::size_t queue_limit = 16'384;

    explicit BackgroundSink(std::shared_ptr<spdlog::sinks::sink> inner);
    ~BackgroundSink() override;
    BackgroundSink(const BackgroundSink&) = delete;
    BackgroundSink& operator=(const BackgroundSink&) = delete;

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    void write_all();

    std::shared_ptr<spdlog::sinks::sink> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_wake;     // the writer: records, or the end
    std::condition_variable m_written;  // flush(): the writer caught up
    std::vector<spdlog::details::log_msg_buffer> m_queue;
    std::uint64_t m_appended = 0;  // records taken, and written (or dropped): flush() compares
    std::uint64_t m_written_count = 0;
    std::uint64_t m_dropped = 0;  // dropped since the last write
    bool m_closing = false;
    std::thread m_writer;
};

}  // namespace tarnwick::log
