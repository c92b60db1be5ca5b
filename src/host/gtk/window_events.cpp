// What other threads ask of the window: events for its page, and Yes/No
// questions that wait for the user's answer.

#include "host/gtk/window.hpp"

#include "host/gtk/dialogs.hpp"
#include "host/gtk/ui_thread.hpp"

#include <chrono>
#include <future>

namespace tarnwick::host::gtk {
namespace {

// How often a thread waiting for a question box checks that the event loop
// still runs (it never answers once the loop has ended).
constexpr auto ask_poll_interval = std::chrono::milliseconds(200);

}  // namespace

Status WebWindow::emit(std::string_view event, json::value payload) { return queue_event(event, payload, m_label); }

Status WebWindow::emit_from(std::string_view event, json::value payload) {
    if (!m_alive) return closed();
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    return host->broadcast(event, payload, m_label);
}

Status WebWindow::queue_event(std::string_view event, const json::value& payload,
                              const std::optional<std::string>& source) {
    if (!m_alive) return closed();
    auto queued = m_outbox.push_event(event, source, payload);
    if (!queued) return std::unexpected(queued.error());
    if (*queued) request_flush(true, false);
    return {};
}

Result<Answer> WebWindow::ask(std::string title, std::string text) {
    if (!m_alive) return closed();
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    if (host->is_ui_thread()) {
        // A posted task could not run while this thread waits for it.
        if (!m_window) return closed();
        return ask_yes_no_now(GTK_WINDOW(m_window), title, text);
    }

    auto answer = std::make_shared<std::promise<Result<Answer>>>();
    auto future = answer->get_future();
    post_to_ui([weak = weak_from_this(), answer, title = std::move(title), text = std::move(text)] {
        auto self = weak.lock();
        if (!self || !self->m_alive) {
            answer->set_value(fail("the window closed before the question could be asked"));
            return;
        }
        ask_yes_no(GTK_WINDOW(self->m_window), title, text, [answer](Answer a) { answer->set_value(a); });
    });
    while (future.wait_for(ask_poll_interval) != std::future_status::ready) {
        if (!host->is_running()) return fail("the application ended before the question was answered");
    }
    return future.get();
}

}  // namespace tarnwick::host::gtk
