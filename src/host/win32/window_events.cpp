// What other threads ask of the window: events for its page (queued in its
// outbox, handed over by window_web_view.cpp), and the question box that
// HostedWindow::ask waits for.

#include "host/win32/window.hpp"

#include "host/win32/dialogs.hpp"

namespace tarnwick::host::win32 {

Status WebWindow::emit(std::string_view event, json::value payload) { return queue_event(event, payload, m_label); }

Status WebWindow::queue_event(std::string_view event, const json::value& payload,
                              const std::optional<std::string>& source) {
    if (!m_alive) return closed();
    auto queued = m_outbox.push_event(event, source, payload);
    if (!queued) return std::unexpected(queued.error());
    if (*queued) request_flush();
    return {};
}

Result<Answer> WebWindow::ask_in_place(const std::string& title, const std::string& text) {
    // The box runs its own modal loop.
    if (!m_hwnd) return closed();
    return ask_yes_no(m_hwnd, title, text);
}

void WebWindow::ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) {
    // The box is shown from the message loop, never from inside a web view
    // callback, where a modal loop would stall the runtime.
    m_queue->post([weak = weak_from_this(), title = std::move(title), text = std::move(text), done = std::move(done)] {
        auto self = weak.lock();
        if (!self || !self->m_alive) {
            done(closed_before_asking());
            return;
        }
        done(ask_yes_no(self->m_hwnd, title, text));
    });
}

}  // namespace tarnwick::host::win32
