#pragma once

// What the pages of a headless application were handed: every event, in
// the order the pages ran them, and the reply to each page call. Written by
// the windows on the UI thread, read by the test on its own. Thread-safe.

#include "core/json.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host::headless {

struct EmittedEvent {
    std::string event;
    json::value payload;
    std::optional<std::string> source;  // source window label; none for app-wide emits
    std::string target;                 // the receiving window's label
    bool operator==(const EmittedEvent&) const = default;
};

// The outcome of a page call: resolved (ok) with a value, or rejected with a
// text in value.
struct CallOutcome {
    bool ok = false;
    json::value value;
    bool completed = false;  // false when nothing completed the call
};

namespace detail {

class Record {
public:
    // One batch that window `target`'s page ran (its JSON text).
    void page_ran(std::string_view batch_text, const std::string& target);

    [[nodiscard]] std::optional<CallOutcome> reply_to(std::uint64_t call_id) const;
    [[nodiscard]] std::vector<EmittedEvent> events() const;
    void clear_events();
    [[nodiscard]] std::optional<EmittedEvent> wait_for_event(std::string_view name, std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_event_cv;
    std::vector<EmittedEvent> m_events;
    std::map<std::uint64_t, CallOutcome> m_replies;
};

}  // namespace detail
}  // namespace tarnwick::host::headless
