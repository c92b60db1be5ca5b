#include "host/bridge/outbox.hpp"

#include "core/log.hpp"
#include "host/bridge/protocol.hpp"

#include <vector>

namespace tarnwick::host::bridge {
namespace {

constexpr std::string_view log_target = "tarnwick::host::bridge";

}  // namespace

Outbox::Outbox(std::string window_label, std::size_t event_limit)
    : m_label(std::move(window_label)), m_event_limit(event_limit) {}

bool Outbox::queued_locked() {
    if (m_flush_posted || m_on_its_way) return false;
    m_flush_posted = true;
    return true;
}

Result<bool> Outbox::push_event(std::string_view event, const std::optional<std::string>& source,
                                const json::value& payload) {
    // Written on the emitting thread, so that the UI thread only joins texts.
    std::string message = event_message(event, source, payload);
    std::lock_guard lock(m_mutex);
    if (m_events >= m_event_limit)
        return fail("window `" + m_label + "` has " + std::to_string(m_events) + " events waiting for its page");
    m_waiting.push_back({std::move(message), std::nullopt});
    ++m_events;
    return queued_locked();
}

bool Outbox::push_reply(std::uint64_t document, std::uint64_t id, bool ok, const json::value& value) {
    std::string message = reply_message(id, ok, value);
    std::lock_guard lock(m_mutex);
    m_waiting.push_back({std::move(message), document});
    ++m_replies;
    return queued_locked();
}

std::optional<Batch> Outbox::flush(std::uint64_t document, bool events_allowed) {
    std::vector<std::string> batch;
    std::size_t dropped_events = 0;
    std::size_t dropped_replies = 0;
    {
        std::lock_guard lock(m_mutex);
        m_flush_posted = false;
        while (!m_waiting.empty()) {
            Message message = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (message.document) {
                --m_replies;
                // A reply to a document that has since been replaced would
                // reach whatever page is shown now.
                if (*message.document != document) {
                    ++dropped_replies;
                    continue;
                }
                batch.push_back(std::move(message.json));
                // A reply ends the batch: what the page does once its call
                // has completed (a listen() registers its handler then) runs
                // before the page sees the messages that followed the reply.
                break;
            }
            --m_events;
            if (events_allowed)
                batch.push_back(std::move(message.json));
            else
                ++dropped_events;
        }
        // Pushes from now on go with the next batch, after delivered().
        if (!batch.empty()) m_on_its_way = true;
    }
    if (dropped_events > 0)
        log::debug(log_target, "{} events not delivered to window {}: its page may not receive events", dropped_events,
                   m_label);
    if (dropped_replies > 0)
        log::debug(log_target, "{} replies not delivered to window {}: the document that made the call is gone",
                   dropped_replies, m_label);
    if (batch.empty()) return std::nullopt;
    // Joined outside the lock: emitters on other threads need not wait.
    BatchText text;
    for (const auto& message : batch) text.add(message);
    return Batch{.text = std::move(text).finish(), .messages = batch.size()};
}

bool Outbox::delivered() {
    std::lock_guard lock(m_mutex);
    m_on_its_way = false;
    if (m_waiting.empty() || m_flush_posted) return false;
    m_flush_posted = true;
    return true;
}

bool Outbox::reply_waiting() const {
    std::lock_guard lock(m_mutex);
    return m_replies > 0;
}

std::size_t Outbox::events_waiting() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

}  // namespace tarnwick::host::bridge
