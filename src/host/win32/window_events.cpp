// What other threads ask of the window: events for its page, and Yes/No
// questions that wait for the user's answer.

#include "host/win32/window.hpp"

#include "host/win32/dialogs.hpp"

#include <chrono>
#include <future>

namespace tarnwick::host::win32 {
namespace {

// How often a thread waiting for a question box checks that the event loop
// still runs (it never answers once the loop has ended).
constexpr auto ask_poll_interval = std::chrono::milliseconds(200);

}  // namespace

Status WebWindow::emit(std::string_view event, json::value payload) {
    if (!m_alive) return closed();
    m_queue->post([weak = weak_from_this(), event = std::string(event), payload = std::move(payload), label = m_label] {
        if (auto self = weak.lock()) self->deliver_event(event, payload, label);
    });
    return {};
}

Status WebWindow::emit_from(std::string_view event, json::value payload) {
    if (!m_alive) return closed();
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    host->broadcast(std::string(event), std::move(payload), m_label);
    return {};
}

Result<Answer> WebWindow::ask(std::string title, std::string text) {
    if (!m_alive) return closed();
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    if (m_queue->is_ui_thread()) {
        // A posted task could not run while this thread waits for it; the
        // box runs its own modal loop instead.
        if (!m_hwnd) return closed();
        return ask_yes_no(m_hwnd, title, text);
    }

    auto answer = std::make_shared<std::promise<Result<Answer>>>();
    auto future = answer->get_future();
    // The box is shown from the message loop, never from inside a web view
    // callback, where a modal loop would stall the runtime.
    m_queue->post([weak = weak_from_this(), answer, title = std::move(title), text = std::move(text)] {
        auto self = weak.lock();
        if (!self || !self->m_alive) {
            answer->set_value(fail("the window closed before the question could be asked"));
            return;
        }
        answer->set_value(ask_yes_no(self->m_hwnd, title, text));
    });
    while (future.wait_for(ask_poll_interval) != std::future_status::ready) {
        if (!host->is_running()) return fail("the application ended before the question was answered");
    }
    return future.get();
}

}  // namespace tarnwick::host::win32
