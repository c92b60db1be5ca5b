// What other threads ask of the window: the question box that
// HostedWindow::ask waits for.

#include "host/gtk/window.hpp"

#include "host/gtk/dialogs.hpp"
#include "host/gtk/ui_thread.hpp"

namespace tarnwick::host::gtk {

Result<Answer> WebWindow::ask_in_place(const std::string& title, const std::string& text) {
    if (!m_window) return closed();
    return ask_yes_no_now(GTK_WINDOW(m_window), title, text);
}

void WebWindow::ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) {
    // Held weakly, so a question still queued does not keep the window object in existence.
    post_to_ui([weak = weak_self(), title = std::move(title), text = std::move(text), done = std::move(done)] {
        auto self = weak.lock();
        // The window may be destroyed before this task runs; done still gets an error, so the
        // asker is answered.
        if (!self || !self->m_alive) {
            done(closed_before_asking());
            return;
        }
        // The callback has its own copy of done, which stays valid once this task is gone.
        ask_yes_no(GTK_WINDOW(self->m_window), title, text, [done](Answer a) { done(a); });
    });
}

}  // namespace tarnwick::host::gtk
