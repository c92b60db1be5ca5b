#include "core/background_sink.hpp"

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/fmt/fmt.h>

#include <chrono>
#include <string>
#include <utility>

namespace tarnwick::log {
namespace {

constexpr auto flush_wait = std::chrono::seconds(3);
constexpr std::string_view own_target = "tarnwick::log";

}  // namespace

BackgroundSink::BackgroundSink(std::shared_ptr<spdlog::sinks::sink> inner)
    : m_inner(std::move(inner)), m_writer([this] { write_all(); }) {}

BackgroundSink::~BackgroundSink() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void BackgroundSink::log(const spdlog::details::log_msg& msg) {
    std::unique_lock lock(m_mutex);
    ++m_appended;
    if (m_queue.size() >= queue_limit) {
        ++m_dropped;
        ++m_written_count;  // counted as done: flush() does not wait for it
        return;
    }
    const bool was_empty = m_queue.empty();
    m_queue.emplace_back(msg);
    lock.unlock();
    if (was_empty) m_wake.notify_one();
}

void BackgroundSink::flush() {
    std::unique_lock lock(m_mutex);
    const std::uint64_t target = m_appended;
    m_written.wait_for(lock, flush_wait, [&] { return m_written_count >= target; });
}

void BackgroundSink::set_pattern(const std::string& pattern) { m_inner->set_pattern(pattern); }

void BackgroundSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    m_inner->set_formatter(std::move(formatter));
}

void BackgroundSink::write_all() {
    std::vector<spdlog::details::log_msg_buffer> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return !m_queue.empty() || m_dropped > 0 || m_closing; });
        if (m_queue.empty() && m_dropped == 0) return;  // closing, and all is written
        batch.swap(m_queue);
        const std::uint64_t dropped = std::exchange(m_dropped, 0);
        lock.unlock();
        // A disk that is full or gone makes the wrapped sink throw: the
        // record is lost, as it would be on a closed standard error stream.
        try {
            for (const auto& record : batch) m_inner->log(record);
            if (dropped > 0) {
                const std::string text =
                    fmt::format("{} log records were dropped: they came faster than the log file took them", dropped);
                m_inner->log(spdlog::details::log_msg(spdlog::string_view_t(own_target.data(), own_target.size()),
                                                      spdlog::level::warn,
                                                      spdlog::string_view_t(text.data(), text.size())));
            }
            m_inner->flush();
        } catch (...) {  // NOLINT(bugprone-empty-catch): a file that fails is no reason to stop logging elsewhere
        }
        const auto count = batch.size();
        batch.clear();
        lock.lock();
        m_written_count += count;
        m_written.notify_all();
    }
}

}  // namespace tarnwick::log
