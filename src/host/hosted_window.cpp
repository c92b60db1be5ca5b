/*
 * Carries the parts of a window that need no native code: questions asked across threads, move and
 * close handlers, and the last step of going away. ask() turns a backend's callback into a
 * blocking call, and native_window_gone empties the handler lists before telling the host.
 */
#include "host/hosted_window.hpp"

#include <chrono>
#include <future>

namespace tarnwick::host {
namespace {

// How often a thread waiting for a question box checks that the event loop
// still runs (it never answers once the loop has ended).
constexpr auto ask_poll_interval = std::chrono::milliseconds(200);

}  // namespace

HostedWindow::HostedWindow(const WindowOptions& options, std::weak_ptr<WindowHost> host, FlushTiming timing)
    : m_label(options.config->label),
      m_token(options.bridge_token),
      m_config(*options.config),
      m_host(std::move(host)),
      m_outbox(m_label) {
    if (timing == FlushTiming::paced) m_pacing.emplace();
}

Result<Answer> HostedWindow::ask(std::string title, std::string text) {
    if (!m_alive) return closed();
    auto host = m_host.lock();
    if (!host) return fail("the application has ended");
    if (host->is_ui_thread()) return ask_in_place(title, text);

    // Shared, because std::function needs a copyable callable and a promise is move-only, and
    // because an answer may arrive after the loop below has given up: set_value then still has a
    // live promise.
    auto answer = std::make_shared<std::promise<Result<Answer>>>();
    auto future = answer->get_future();
    ask_later(std::move(title), std::move(text), [answer](Result<Answer> a) { answer->set_value(std::move(a)); });
    while (future.wait_for(ask_poll_interval) != std::future_status::ready) {
        if (!host->is_running()) return fail("the application ended before the question was answered");
    }
    return future.get();
}

void HostedWindow::on_moved(std::function<void(PhysicalPosition)> handler) {
    m_moved_handlers.push_back(std::move(handler));
}

void HostedWindow::on_close_requested(std::function<void()> handler) { m_close_handlers.push_back(std::move(handler)); }

std::unexpected<Error> HostedWindow::closed() const { return fail("window `" + m_label + "` is closed"); }

std::unexpected<Error> HostedWindow::closed_before_asking() {
    return fail("the window closed before the question could be asked");
}

void HostedWindow::run_close_handlers() {
    // The copy also keeps this loop valid when a handler destroys the window, which clears the
    // member list.
    auto handlers = m_close_handlers;  // a handler may add another
    for (auto& handler : handlers) handler();
}

void HostedWindow::moved_to(PhysicalPosition position) {
    // Before the first move m_last_position is empty and equals no position, so even {0, 0} is
    // reported.
    if (m_last_position == position) return;
    // Stored before the handlers run, so one that sets the same position again stops at the check
    // above instead of recursing.
    m_last_position = position;
    auto handlers = m_moved_handlers;  // a handler may add another
    for (auto& handler : handlers) handler(position);
}

void HostedWindow::native_window_gone() {
    m_moved_handlers.clear();
    m_close_handlers.clear();
    if (auto host = m_host.lock()) host->window_destroyed(*this);
}

}  // namespace tarnwick::host
