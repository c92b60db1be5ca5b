#pragma once

// A call from a page into native code, and the responder that completes it.

#include "core/json.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::host {

class Window;

// Completes one page call exactly once: resolved with a JSON value or rejected
// with a text. Later completions are ignored. Copyable and thread-safe; a
// responder dropped without completing leaves the page's promise pending.
class Responder {
public:
    using Complete = std::function<void(bool ok, json::value value)>;

    Responder() = default;
    explicit Responder(Complete complete) : m_state(std::make_shared<State>(std::move(complete))) {}

    void resolve(json::value value) const { finish(true, std::move(value)); }
    void reject(std::string_view text) const { finish(false, json::value(text)); }

private:
    struct State {
        explicit State(Complete c) : complete(std::move(c)) {}
        Complete complete;
        std::atomic_flag done;
    };
    void finish(bool ok, json::value value) const {
        if (!m_state || m_state->done.test_and_set()) return;
        m_state->complete(ok, std::move(value));
    }
    std::shared_ptr<State> m_state;
};

// What the host hands to a command handler for each page call.
struct Invocation {
    std::string command;             // for facility calls: the command without "name/"
    json::object args;               // keyed by argument name
    std::shared_ptr<Window> window;  // the calling window
    Responder responder;
};

using CommandDispatcher = std::function<void(Invocation)>;

// Completes call `id` of the page that sent it: resolved (ok) with a JSON
// value, or rejected with a text. Any thread.
using Reply = std::function<void(std::uint64_t id, bool ok, json::value value)>;

}  // namespace tarnwick::host
