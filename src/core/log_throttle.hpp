#pragma once

// A limit on how often one kind of log line is written: a flood of requests
// that each end in the same warning or error must not fill the log, and must
// not cost a write to the standard error stream per request.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick::log {

// Thread contract: admit() may be called from any thread at the same time.
class Throttle {
public:
    using Clock = std::chrono::steady_clock;

    explicit Throttle(Clock::duration interval = std::chrono::seconds(1)) : m_interval(interval) {}

    // Whether a line may be written now: the first call does, and then at
    // most one call per interval. When it may, the result is the number of
    // lines held back since the last one written (0 when none was); when it
    // may not, the call is counted and the result is none.
    [[nodiscard]] std::optional<std::uint64_t> admit(Clock::time_point now = Clock::now());

private:
    const Clock::duration m_interval;
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_last;  // when the last line was written
    std::uint64_t m_held_back = 0;
};

// The note appended to a line written after others were held back:
// " (3 similar lines held back)", or nothing for 0.
[[nodiscard]] std::string held_back_note(std::uint64_t count);

}  // namespace tarnwick::log
