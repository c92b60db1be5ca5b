#pragma once

// When a window's next batch may leave for its page. Every batch costs the
// UI thread, the web process and the channel between them a round trip,
// whatever it carries; a page that runs each batch at once would otherwise
// be sent a new one as soon as it had run the last, and a flood of key
// presses became well over a thousand tiny batches a second. So an event
// batch leaves at once when the last one left at least `spacing` ago, and
// otherwise when that time has come, carrying everything that arrived
// meanwhile. Key presses a streamer makes, even at 100 a second, come
// further apart than that and never wait. Replies answer calls the page is
// waiting for and are never held back.
//
// UI thread only (the backend's), no clock of its own: the caller passes
// the time.

#include <algorithm>
#include <chrono>
#include <optional>

namespace tarnwick::host::bridge {

class FlushPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration default_spacing = std::chrono::milliseconds(4);

    explicit FlushPacing(Clock::duration spacing = default_spacing) : m_spacing(spacing) {}

    // A flush was asked for: `owed` when the outbox asked for one (push_* or
    // delivered() answered true), `urgent` when a reply waits. Answers when
    // the owed flush should run: at or before `now` means now (call
    // flushed() when it has), a later time means then (ask again at that
    // time, with owed false), nothing when no flush is owed.
    [[nodiscard]] std::optional<Clock::time_point> request(bool owed, bool urgent, Clock::time_point now) {
        m_owed = m_owed || owed;
        if (!m_owed) return std::nullopt;
        if (urgent || !m_last_batch) return now;
        return std::max(now, *m_last_batch + m_spacing);
    }

    // The owed flush has run; `batch_left` when it sent the page a batch.
    void flushed(bool batch_left, Clock::time_point now) {
        m_owed = false;
        if (batch_left) m_last_batch = now;
    }

private:
    const Clock::duration m_spacing;
    bool m_owed = false;
    std::optional<Clock::time_point> m_last_batch;
};

}  // namespace tarnwick::host::bridge
