/*
 * Turns the batches handed to a headless page into two stores a test can query: a list of events
 * in arrival order and a map of replies by call id. page_ran is the writer; the readers copy out
 * under the same mutex, so a result stays valid after later batches or clear_events. Replies are
 * polled with reply_to, while each batch wakes wait_for_event.
 */
#include "host/headless/headless_record.hpp"

#include <algorithm>

namespace tarnwick::host::headless::detail {

void Record::page_ran(std::string_view batch_text, const std::string& target) {
    // The batch is the host's own message (host/bridge/protocol.hpp), read
    // as the page's bridge reads it.
    const json::value batch = json::parse(batch_text);
    {
        std::lock_guard lock(m_mutex);
        for (const auto& item : batch.at("messages").as_array()) {
            const auto& message = item.as_object();
            if (message.at("kind") == "reply") {
                // A second reply with the same id replaces the first.
                m_replies[message.at("id").to_number<std::uint64_t>()] = {message.at("ok").as_bool(),
                                                                          message.at("value"), true};
                continue;
            }
            const auto& source = message.at("windowLabel");
            m_events.push_back({std::string(message.at("event").as_string()), message.at("payload"),
                                source.is_null() ? std::nullopt : std::optional<std::string>(source.as_string()),
                                target});
        }
    }
    m_event_cv.notify_all();
}

std::optional<CallOutcome> Record::reply_to(std::uint64_t call_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_replies.find(call_id);
    if (it == m_replies.end()) return std::nullopt;
    return it->second;
}

std::vector<EmittedEvent> Record::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

void Record::clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

// The predicate runs before the first sleep, so an event recorded earlier is returned at once. The
// oldest match wins and stays in the list: a second wait for the same name returns it again until
// clear_events runs. On timeout the result is empty.
std::optional<EmittedEvent> Record::wait_for_event(std::string_view name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    std::optional<EmittedEvent> found;
    m_event_cv.wait_for(lock, timeout, [&] {
        auto it = std::ranges::find_if(m_events, [&](const EmittedEvent& e) { return e.event == name; });
        if (it != m_events.end()) found = *it;
        return found.has_value();
    });
    return found;
}

}  // namespace tarnwick::host::headless::detail
