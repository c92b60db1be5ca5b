/*
 * Runs an application without a display by giving the shared start-up path a backend made of plain
 * state. HeadlessApp::build() starts a thread on which run_application() drives Runtime; once
 * run_loop() is reached, that thread sleeps until finish() wakes it. In between, page calls go
 * from the caller's thread through send() to the router, and emits end in Runtime::record(), which
 * appends to one event list that the caller can read or wait on. Runtime owns the windows, while a
 * window holds Runtime only weakly, so the two do not keep each other alive.
 */
#include "host/headless/headless_app.hpp"

#include "host/event_listeners.hpp"
#include "host/ipc_router.hpp"
#include "host/startup.hpp"
#include "platform/executable_dir.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tarnwick::host::headless {
namespace detail {

// Runtime names this type in its members before it is defined, so the Runtime methods that need
// the whole type are defined below HeadlessWindow.
class HeadlessWindow;

// The shared state behind every handle and window of one headless app, and
// the backend that the start-up path drives.
class Runtime final : public AppRuntime, public Backend, public std::enable_shared_from_this<Runtime> {
public:
    Runtime(Context ctx, std::vector<MenuHandler> menu_handlers)
        : m_ctx(std::move(ctx)), m_menu_handlers(std::move(menu_handlers)) {}

    std::shared_ptr<Window> get_window(std::string_view label) const override;
    std::vector<std::shared_ptr<Window>> windows() const override;
    // Makes one record per window, with no source label: with windows `a` and `b` one call adds
    // two events, and with no window it adds none. windows() returns a copy and has released
    // m_mutex by the time record() takes it again; the mutex is not recursive, so holding it
    // across the loop would deadlock.
    Status emit_all(std::string_view event, json::value payload) override {
        for (const auto& w : windows()) record(event, payload, std::nullopt, w->label());
        return {};
    }
    // Handlers added here run from page_emit(); emit_all() and the windows' own emits are recorded
    // without calling them.
    void listen(std::string event, std::function<void(const json::value&)> handler) override {
        m_listeners.add(std::move(event), std::move(handler));
    }
    Result<std::filesystem::path> resource_dir() const override {
        auto dir = platform::executable_dir();
        if (!dir) return fail("Failed to resolve the executable's folder", dir.error());
        return *dir;
    }
    const Context& context() const override { return m_ctx; }
    // Records the status that the loop ends with; the loop itself ends when
    // the caller finishes the application.
    void exit(int code) override {
        // The last code wins: exit(3) followed by exit(0) leaves 0. run_loop() reads it once on
        // its way out, so it has to be set before the loop wakes.
        std::lock_guard lock(m_mutex);
        m_exit_code = code;
    }

    // Backend
    AppHandle handle() override { return AppHandle(shared_from_this()); }
    void set_router(std::unique_ptr<IpcRouter> router) override { m_router = std::move(router); }
    void page_emit(std::string event, json::value payload, const std::string& source_label) override {
        // The host's listeners run first, on the calling thread and without m_mutex, so a handler
        // may itself emit or look up windows.
        m_listeners.dispatch(event, payload);
        for (const auto& w : windows()) record(event, payload, source_label, w->label());
    }
    Result<std::shared_ptr<Window>> create_window(const Menu*) override;
    // A headless window is as its configuration says from the start.
    void show_windows() override {}
    int run_loop() override {
        std::unique_lock lock(m_mutex);
        // Entering this phase is what releases the caller blocked in wait_until_started(). The
        // wait below gives m_mutex up, so both sides can share it.
        m_phase = Phase::running;
        m_cv.notify_all();
        // The predicate covers a finish requested before the loop got here: the flag is already
        // set, and the wait returns at once instead of missing the notification.
        m_cv.wait(lock, [this] { return m_finish_requested; });
        return m_exit_code.value_or(0);
    }

    // The start-up path has returned: with the exit status, or with the
    // error that stopped the start.
    void ended(Result<int> result) {
        {
            std::lock_guard lock(m_mutex);
            m_phase = Phase::ended;
            m_result = std::move(result);
        }
        m_cv.notify_all();
    }
    // Waits until the loop runs or the start-up path has returned; the
    // error that stopped the start, if one did.
    std::optional<Error> wait_until_started() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_phase != Phase::starting; });
        // Only an error counts as a failed start. A start that ended with a status and never ran
        // the loop gives nullopt, so build() then returns an application that has already ended.
        if (m_phase == Phase::ended && !m_result) return m_result.error();
        return std::nullopt;
    }
    void request_finish() {
        {
            std::lock_guard lock(m_mutex);
            m_finish_requested = true;
        }
        m_cv.notify_all();
    }
    int exit_status() const {
        std::lock_guard lock(m_mutex);
        // Gives 0 both before ended() has stored a result and when that result is an error;
        // finish() therefore joins the thread before asking.
        return m_result.value_or(0);
    }

    // The single place where events enter the list, one entry per receiving window. The lock is
    // dropped before the notification, so a woken waiter does not run straight into a held mutex.
    void record(std::string_view event, const json::value& payload, std::optional<std::string> source,
                const std::string& target) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(event), payload, std::move(source), target});
        }
        m_event_cv.notify_all();
    }

    std::shared_ptr<HeadlessWindow> add_window(std::string label);
    std::shared_ptr<HeadlessWindow> find(std::string_view label) const;
    void remove_window(std::string_view label) {
        std::lock_guard lock(m_mutex);
        // Drops only the map's reference: a window that somebody still holds lives on. The lookup
        // in find() takes the string_view directly, but this erase is given a std::string key.
        m_windows.erase(std::string(label));
    }

    // Goes from starting to running to ended, or straight from starting to ended when the start-up
    // path returns without running the loop.
    enum class Phase { starting, running, ended };

    Context m_ctx;
    const std::vector<MenuHandler> m_menu_handlers;
    EventListeners m_listeners;
    // Set and dropped by the start-up path on the app's thread while the
    // caller waits; used by the caller in between.
    std::unique_ptr<IpcRouter> m_router;

    // Guards the mutable state declared below it. Handlers and listeners are called without it,
    // since they may come back into this class.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;  // the phase and the finish request
    // Events only: the app's thread waits on m_cv for the whole run, and
    // waking it for every event cost a flood of key presses a context
    // switch each.
    std::condition_variable m_event_cv;
    std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> m_windows;
    std::vector<EmittedEvent> m_events;
    // Empty until exit() is called, which run_loop() turns into status 0.
    std::optional<int> m_exit_code;
    Phase m_phase = Phase::starting;
    bool m_finish_requested = false;
    // Meaningful once m_phase is ended; ended() sets both under one lock so that a waiter never
    // sees the phase without its result.
    Result<int> m_result = 0;
};

// A window without a display: geometry is plain state, emits are recorded.
class HeadlessWindow final : public Window {
public:
    HeadlessWindow(std::weak_ptr<Runtime> runtime, std::string label, const WindowConfig& cfg)
        : m_runtime(std::move(runtime)),
          m_label(std::move(label)),
          m_title(cfg.title),
          m_size{static_cast<std::uint32_t>(cfg.width), static_cast<std::uint32_t>(cfg.height)},
          m_decorated(cfg.decorations),
          m_visible(cfg.visible) {}

    const std::string& label() const override { return m_label; }

    Status emit(std::string_view event, json::value payload) override {
        auto rt = alive();
        if (!rt) return fail("window `" + m_label + "` is gone");
        if (auto err = emit_error()) return fail(*err);
        // Source and target are both this window. By now the window's own mutex has been released
        // by alive() and emit_error(), so it is never held while Runtime's is taken.
        rt->record(event, payload, m_label, m_label);
        return {};
    }
    Status emit_from(std::string_view event, json::value payload) override {
        auto rt = alive();
        if (!rt) return fail("window `" + m_label + "` is gone");
        if (auto err = emit_error()) return fail(*err);
        // Reaches every window, this one included, with this window as the source.
        for (const auto& w : rt->windows()) rt->record(event, payload, m_label, w->label());
        return {};
    }
    // Answers at once with m_answer, which starts as `no`, so a caller on any thread never blocks
    // here.
    Result<Answer> ask(std::string title, std::string text) override {
        std::lock_guard lock(m_mutex);
        m_questions.emplace_back(std::move(title), std::move(text));
        return m_answer;
    }

    Result<std::string> title() const override { return locked(m_title); }
    Status set_title(std::string_view title) override { return set(m_title, std::string(title)); }
    std::string url() const override {
        auto rt = m_runtime.lock();
        // The page address comes from the application's context, so it is the same for each window
        // and becomes empty once Runtime is gone.
        return rt ? std::string(rt->m_ctx.page_url().buffer()) : std::string();
    }

    Result<bool> is_devtools_open() const override { return locked(m_devtools); }
    Status open_devtools() override { return set(m_devtools, true); }
    Status close_devtools() override { return set(m_devtools, false); }

    Result<PhysicalSize> inner_size() const override { return locked(m_size); }
    Result<PhysicalSize> outer_size() const override { return locked(m_size); }
    Result<PhysicalPosition> inner_position() const override { return locked(m_position); }
    Result<PhysicalPosition> outer_position() const override { return locked(m_position); }
    Result<double> scale_factor() const override { return 1.0; }
    Result<bool> is_maximized() const override { return locked(m_maximized); }
    Result<bool> is_minimized() const override { return false; }
    Result<bool> is_visible() const override { return locked(m_visible); }
    Result<bool> is_decorated() const override { return locked(m_decorated); }
    Result<bool> is_fullscreen() const override { return locked(m_fullscreen); }
    Result<bool> is_focused() const override { return true; }
    Result<bool> is_resizable() const override { return true; }

    Status set_inner_size(LogicalSize size) override {
        // The scale factor is fixed at 1.0, so logical and physical sizes are the same numbers:
        // 800 by 600 is stored as 800 by 600.
        return set(m_size,
                   PhysicalSize{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)});
    }
    Status set_outer_position(PhysicalPosition position) override {
        // The new position is stored before the handler runs, so a handler that asks for the
        // position sees the new one. A closed window returns the error here and its handler is not
        // called.
        if (auto s = set(m_position, position); !s) return s;
        std::function<void(PhysicalPosition)> handler;
        {
            std::lock_guard lock(m_mutex);
            // Copied out so that it runs without m_mutex: a handler that calls any locked getter
            // would otherwise deadlock.
            handler = m_on_moved;
        }
        if (handler) handler(position);
        return {};
    }
    Status set_maximized(bool v) override { return set(m_maximized, v); }
    Status set_visible(bool v) override { return set(m_visible, v); }
    Status set_decorated(bool v) override { return set(m_decorated, v); }
    Status set_fullscreen(bool v) override { return set(m_fullscreen, v); }
    Status set_focus() override { return alive() ? Status{} : fail("window `" + m_label + "` is gone"); }

    Result<std::vector<Monitor>> available_monitors() const override { return std::vector<Monitor>{monitor()}; }
    Result<std::optional<Monitor>> current_monitor() const override { return std::optional<Monitor>(monitor()); }
    Result<std::optional<Monitor>> primary_monitor() const override { return std::optional<Monitor>(monitor()); }

    void on_moved(std::function<void(PhysicalPosition)> handler) override {
        std::lock_guard lock(m_mutex);
        // Holds a single handler; a later registration replaces the earlier one.
        m_on_moved = std::move(handler);
    }
    void on_close_requested(std::function<void()> handler) override {
        std::lock_guard lock(m_mutex);
        m_on_close = std::move(handler);
    }

    // As a real window: the close handler runs while the window still
    // answers, then it is gone.
    void close() {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_on_close;
        }
        // Runs before m_closed is set and without the lock, so the handler can still read, change
        // and emit from the window.
        if (handler) handler();
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void fail_emits(std::optional<std::string> text) {
        std::lock_guard lock(m_mutex);
        m_emit_error = std::move(text);
    }

private:
    static Monitor monitor() { return Monitor{"headless", {0, 0}, {1920, 1080}, 1.0}; }

    // Gives the Runtime to emit through, or null when the window is closed or the Runtime no
    // longer exists. The returned pointer keeps the Runtime alive for the rest of the caller's
    // work.
    std::shared_ptr<Runtime> alive() const {
        std::lock_guard lock(m_mutex);
        return m_closed ? nullptr : m_runtime.lock();
    }
    std::optional<std::string> emit_error() const {
        std::lock_guard lock(m_mutex);
        return m_emit_error;
    }
    // Takes the field by reference so that the copy is made under the lock, together with the
    // check that the window is still open.
    template <class T>
    Result<T> locked(const T& field) const {
        std::lock_guard lock(m_mutex);
        if (m_closed) return fail("window `" + m_label + "` is gone");
        return field;
    }
    // T is deduced from both arguments, which must agree exactly; that is why set_title() builds a
    // std::string and set_inner_size() a PhysicalSize first.
    template <class T>
    Status set(T& field, T value) {
        std::lock_guard lock(m_mutex);
        if (m_closed) return fail("window `" + m_label + "` is gone");
        field = std::move(value);
        return {};
    }

    // Weak because Runtime's map owns the windows; a strong pointer would form a cycle that never
    // gets freed.
    std::weak_ptr<Runtime> m_runtime;
    std::string m_label;
    // Guards the fields below; m_label above never changes after construction and is read without
    // it.
    mutable std::mutex m_mutex;
    std::string m_title;
    PhysicalSize m_size;
    PhysicalPosition m_position;
    bool m_decorated = true;
    bool m_visible = true;
    bool m_maximized = false;
    bool m_fullscreen = false;
    bool m_devtools = false;
    bool m_closed = false;
    Answer m_answer = Answer::no;
    std::vector<std::pair<std::string, std::string>> m_questions;
    // While set, emit() and emit_from() of this window fail with this text. Events sent by others
    // are still recorded for it.
    std::optional<std::string> m_emit_error;
    std::function<void(PhysicalPosition)> m_on_moved;
    std::function<void()> m_on_close;
};

std::shared_ptr<Window> Runtime::get_window(std::string_view label) const { return find(label); }

std::vector<std::shared_ptr<Window>> Runtime::windows() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& [label, w] : m_windows) out.push_back(w);
    return out;
}

// The menu is ignored: menu_event() calls the handlers directly, without any menu to click.
Result<std::shared_ptr<Window>> Runtime::create_window(const Menu*) {
    return add_window(std::string(m_ctx.config.window.label));
}

std::shared_ptr<HeadlessWindow> Runtime::add_window(std::string label) {
    // The label is copied into the window here and moved into the map key below, so this order
    // matters. weak_from_this() needs a Runtime owned by a shared_ptr, as build() makes it.
    auto window = std::make_shared<HeadlessWindow>(weak_from_this(), label, m_ctx.config.window);
    std::lock_guard lock(m_mutex);
    m_windows[std::move(label)] = window;
    return window;
}

std::shared_ptr<HeadlessWindow> Runtime::find(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

}  // namespace detail

HeadlessApp::HeadlessApp(std::shared_ptr<detail::Runtime> runtime, std::thread ui_thread)
    : m_runtime(std::move(runtime)), m_ui_thread(std::move(ui_thread)) {}

HeadlessApp::~HeadlessApp() { finish(); }

Result<std::unique_ptr<HeadlessApp>> HeadlessApp::build(AppSpec spec, Context ctx) {
    // The menu handlers are taken out of the spec before the rest of it moves to the thread; the
    // other way round they would already be gone.
    auto rt = std::make_shared<detail::Runtime>(std::move(ctx), std::move(spec.menu_handlers));
    std::thread ui_thread([rt, spec = std::move(spec)]() mutable { rt->ended(run_application(std::move(spec), *rt)); });
    // The thread gets its owner before the wait below: if the start failed, returning destroys the
    // application, whose destructor joins the thread. A std::thread destroyed while joinable would
    // terminate the process. Plain `new` is used because the constructor is private.
    std::unique_ptr<HeadlessApp> app(new HeadlessApp(rt, std::move(ui_thread)));
    if (auto stopped = rt->wait_until_started()) return std::unexpected(std::move(*stopped));
    return app;
}

std::unique_ptr<HeadlessApp> HeadlessApp::with_window(Context ctx) {
    // With nothing registered nothing can fail: no facility, no set-up
    // step, and a headless window is always made.
    return build({}, std::move(ctx)).value();
}

int HeadlessApp::finish() {
    // After the first call the thread is no longer joinable, so later calls and the destructor
    // skip to the stored status. The request has to come before the join, or the loop would never
    // wake.
    if (m_ui_thread.joinable()) {
        m_runtime->request_finish();
        m_ui_thread.join();
    }
    return m_runtime->exit_status();
}

AppHandle HeadlessApp::handle() const { return AppHandle(m_runtime); }

namespace {

CallOutcome send(detail::Runtime& rt, std::string_view window_label, std::string_view page_url, json::object message) {
    if (!rt.m_router) return {};  // the application has ended
    auto window = rt.find(window_label);
    // An unknown label is a completed rejection, unlike the ended application above, where nothing
    // completes the call.
    if (!window) return {false, "window not found", true};
    // A constant id is enough, because each call brings its own reply callback and that callback
    // ignores the id.
    message["id"] = 1;
    // A call completed later (from another thread) must not write into this
    // frame: the outcome is shared, and the caller sees what completed so far.
    auto outcome = std::make_shared<CallOutcome>();
    auto mutex = std::make_shared<std::mutex>();
    rt.m_router->handle_message(window, page_url, json::serialize(message),
                                [outcome, mutex](std::uint64_t, bool ok, json::value value) {
                                    std::lock_guard lock(*mutex);
                                    *outcome = {ok, std::move(value), true};
                                });
    // Locked only after handle_message() has returned, since a reply made during that call locks
    // the same mutex on this thread. If no reply has come yet, the copy still says completed =
    // false.
    std::lock_guard lock(*mutex);
    return *outcome;
}

}  // namespace

CallOutcome HeadlessApp::invoke(std::string_view window_label, std::string_view page_url, std::string_view command,
                                json::object args) {
    return send(*m_runtime, window_label, page_url, {{"kind", "invoke"}, {"cmd", command}, {"args", std::move(args)}});
}

CallOutcome HeadlessApp::builtin(std::string_view window_label, std::string_view page_url, std::string_view group,
                                 std::string_view operation, json::object args) {
    return send(*m_runtime, window_label, page_url,
                {{"kind", "builtin"}, {"group", group}, {"op", operation}, {"args", std::move(args)}});
}

CallOutcome HeadlessApp::page_emit(std::string_view window_label, std::string_view page_url, std::string_view event,
                                   json::value payload) {
    return send(*m_runtime, window_label, page_url,
                {{"kind", "emit"}, {"event", event}, {"payload", std::move(payload)}});
}

void HeadlessApp::menu_event(std::string_view window_label, std::string_view id) {
    // For an unknown label the window is null and the handlers are called all the same, in the
    // order they were registered.
    MenuEvent event{std::string(id), m_runtime->find(window_label)};
    for (const auto& handler : m_runtime->m_menu_handlers) handler(event);
}

std::vector<EmittedEvent> HeadlessApp::events() const {
    std::lock_guard lock(m_runtime->m_mutex);
    // Returns a copy made under the lock, so events recorded later do not alter what the caller
    // holds.
    return m_runtime->m_events;
}

void HeadlessApp::clear_events() {
    std::lock_guard lock(m_runtime->m_mutex);
    m_runtime->m_events.clear();
}

std::optional<EmittedEvent> HeadlessApp::wait_for_event(std::string_view name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_runtime->m_mutex);
    std::optional<EmittedEvent> found;
    // Searches the list from its start, so an event recorded before the call matches immediately
    // and the earliest of that name is returned. To wait for a fresh one, call clear_events()
    // first. The match is copied while the lock is held, because the list may grow or be cleared
    // afterwards; a timeout gives nullopt.
    m_runtime->m_event_cv.wait_for(lock, timeout, [&] {
        auto it = std::ranges::find_if(m_runtime->m_events, [&](const EmittedEvent& e) { return e.event == name; });
        if (it != m_runtime->m_events.end()) found = *it;
        return found.has_value();
    });
    return found;
}

void HeadlessApp::close_window(std::string_view label) {
    if (auto window = m_runtime->find(label)) {
        // The window leaves the map only after its close handler has run, so the handler can still
        // find it by label.
        window->close();
        m_runtime->remove_window(label);
    }
}

void HeadlessApp::fail_emits(std::string_view label, std::optional<std::string> error_text) {
    // Passing nullopt makes the window's emits succeed again; an unknown label does nothing.
    if (auto window = m_runtime->find(label)) window->fail_emits(std::move(error_text));
}

}  // namespace tarnwick::host::headless
