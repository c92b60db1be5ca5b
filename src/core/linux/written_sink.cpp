#include "core/linux/written_sink.hpp"

#include <spdlog/pattern_formatter.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace tarnwick::log {
namespace {

constexpr auto flush_wait = std::chrono::seconds(3);
constexpr auto gather_time = std::chrono::microseconds(500);

// Sinks and formatters by number: a thread keeps its own copy of the
// formatter (which is not thread-safe) until the sink's formatter changes.
std::atomic<std::uint64_t> formatter_numbers{0};

struct ThreadFormatter {
    std::uint64_t number = 0;
    std::unique_ptr<spdlog::formatter> formatter;
};
thread_local ThreadFormatter thread_formatter;

std::string_view colour_of(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return "\033[37m";
        case spdlog::level::debug: return "\033[36m";
        case spdlog::level::info: return "\033[32m";
        case spdlog::level::warn: return "\033[33m\033[1m";
        case spdlog::level::err: return "\033[31m\033[1m";
        case spdlog::level::critical: return "\033[1m\033[41m";
        default: return "";
    }
}

constexpr std::string_view colour_reset = "\033[m";

}  // namespace

struct WrittenSink::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    const int fd;
    std::mutex mutex;
    std::condition_variable wake;     // the writer: something to write
    std::condition_variable drained;  // callers: pending shrank, or all written
    std::string pending;
    std::uint64_t appended = 0;  // records appended, and written: flush() compares
    std::uint64_t written = 0;
    bool writer_idle = false;
    bool failed = false;   // the descriptor is gone: records go nowhere
    bool closing = false;  // the sink is gone: the writer ends once idle
};

WrittenSink::WrittenSink(int fd, bool colours)
    : m_formatter(std::make_unique<spdlog::pattern_formatter>()),
      m_colours(colours),
      m_formatter_number(++formatter_numbers),
      m_shared(std::make_shared<Shared>(fd)) {
    std::thread([shared = m_shared] { write_all(shared); }).detach();
}

WrittenSink::~WrittenSink() {
    flush();
    std::lock_guard lock(m_shared->mutex);
    m_shared->closing = true;
    m_shared->wake.notify_one();
}

void WrittenSink::write_all(const std::shared_ptr<Shared>& shared) {
    std::string batch;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->writer_idle = shared->pending.empty();
        if (shared->writer_idle) {
            shared->drained.notify_all();
            shared->wake.wait(lock, [&] { return !shared->pending.empty() || shared->closing; });
            if (shared->pending.empty()) return;  // the sink is gone and all is written
            shared->writer_idle = false;
        }
        // A moment's wait gathers the records that follow into the same
        // write. After a wake-up it spares their callers a wake-up each;
        // under a flood of lines (a line per key press at info) it keeps the
        // writer from chasing each few lines with a write of their own.
        if (!shared->closing) {
            lock.unlock();
            std::this_thread::sleep_for(gather_time);
            lock.lock();
        }
        batch.swap(shared->pending);
        const std::uint64_t upto = shared->appended;
        shared->drained.notify_all();
        lock.unlock();
        std::string_view rest = batch;
        bool failed = false;
        while (!rest.empty()) {
            const ssize_t n = ::write(shared->fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A non-blocking stream that is full: wait until it takes more.
                pollfd ready{.fd = shared->fd, .events = POLLOUT, .revents = 0};
                ::poll(&ready, 1, 100);
                continue;
            }
            if (n <= 0) {
                failed = true;  // a closed or absent stream: nothing more is written
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        batch.clear();
        if (batch.capacity() > pending_limit) batch.shrink_to_fit();
        lock.lock();
        shared->written = upto;
        shared->failed = shared->failed || failed;
    }
}

void WrittenSink::log(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    if (thread_formatter.number != m_formatter_number.load(std::memory_order_acquire) || !thread_formatter.formatter) {
        std::lock_guard lock(m_format_mutex);
        thread_formatter.formatter = m_formatter->clone();
        thread_formatter.number = m_formatter_number.load(std::memory_order_relaxed);
    }
    thread_formatter.formatter->format(msg, formatted);
    const std::string_view text(formatted.data(), formatted.size());
    auto& shared = *m_shared;
    std::unique_lock lock(shared.mutex);
    if (shared.failed) return;
    shared.drained.wait(lock, [&] { return shared.pending.size() < pending_limit || shared.failed; });
    if (m_colours && msg.color_range_end > msg.color_range_start) {
        shared.pending += text.substr(0, msg.color_range_start);
        shared.pending += colour_of(msg.level);
        shared.pending += text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start);
        shared.pending += colour_reset;
        shared.pending += text.substr(msg.color_range_end);
    } else {
        shared.pending += text;
    }
    ++shared.appended;
    // A writer at work takes this with what it finds next; only an idle one
    // needs waking.
    if (shared.writer_idle) shared.wake.notify_one();
}

void WrittenSink::flush() {
    auto& shared = *m_shared;
    std::unique_lock lock(shared.mutex);
    const std::uint64_t target = shared.appended;
    shared.drained.wait_for(lock, flush_wait, [&] { return shared.written >= target || shared.failed; });
}

void WrittenSink::set_pattern(const std::string& pattern) {
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void WrittenSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard lock(m_format_mutex);
    m_formatter = std::move(formatter);
    m_formatter_number.store(++formatter_numbers, std::memory_order_release);
}

}  // namespace tarnwick::log
