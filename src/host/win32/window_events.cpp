// What other threads ask of the window: the question box that
// HostedWindow::ask waits for.

#include "host/win32/window.hpp"

#include "host/win32/dialogs.hpp"

namespace tarnwick::host::win32 {

Result<Answer> WebWindow::ask_in_place(const std::string& title, const std::string& text) {
    // The box runs its own modal loop.
    if (!m_hwnd) return closed();
    return ask_yes_no(m_hwnd, title, text);
}

void WebWindow::ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) {
    // The box is shown from the message loop, never from inside a web view
    // callback, where a modal loop would stall the runtime.
    m_queue->post([weak = weak_self(), title = std::move(title), text = std::move(text), done = std::move(done)] {
        auto self = weak.lock();
        if (!self || !self->m_alive) {
            done(closed_before_asking());
            return;
        }
        done(ask_yes_no(self->m_hwnd, title, text));
    });
}

}  // namespace tarnwick::host::win32
