#pragma once

// When a window's next batch may leave for its page. Every batch costs the
// UI thread, the web process and the channel between them a round trip,
// whatever it carries; a page that runs each batch at once would otherwise
// be sent a new one as soon as it had run the last, and a flood of key
// presses became well over a thousand tiny batches a second. So after a
// batch the next one waits a pause that grows with what the last one
// carried: `per_message` for each of its messages, at most `longest`. Under
// a flood the batches fill up and leave every `longest`, each carrying
// everything that arrived meanwhile; a lone key press, or two that come
// close together, wait a millisecond at most. Replies answer calls the page
// is waiting for and are never held back.
//
// UI thread only (the backend's), no clock of its own: the caller passes
// the time.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>

namespace tarnwick::host::bridge {

class FlushPacing {
public:
    using Clock = std::chrono::steady_clock;
    // Under wrk's flood, batches every 4 ms still left the web process
    // spending more on the batches than on the events in them; every 8 ms
    // took about a third off its work and 16 ms nothing more. But a fixed
    // 8 ms made a press that came soon after another wait up to 8 ms.
    static constexpr Clock::duration default_longest = std::chrono::milliseconds(8);
    static constexpr Clock::duration default_per_message = std::chrono::milliseconds(1);

    explicit FlushPacing(Clock::duration longest = default_longest, Clock::duration per_message = default_per_message)
        : m_longest(longest), m_per_message(per_message) {}

    // A flush was asked for: `owed` when the outbox asked for one (push_* or
    // delivered() answered true), `urgent` when a reply waits. Answers when
    // the owed flush should run: at or before `now` means now (call
    // flushed() when it has), a later time means then (ask again at that
    // time, with owed false), nothing when no flush is owed.
    [[nodiscard]] std::optional<Clock::time_point> request(bool owed, bool urgent, Clock::time_point now) {
        m_owed = m_owed || owed;
        if (!m_owed) return std::nullopt;
        if (urgent || !m_last_batch) return now;
        return std::max(now, *m_last_batch + m_pause);
    }

    // The owed flush has run and sent the page a batch of `messages` (none:
    // it sent nothing).
    void flushed(std::size_t messages, Clock::time_point now) {
        m_owed = false;
        if (messages == 0) return;
        m_last_batch = now;
        m_pause = std::min(m_longest, m_per_message * static_cast<Clock::rep>(messages));
    }

private:
    const Clock::duration m_longest;
    const Clock::duration m_per_message;
    bool m_owed = false;
    std::optional<Clock::time_point> m_last_batch;
    Clock::duration m_pause{};
};

}  // namespace tarnwick::host::bridge
