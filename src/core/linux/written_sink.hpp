#pragma once

// The log's sink on a descriptor (the standard error stream), written by a
// thread of its own. The caller formats its record and appends it to a
// buffer; the writer thread writes whatever has gathered in one write().
//
// Why: a record written by its caller cost a write() per record under the
// sink's lock, and at a key press logged per request the server's workers
// spent about a quarter of their time on the log line (8-12 of 35-45 us per
// request, against the same server logging at warn).
//
// Records keep their order and reach the descriptor within moments; flush()
// waits for them (the exit path calls it). If the descriptor blocks (a pipe
// nobody reads), callers wait once `pending_limit` bytes are waiting, as
// they waited for write() before. The writer thread is never joined: the
// program's sink lives as long as the process (the log facade is never
// destroyed); a sink that is destroyed flushes, and its writer then ends.

#include <spdlog/common.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick::log {

class WrittenSink final : public spdlog::sinks::sink {
public:
    static constexpr std::size_t pending_limit = 1 << 20;

    // colours: ANSI colour sequences around the level (%^ ... %$).
    WrittenSink(int fd, bool colours);
    ~WrittenSink() override;

    void log(const spdlog::details::log_msg& msg) override;
    // Returns once everything logged before it has been written (or the
    // descriptor failed), at most after a few seconds.
    void flush() override;
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    struct Shared;
    static void write_all(const std::shared_ptr<Shared>& shared);

    std::mutex m_format_mutex;  // the formatter is not thread-safe: each thread formats with its copy
    std::unique_ptr<spdlog::formatter> m_formatter;
    const bool m_colours;
    std::atomic<std::uint64_t> m_formatter_number;  // changes with the formatter
    std::shared_ptr<Shared> m_shared;               // with the writer thread
};

}  // namespace tarnwick::log
