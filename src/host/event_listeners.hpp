#pragma once

// The host side of the event channel: native handlers for events that pages
// emit (window.tarnwick.emit). Thread-safe; handlers run on the thread that
// calls dispatch (the UI thread).

#include "core/json.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::host {

class EventListeners {
public:
    using Handler = std::function<void(const json::value&)>;

    void add(std::string event, Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handlers[std::move(event)].push_back(std::move(handler));
    }

    void dispatch(const std::string& event, const json::value& payload) const {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_handlers.find(event);
            if (it == m_handlers.end()) return;
            handlers = it->second;  // run them without the lock: a handler may add another
        }
        for (const auto& handler : handlers) handler(payload);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<Handler>, std::less<>> m_handlers;
};

}  // namespace tarnwick::host
