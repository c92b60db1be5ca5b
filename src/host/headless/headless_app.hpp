#pragma once

// An in-process backend without a display, for tests: one more backend of
// the application core (host/app_core.hpp) whose windows have no native
// window (headless_window.hpp) and whose pages record what they are handed
// (headless_record.hpp). Window handling, the page pump and the routing of
// page calls are the shipped program's.
//
// It runs on a thread of its own, the UI thread, through the shared
// start-up path (host/startup.hpp); its event loop runs the tasks posted
// to that thread. The test's calls (invoke, menu_event, close_window, ...)
// run there too, and the test waits for them and for the page to have run
// what they sent it. Thread-safe where the real host is (handle, emit,
// recorded events).

#include "host/app_builder.hpp"
#include "host/context.hpp"
#include "host/headless/headless_record.hpp"
#include "host/window.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::host::headless {

namespace detail {
class Application;
struct Run;
}  // namespace detail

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

    // Ends the event loop (unless AppHandle::exit or closing the main window
    // already did), waits for the facilities' exit hooks and returns the
    // exit status: the code of the first AppHandle::exit, otherwise 0. Page
    // calls made afterwards are not routed (nothing completes them). Later
    // calls answer the same.
    int finish();

    // A page call from the window's page at page_url ("greet",
    // "window-state/save_window_state"), through the access check. The
    // outcome is the reply the page had been handed when the call and the
    // work it posted were done; a call completed later on another thread is
    // not completed yet.
    CallOutcome invoke(std::string_view window_label, std::string_view page_url, std::string_view command,
                       json::object args = {});
    // A built-in page service call, through the access check.
    CallOutcome builtin(std::string_view window_label, std::string_view page_url, std::string_view group,
                        std::string_view operation, json::object args = {});
    // The page emits an event (window.tarnwick.emit).
    CallOutcome emit_from_page(std::string_view window_label, std::string_view page_url, std::string_view event,
                               json::value payload);
    void menu_event(std::string_view window_label, std::string_view id);

    // Every event the pages have been handed so far, in the order they ran
    // them (once the work posted before the call is done).
    [[nodiscard]] std::vector<EmittedEvent> events() const;
    void clear_events();
    // Waits until an event of this name has been handed to a page.
    [[nodiscard]] std::optional<EmittedEvent> wait_for_event(std::string_view name, std::chrono::milliseconds timeout);

    // Faults, as a user or a page brings them about. close_window closes the
    // window as its close button does; closing the main window ends the
    // application, and close_window returns once it has ended. fill_queue
    // makes the window's page stop running its batches and fills its
    // window's queue: every event for it is refused from then on.
    void close_window(std::string_view label);
    void fill_queue(std::string_view label);

private:
    HeadlessApp(std::shared_ptr<detail::Run> run, std::thread ui_thread);

    // Runs task on the UI thread and waits for it; false when the event
    // loop no longer runs tasks.
    bool on_ui(const std::function<void()>& task) const;
    // Waits until the UI thread has nothing left to do (the pages have run
    // what was sent them), unless the event loop has ended.
    void settle() const;
    CallOutcome send(std::string_view window_label, std::string_view page_url, json::object message);

    std::shared_ptr<detail::Run> m_run;
    std::thread m_ui_thread;  // runs the start-up path; joined by finish()
    std::uint64_t m_next_call = 0;
};

}  // namespace tarnwick::host::headless
