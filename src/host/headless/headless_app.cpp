#include "host/headless/headless_app.hpp"

#include "host/app_core.hpp"
#include "host/bridge/protocol.hpp"
#include "host/headless/headless_window.hpp"
#include "host/startup.hpp"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace tarnwick::host::headless {
namespace detail {

// The running application without a display: its windows are headless
// windows and its event loop runs the tasks posted to its thread.
class Application final : public AppCore {
public:
    // Call on the thread that will run the event loop.
    Application(Context ctx, std::vector<MenuHandler> menu_handlers, std::shared_ptr<Record> record)
        // No page runs the bridge script, so the token is never checked.
        : AppCore(std::move(ctx), std::string(bridge::token_length, '0'), std::move(menu_handlers),
                  "tarnwick::host::headless"),
          m_record(std::move(record)) {}

    // Any thread: the window of this label, as the headless window it is.
    [[nodiscard]] std::shared_ptr<HeadlessWindow> find(std::string_view label) const {
        return std::static_pointer_cast<HeadlessWindow>(get_window(label));
    }

    // Any thread: queues task for the event loop; false (task dropped) once
    // the loop has ended or never will run.
    bool post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) return false;
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_one();
        return true;
    }
    // Any thread: whether a task waits for the event loop.
    [[nodiscard]] bool tasks_waiting() const {
        std::lock_guard lock(m_mutex);
        return !m_tasks.empty();
    }
    // Any thread, once the start-up path has returned: drops the tasks that
    // wait (their waiters wake) and every later one.
    void close_queue() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_tasks);
        }
    }

    // Set when the event loop starts: the start-up has succeeded.
    std::function<void()> on_loop_start;

private:
    Result<std::shared_ptr<HostedWindow>> make_window(const WindowOptions& options) override {
        return std::make_shared<HeadlessWindow>(
            options, weak_from_this(),
            [weak = weak_from_this()](std::function<void()> task) {
                if (auto self = std::static_pointer_cast<Application>(weak.lock())) self->post(std::move(task));
            },
            m_record);
    }

    // Runs the tasks in the order they were posted until end_loop, and then
    // those that were posted before it.
    void run_event_loop() override {
        if (on_loop_start) on_loop_start();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_posted.wait(lock, [this] { return m_end || !m_tasks.empty(); });
            if (m_tasks.empty()) break;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
        m_closed = true;
    }
    void end_loop(int /*code*/) override {
        std::lock_guard lock(m_mutex);
        m_end = true;
    }
    void post_to_ui(std::function<void()> task) override { (void)post(std::move(task)); }

    const std::shared_ptr<Record> m_record;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
    bool m_end = false;     // end_loop was called
    bool m_closed = false;  // no task runs any more
};

// One run of the application, shared by the test's thread and the UI
// thread.
struct Run {
    // Goes from starting to running to ended, or straight from starting to ended when the start-up
    // path returns without running the loop.
    enum class Phase { starting, running, ended };

    std::shared_ptr<Record> record = std::make_shared<Record>();

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Application> app;  // set once it exists
    Phase phase = Phase::starting;
    Result<int> result = 0;  // the start-up path's, once ended

    void enter(Phase next) {
        {
            std::lock_guard lock(mutex);
            phase = next;
        }
        changed.notify_all();
    }
};

}  // namespace detail

HeadlessApp::HeadlessApp(std::shared_ptr<detail::Run> run, std::thread ui_thread)
    : m_run(std::move(run)), m_ui_thread(std::move(ui_thread)) {}

HeadlessApp::~HeadlessApp() { finish(); }

Result<std::unique_ptr<HeadlessApp>> HeadlessApp::build(AppSpec spec, Context ctx) {
    auto run = std::make_shared<detail::Run>();
    std::thread ui_thread([run, spec = std::move(spec), ctx = std::move(ctx)]() mutable {
        auto app = std::make_shared<detail::Application>(std::move(ctx), std::move(spec.menu_handlers), run->record);
        // Weak: the application is the run's, which must not be its own.
        app->on_loop_start = [weak = std::weak_ptr(run)] {
            if (auto kept = weak.lock()) kept->enter(detail::Run::Phase::running);
        };
        {
            std::lock_guard lock(run->mutex);
            run->app = app;
        }
        Result<int> result = run_application(std::move(spec), *app);
        app->shutdown();
        app->close_queue();
        {
            std::lock_guard lock(run->mutex);
            run->result = std::move(result);
        }
        run->enter(detail::Run::Phase::ended);
    });
    std::unique_ptr<HeadlessApp> headless(new HeadlessApp(run, std::move(ui_thread)));
    std::unique_lock lock(run->mutex);
    run->changed.wait(lock, [&] { return run->phase != detail::Run::Phase::starting; });
    if (run->phase == detail::Run::Phase::ended && !run->result) {
        Error error = run->result.error();
        lock.unlock();
        return std::unexpected(std::move(error));
    }
    return headless;
}

std::unique_ptr<HeadlessApp> HeadlessApp::with_window(Context ctx) {
    // With nothing registered nothing can fail: no facility, no set-up
    // step, and a headless window is always made.
    return build({}, std::move(ctx)).value();
}

int HeadlessApp::finish() {
    if (m_ui_thread.joinable()) {
        m_run->app->exit(0);  // a status given before stands
        m_ui_thread.join();
    }
    std::lock_guard lock(m_run->mutex);
    return m_run->result.value_or(0);
}

AppHandle HeadlessApp::handle() const { return m_run->app->handle(); }

bool HeadlessApp::on_ui(const std::function<void()>& task) const {
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    if (!m_run->app->post([task, done] {
            task();
            done->set_value();
        }))
        return false;
    // A task dropped because the loop ended breaks the promise, which
    // wakes this wait as well.
    try {
        ran.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

void HeadlessApp::settle() const {
    // Flushes post flushes, and a batch run may ask for the next one: wait
    // until a turn of the loop finds nothing after it.
    bool idle = false;
    while (!idle) {
        if (!on_ui([&] { idle = !m_run->app->tasks_waiting(); })) return;
    }
}

CallOutcome HeadlessApp::send(std::string_view window_label, std::string_view page_url, json::object message) {
    const std::uint64_t id = ++m_next_call;
    message["id"] = id;
    const std::string text = json::serialize(message);
    bool found = false;
    if (!on_ui([&] {
            auto window = m_run->app->find(window_label);
            found = window != nullptr;
            if (window) window->page_sends(page_url, text);
        }))
        return {};  // the application has ended
    if (!found) return {false, "window not found", true};
    settle();
    return m_run->record->reply_to(id).value_or(CallOutcome{});
}

CallOutcome HeadlessApp::invoke(std::string_view window_label, std::string_view page_url, std::string_view command,
                                json::object args) {
    return send(window_label, page_url, {{"kind", "invoke"}, {"cmd", command}, {"args", std::move(args)}});
}

CallOutcome HeadlessApp::builtin(std::string_view window_label, std::string_view page_url, std::string_view group,
                                 std::string_view operation, json::object args) {
    return send(window_label, page_url,
                {{"kind", "builtin"}, {"group", group}, {"op", operation}, {"args", std::move(args)}});
}

CallOutcome HeadlessApp::emit_from_page(std::string_view window_label, std::string_view page_url,
                                        std::string_view event, json::value payload) {
    return send(window_label, page_url, {{"kind", "emit"}, {"event", event}, {"payload", std::move(payload)}});
}

void HeadlessApp::menu_event(std::string_view window_label, std::string_view id) {
    (void)on_ui([&] { m_run->app->menu_event(m_run->app->find(window_label), std::string(id)); });
    settle();
}

std::vector<EmittedEvent> HeadlessApp::events() const {
    settle();
    return m_run->record->events();
}

void HeadlessApp::clear_events() {
    settle();
    m_run->record->clear_events();
}

std::optional<EmittedEvent> HeadlessApp::wait_for_event(std::string_view name, std::chrono::milliseconds timeout) {
    return m_run->record->wait_for_event(name, timeout);
}

void HeadlessApp::close_window(std::string_view label) {
    (void)on_ui([&] {
        if (auto window = m_run->app->find(label)) window->close();
    });
    // As in the program: closing the main window, or the last, ends it.
    if (label == m_run->app->context().config.window.label || m_run->app->windows().empty()) finish();
}

void HeadlessApp::fill_queue(std::string_view label) {
    auto window = m_run->app->find(label);
    if (!window) return;
    (void)on_ui([&] { window->stall(); });
    // The first event leaves in a batch the page never runs; the others
    // wait behind it until the queue is full.
    if (!window->emit("tarnwick:filler", nullptr)) return;
    settle();
    while (window->emit("tarnwick:filler", nullptr)) {
    }
}

}  // namespace tarnwick::host::headless
