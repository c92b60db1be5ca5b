/*
 * Queues the events and replies bound for one window's page and hands them out in batches, one at
 * a time. Pushes add to m_waiting; flush empties it into a batch, or moves events into m_held
 * while no page can take them, from where release puts them back. A true result from a push, a
 * release or delivered() means that the caller must arrange a flush. Once flush has returned a
 * batch, no push asks for another until delivered() is called. One mutex guards the queues,
 * counters and flags, and message texts are mostly written outside it.
 */
#include "host/bridge/outbox.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace tarnwick::host::bridge {
namespace {

constexpr std::string_view log_target = "tarnwick::host::bridge";

}  // namespace

// Adds a progress event to one that still waits, or answers false and leaves it untouched. Chunks
// of 1000 and 500 bytes with the same source and a contentLength of 8000 become one event with
// 1500 and 8000.
bool Outbox::join_progress(Message& into, const Progress& more, std::string_view event) {
    if (!into.progress) return false;
    Progress& waiting = *into.progress;
    // The room left is compared, not the sum, because an unsigned sum would wrap round and pass
    // the test.
    if (waiting.source != more.source || waiting.content_length != more.content_length ||
        more.chunk_length > std::numeric_limits<std::uint64_t>::max() - waiting.chunk_length)
        return false;
    // The same download's progress, still waiting: one event with both
    // lengths. Written anew under the lock; it is a few bytes.
    waiting.chunk_length += more.chunk_length;
    json::object joined{{"chunkLength", waiting.chunk_length}, {"contentLength", waiting.content_length}};
    into.json = event_message(event, waiting.source, joined);
    return true;
}

Outbox::Outbox(std::string window_label, std::size_t event_limit)
    : m_label(std::move(window_label)), m_event_limit(event_limit) {}

// The caller holds the mutex. Answers true once, then false until flush() has cleared
// m_flush_posted, so a burst of pushes asks for one flush. While a batch is on its way it is
// delivered() that asks.
bool Outbox::queued_locked() {
    if (m_flush_posted || m_on_its_way) return false;
    m_flush_posted = true;
    return true;
}

// Picks out the events that may be joined; anything else gets nothing and travels as an ordinary
// event. contentLength may be any JSON value, as it is only compared and copied.
std::optional<Outbox::Progress> Outbox::progress_of(std::string_view event, const std::optional<std::string>& source,
                                                    const json::value& payload) {
    if (event != progress_event || !payload.is_object()) return std::nullopt;
    const auto& object = payload.get_object();
    const auto* chunk = object.if_contains("chunkLength");
    const auto* total = object.if_contains("contentLength");
    // Exactly these two fields: joining writes the payload anew from them, so a third would be
    // lost.
    if (!chunk || !total || object.size() != 2) return std::nullopt;
    std::uint64_t length = 0;
    // The same whole number can be stored as signed or unsigned. A negative or fractional length
    // is not joined.
    if (chunk->is_uint64()) {
        length = chunk->get_uint64();
    } else if (chunk->is_int64() && chunk->get_int64() >= 0) {
        length = static_cast<std::uint64_t>(chunk->get_int64());
    } else {
        return std::nullopt;
    }
    return Progress{source, *total, length};
}

Result<bool> Outbox::push_event(std::string_view event, const std::optional<std::string>& source,
                                const json::value& payload) {
    auto progress = progress_of(event, source, payload);
    // Written on the emitting thread, so that the UI thread only joins texts.
    std::string message = event_message(event, source, payload);
    // Only the last waiting message is tried, so an event never overtakes another. Joining adds no
    // entry, and so works even when the queue is full.
    std::lock_guard lock(m_mutex);
    // A flush is posted or a batch is on its way for what waits already.
    if (progress && !m_waiting.empty() && join_progress(m_waiting.back(), *progress, event)) return false;
    // With a limit of 2 the third event is refused. status_event is let through regardless, and
    // held events do not count.
    if (m_events >= m_event_limit && event != status_event)
        return fail("window `" + m_label + "` has " + std::to_string(m_events) + " events waiting for its page");
    m_waiting.push_back({std::move(message), std::nullopt, std::string(event), std::move(progress)});
    ++m_events;
    return queued_locked();
}

// Replies have no limit, since a page call waits for each. The document number lets flush()
// recognise a reply whose page has gone.
bool Outbox::push_reply(std::uint64_t document, std::uint64_t id, bool ok, const json::value& value) {
    std::string message = reply_message(id, ok, value);
    std::lock_guard lock(m_mutex);
    m_waiting.push_back({std::move(message), document});
    ++m_replies;
    return queued_locked();
}

// Nothing is returned when there is nothing to send, and then no delivered() is due. With events
// not allowed, hold decides whether they are kept for a later page or dropped; replies go out
// either way.
std::optional<Batch> Outbox::flush(std::uint64_t document, bool events_allowed, bool hold) {
    std::vector<std::string> batch;
    std::size_t dropped_replies = 0;
    std::size_t over_limit = 0;
    std::size_t too_old = 0;
    const auto now = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the same lock that empties the queue, so a push is either taken by this
        // flush or can ask for a new one.
        m_flush_posted = false;
        // Done before anything is added, so that expired events do not take up room under
        // hold_limit.
        too_old = expire_locked(now);
        while (!m_waiting.empty()) {
            Message message = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (message.document) {
                // Counted down for dropped replies too, or reply_waiting() would stay true with
                // none left.
                --m_replies;
                // A reply to a document that has since been replaced would
                // reach whatever page is shown now.
                if (*message.document != document) {
                    ++dropped_replies;
                    continue;
                }
                // With event A, reply R and event B waiting, this batch is A and R; B stays in
                // m_waiting, and delivered() then asks for its flush.
                batch.push_back(std::move(message.json));
                // A reply ends the batch: what the page does once its call
                // has completed (a listen() registers its handler then) runs
                // before the page sees the messages that followed the reply.
                break;
            }
            --m_events;
            // An event is sent, joined to the last held one, held, or dropped, in that order of
            // preference. A joined event keeps the earlier one's time and expires with it.
            // status_event is held even beyond hold_limit.
            if (events_allowed)
                batch.push_back(std::move(message.json));
            else if (hold && message.progress && !m_held.empty() &&
                     join_progress(m_held.back().message, *message.progress, message.event))
                continue;
            else if (hold && (m_held.size() < hold_limit || message.event == status_event))
                m_held.push_back({std::move(message), now});
            else
                ++over_limit;
        }
        // Pushes from now on go with the next batch, after delivered().
        if (!batch.empty()) m_on_its_way = true;
    }
    if (dropped_replies > 0)
        log::debug(log_target, "{} replies not delivered to window {}: the document that made the call is gone",
                   dropped_replies, m_label);
    log_dropped(too_old, "no page listened to them within 10 s");
    log_dropped(over_limit, hold ? "256 were already waiting for a page" : "no page may receive them");
    if (batch.empty()) return std::nullopt;
    // Joined outside the lock: emitters on other threads need not wait.
    BatchText text;
    for (const auto& message : batch) text.add(message);
    return Batch{.text = std::move(text).finish(), .messages = batch.size()};
}

// To be called after each batch that flush() returned; without it m_on_its_way stays set and
// pushes ask for no more flushes. Answers true when messages gathered meanwhile and no flush is
// posted yet.
bool Outbox::delivered() {
    std::lock_guard lock(m_mutex);
    m_on_its_way = false;
    if (m_waiting.empty() || m_flush_posted) return false;
    m_flush_posted = true;
    return true;
}

bool Outbox::release(std::string_view event, Clock::time_point now) { return release_matching(&event, now); }

bool Outbox::release_all(Clock::time_point now) { return release_matching(nullptr, now); }

// A null event matches every held one. Matches join the end of m_waiting in the order they were
// held, without a check of the event limit.
bool Outbox::release_matching(const std::string_view* event, Clock::time_point now) {
    std::size_t too_old = 0;
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        too_old = expire_locked(now);
        std::size_t released = 0;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (event && it->message.event != *event) {
                ++it;
                continue;
            }
            m_waiting.push_back(std::move(it->message));
            ++m_events;
            ++released;
            it = m_held.erase(it);
        }
        // The count is tested first because queued_locked() sets m_flush_posted: called with
        // nothing released, it would record a flush that the caller never hears of.
        post = released > 0 && queued_locked();
    }
    log_dropped(too_old, "no page listened to them within 10 s");
    return post;
}

// Removes waiting events only: replies stay, as do the events in m_held. A flush already asked for
// may then find nothing to send.
std::size_t Outbox::drop_events(std::string_view why) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->document) {
                ++it;
                continue;
            }
            it = m_waiting.erase(it);
            ++dropped;
        }
        m_events -= dropped;
    }
    log_dropped(dropped, why);
    return dropped;
}

// Answers when to call again, or nothing when no event is held. With a hold_time of 10 s, an event
// held since second 3 gives second 13.
std::optional<Outbox::Clock::time_point> Outbox::expire(Clock::time_point now) {
    std::size_t too_old = 0;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(m_mutex);
        too_old = expire_locked(now);
        if (!m_held.empty()) next = m_held.front().since + hold_time;
    }
    log_dropped(too_old, "no page listened to them within 10 s");
    return next;
}

// The caller holds the mutex and logs the count after releasing it. An event exactly hold_time old
// goes, so a call at the very time expire() named does drop it.
std::size_t Outbox::expire_locked(Clock::time_point now) {
    std::size_t dropped = 0;
    // Held in the order they came: the oldest are in front.
    while (!m_held.empty() && now - m_held.front().since >= hold_time) {
        m_held.pop_front();
        ++dropped;
    }
    return dropped;
}

void Outbox::log_dropped(std::size_t dropped, std::string_view why) const {
    if (dropped == 0) return;
    log::warn(log_target, "{} events for window {} were dropped: {}", dropped, m_label, why);
}

std::size_t Outbox::events_held() const {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

// Includes replies to a replaced document until a flush removes them.
bool Outbox::reply_waiting() const {
    std::lock_guard lock(m_mutex);
    return m_replies > 0;
}

std::size_t Outbox::events_waiting() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

}  // namespace tarnwick::host::bridge
