/*
 * Admits one log line per interval, counting the refused ones, and words that count as a suffix.
 */
#include "core/log_throttle.hpp"

#include <string>
#include <utility>

namespace tarnwick::log {

std::optional<std::uint64_t> Throttle::admit(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_last && now - *m_last < m_interval) {
        ++m_held_back;
        return std::nullopt;
    }
    // Refused calls leave m_last alone, so a steady flood still gets through once per interval.
    m_last = now;
    return std::exchange(m_held_back, 0);
}

std::string held_back_note(std::uint64_t count) {
    if (count == 0) return {};
    return " (" + std::to_string(count) + (count == 1 ? " similar line" : " similar lines") + " held back)";
}

}  // namespace tarnwick::log
