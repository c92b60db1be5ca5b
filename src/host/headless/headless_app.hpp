#pragma once

// An in-process backend without a display, for tests: windows are plain
// state, page calls are made with invoke(), and every emitted event is
// recorded. It starts and ends through the shared start-up path
// (host/startup.hpp), on a thread of its own that stands in for the UI
// thread while the facilities, the set-up step and the exit hooks run; the
// caller waits meanwhile. In between, the event loop is the caller's turn:
// invoke/menu_event run the call on the caller's thread, which then stands
// in for the UI thread. Thread-safe where the real host is (handle, emit,
// recorded events).

#include "host/app_builder.hpp"
#include "host/context.hpp"
#include "host/window.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::host::headless {

struct EmittedEvent {
    std::string event;
    json::value payload;
    std::optional<std::string> source;  // source window label; none for app-wide emits
    std::string target;                 // the receiving window's label
    bool operator==(const EmittedEvent&) const = default;
};

// The outcome of a page call: resolved (ok) with a value, or rejected with a
// text in value.
struct CallOutcome {
    bool ok = false;
    json::value value;
    bool completed = false;  // false when nothing completed the call
};

namespace detail {
class Runtime;
}

class HeadlessApp {
public:
    // Starts the application as the real host does and returns once its
    // event loop runs. A facility that hands over to another copy ends the
    // start with status 0 before any window: the application returned has
    // then ended, with no window, and finish() answers 0. An error of a
    // facility or of the set-up step is returned.
    [[nodiscard]] static Result<std::unique_ptr<HeadlessApp>> build(AppSpec spec, Context ctx);
    // An application with the configuration's window and nothing registered.
    [[nodiscard]] static std::unique_ptr<HeadlessApp> with_window(Context ctx);
    // Finishes the application (see finish()).
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    [[nodiscard]] AppHandle handle() const;

    // Ends the event loop, as closing the main window does, waits for the
    // facilities' exit hooks and returns the exit status: the code of the
    // last AppHandle::exit, otherwise 0. Page calls made afterwards are
    // not routed (nothing completes them). Later calls answer the same.
    int finish();

    // A page call from the window's page at page_url ("greet",
    // "window-state/save_window_state"), through the access check.
    CallOutcome invoke(std::string_view window_label, std::string_view page_url, std::string_view command,
                       json::object args = {});
    // A built-in page service call, through the access check.
    CallOutcome builtin(std::string_view window_label, std::string_view page_url, std::string_view group,
                        std::string_view operation, json::object args = {});
    // The page emits an event (window.tarnwick.emit).
    CallOutcome page_emit(std::string_view window_label, std::string_view page_url, std::string_view event,
                          json::value payload);
    void menu_event(std::string_view window_label, std::string_view id);

    // Every event delivered so far, in delivery order.
    [[nodiscard]] std::vector<EmittedEvent> events() const;
    void clear_events();
    // Waits until an event of this name has been delivered.
    [[nodiscard]] std::optional<EmittedEvent> wait_for_event(std::string_view name, std::chrono::milliseconds timeout);

    // Fault injection: closes the window (look-ups then find nothing), or
    // makes its emits fail with this host error text.
    void close_window(std::string_view label);
    void fail_emits(std::string_view label, std::optional<std::string> error_text);

private:
    HeadlessApp(std::shared_ptr<detail::Runtime> runtime, std::thread ui_thread);
    std::shared_ptr<detail::Runtime> m_runtime;
    std::thread m_ui_thread;  // runs the start-up path; joined by finish()
};

}  // namespace tarnwick::host::headless
