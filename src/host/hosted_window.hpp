#pragma once

// What every backend's window keeps the same way: its label, configuration
// and host, whether its native window still exists, the move and close
// handlers, events sent on to the other windows, and the Yes/No question
// that another thread waits for. A backend derives its window from this and
// adds the native window, its web view and how it reaches the UI thread.
//
// Threads: label(), emit_from() and ask() may be called from any thread;
// everything else on the UI thread. Once the native window is gone, every
// method answers with closed().

#include "host/window.hpp"
#include "host/window_host.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick::host {

namespace detail {
// The answer of HostedWindow::guarded for an operation that returns T: a
// Result of T, or T itself when it already is one.
template <class T>
struct Guarded {
    using type = Result<T>;
};
template <class T>
struct Guarded<Result<T>> {
    using type = Result<T>;
};
}  // namespace detail

class HostedWindow : public Window {
public:
    ~HostedWindow() override = default;
    HostedWindow(const HostedWindow&) = delete;
    HostedWindow& operator=(const HostedWindow&) = delete;

    // UI thread: shows the window as its configuration says (visible,
    // focused, maximized, full screen).
    virtual void show() = 0;
    // UI thread: destroys the native window (the application is ending).
    virtual void destroy() = 0;

    [[nodiscard]] const std::string& label() const final { return m_label; }
    Status emit_from(std::string_view event, json::value payload) final;
    // On the UI thread the question is answered in place (a posted task
    // could not run while this thread waits for it); from another thread it
    // is shown from the event loop, and the caller waits until it is
    // answered or the application ends.
    [[nodiscard]] Result<Answer> ask(std::string title, std::string text) final;

    void on_moved(std::function<void(PhysicalPosition)> handler) final;
    void on_close_requested(std::function<void()> handler) final;

protected:
    HostedWindow(const WindowOptions& options, std::weak_ptr<WindowHost> host);

    // The error of every operation once the native window is gone.
    [[nodiscard]] std::unexpected<Error> closed() const;
    // What ask_later's done gets when the window is gone by the time the
    // question would be shown.
    [[nodiscard]] static std::unexpected<Error> closed_before_asking();

    // Every UI-thread operation of a backend goes through here: op runs with
    // the native window while it exists, and the answer is closed() once it
    // does not. op returns a value, a Result, or nothing (the answer is a
    // Status then).
    template <class Native, class Op>
    [[nodiscard]] auto guarded(bool exists, Native native, Op op) const ->
        typename detail::Guarded<std::invoke_result_t<Op, Native>>::type {
        if (!exists) return closed();
        if constexpr (std::is_void_v<std::invoke_result_t<Op, Native>>) {
            op(native);
            return {};
        } else {
            return op(native);
        }
    }

    // UI thread: the user asked to close the window; the close handlers run
    // before it closes.
    void run_close_handlers();
    // UI thread: whether anything listens for moves (the backend need not
    // look up the position otherwise).
    [[nodiscard]] bool has_moved_handlers() const { return !m_moved_handlers.empty(); }
    // UI thread: the window's outer position now; the moved handlers hear of
    // it when it changed.
    void moved_to(PhysicalPosition position);
    // UI thread, once the native window is gone and the backend has marked
    // the window closed and dropped its own parts: drops the handlers and
    // tells the host, which drops its reference (the caller keeps one).
    void native_window_gone();

    // ask()'s native part. UI thread: shows the question and waits for the
    // answer in place.
    [[nodiscard]] virtual Result<Answer> ask_in_place(const std::string& title, const std::string& text) = 0;
    // Any thread: shows the question later, from the event loop, and hands
    // done the answer (closed_before_asking() when the window is gone by
    // then). done may never run once the event loop has ended.
    virtual void ask_later(std::string title, std::string text, std::function<void(Result<Answer>)> done) = 0;

    const std::string m_label;
    const std::string m_token;
    WindowConfig m_config;
    const std::weak_ptr<WindowHost> m_host;
    std::atomic<bool> m_alive{true};

private:
    std::optional<PhysicalPosition> m_last_position;
    std::vector<std::function<void(PhysicalPosition)>> m_moved_handlers;
    std::vector<std::function<void()>> m_close_handlers;
};

}  // namespace tarnwick::host
