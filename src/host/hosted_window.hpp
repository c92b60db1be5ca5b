#pragma once

// What every backend's window keeps the same way: its label, configuration
// and host, whether its native window still exists, the move and close
// handlers, the page pump (hosted_window_pump.cpp: the events and replies
// on their way into the page, and which document they are for), and the
// Yes/No question that another thread waits for. A backend derives its
// window from this and adds the native window, its web view, how it reaches
// the UI thread and how a batch reaches its page.
//
// Threads: label(), emit(), emit_from(), queue_event() and ask() may be
// called from any thread; everything else on the UI thread. Once the native
// window is gone, every method answers with closed().

#include "host/bridge/flush_pacing.hpp"
#include "host/bridge/outbox.hpp"
#include "host/window.hpp"
#include "host/window_host.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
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

// When a window's batches leave for its page: each as soon as the page has
// run the one before, or paced (bridge::FlushPacing) where a batch costs
// the backend a round trip that a flood would repeat thousands of times a
// second.
enum class FlushTiming { at_once, paced };

class HostedWindow : public Window, public std::enable_shared_from_this<HostedWindow> {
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
    Status emit(std::string_view event, json::value payload) final;
    Status emit_from(std::string_view event, json::value payload) final;
    // Any thread: queues an event for the page (see bridge::Outbox); it is
    // handed over later on the UI thread, if the document shown then is
    // live and may receive events. An error once the window is destroyed or
    // when the page has too many events waiting.
    Status queue_event(std::string_view event, const json::value& payload, const std::optional<std::string>& source);
    // On the UI thread the question is answered in place (a posted task
    // could not run while this thread waits for it); from another thread it
    // is shown from the event loop, and the caller waits until it is
    // answered or the application ends.
    [[nodiscard]] Result<Answer> ask(std::string title, std::string text) final;

    void on_moved(std::function<void(PhysicalPosition)> handler) final;
    void on_close_requested(std::function<void()> handler) final;

protected:
    HostedWindow(const WindowOptions& options, std::weak_ptr<WindowHost> host,
                 FlushTiming timing = FlushTiming::at_once);

    // The document the web view shows, as the backend reports it: replies
    // go only to the document that made the call, and events only to a live
    // document (one that exists, whose bridge has said so, and that no
    // navigation is leaving). `id` counts the documents the window has
    // shown; 0 is none yet. `token` is the document token of its bridge
    // (host/bridge/protocol.hpp), empty until the bridge's first message:
    // what leaves for the page carries it, and the page's side takes only
    // what carries its own.
    struct Document {
        std::uint64_t id = 0;
        std::string token;
        bool live = false;
        bool leaving = false;
    };
    // UI thread: the web view now shows a new top-level document (a
    // committed navigation, not a same-document one). Replies to the
    // document before are dropped from here on, and so are its messages.
    void document_created();
    // UI thread: a navigation away from the document shown has started.
    // Events that wait for it are dropped (one warn line), and the events
    // from here on are held for the next document: none reaches a document
    // other than the one it was queued for.
    void document_leaving();
    // UI thread: the navigation did not replace the document (it failed
    // before its commit, or became a download): it is live again.
    void document_stayed();
    // UI thread: the bridge of the document shown has spoken: its document
    // token is document_token, and it is live unless it is being left.
    // message_from_page calls this for the bridge's first message; a
    // backend whose page is there from the start may call it itself.
    void bridge_ready(std::string_view document_token);
    // UI thread: the document shown is gone and no new one has taken its
    // place (the web view failed or closed): events are not handed over.
    void document_gone();
    [[nodiscard]] const Document& document() const { return m_document; }

    // UI thread: one message of the page's bridge from the document shown
    // (its bridge token already checked), whose URL is page_url; its
    // document token names the document that sent it. The first message of
    // a new document (bridge::is_document_message) makes it live; a message
    // of another document is dropped. The rest goes to the host, and its
    // reply back to this document only.
    void message_from_page(std::string_view page_url, std::string_view document_token, std::string_view json_text);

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

    // The page pump's native part.
    //
    // Any thread: runs task on the UI thread later, ahead of other UI work
    // where the backend can (the user feels a late key press).
    virtual void post_flush(std::function<void()> task) = 0;
    // UI thread: as post_flush, but no sooner than delay from now. Only
    // windows with paced flushes or a flush timer are asked.
    virtual void post_flush_after(std::chrono::microseconds delay, std::function<void()> task);
    // Whether post_flush_after waits its delay (the backend has a timer for
    // it; paced windows have one). Events that the document shown may not
    // take are held for the next one only then, since dropping those past
    // their time needs the timer: the default post_flush_after runs its
    // task at once, and watching held events through it would post task
    // after task until they expire, which keeps a Win32 message loop from
    // ever seeing its WM_QUIT.
    [[nodiscard]] virtual bool has_flush_timer() const { return m_pacing.has_value(); }
    // UI thread: hands the document whose token is document_token the
    // batch's JSON text (a "batch" message, host/bridge/protocol.hpp); the
    // document shown by the time it arrives takes it only if that is the
    // one. done runs on the UI thread, once, when the page has run it
    // (taken true) or could not (the document is gone, the web view failed):
    // the next batch leaves only then.
    virtual void deliver_batch(std::string text, const std::string& document_token,
                               std::function<void(bool taken)> done) = 0;

    const std::string m_label;
    const std::string m_token;
    WindowConfig m_config;
    const std::weak_ptr<WindowHost> m_host;
    std::atomic<bool> m_alive{true};

private:
    // hosted_window_pump.cpp
    // Any thread: asks the UI thread for a flush: `owed` when the outbox
    // asked for one, `urgent` when a reply waits.
    void request_flush(bool owed, bool urgent);
    void schedule_flush(bool owed, bool urgent);  // UI thread
    std::size_t flush();                          // UI thread; the messages of the batch that left
    // The event a page message listens to, if it is a "listen" call.
    [[nodiscard]] static std::optional<std::string> listened_event(std::string_view json_text);
    // UI thread: while events are held, a timer drops those past their time.
    void watch_held_events();

    // Events and replies on their way into the page (any thread in, the UI
    // thread out), the document they are for, and when the next batch may
    // leave (UI thread; a timer is armed for a later flush).
    bridge::Outbox m_outbox;
    Document m_document;
    std::optional<bridge::FlushPacing> m_pacing;
    bool m_flush_timer_armed = false;
    bool m_expiry_armed = false;

    std::optional<PhysicalPosition> m_last_position;
    std::vector<std::function<void(PhysicalPosition)>> m_moved_handlers;
    std::vector<std::function<void()>> m_close_handlers;
};

}  // namespace tarnwick::host
