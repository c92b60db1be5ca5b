// The application state every backend shares, driven through a backend of
// plain state whose event loop runs the tasks posted to the UI thread: when
// the loop ends and with what status, the windows it keeps, how events
// reach the listeners and the windows, and the page pump: which document a
// reply or an event is handed to.

#include "host/app_core.hpp"

#include "embedded_config.hpp"
#include "host/ipc_router.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::host {
namespace {

class PlainWindow final : public HostedWindow {
public:
    using Post = std::function<void(std::function<void()>)>;
    PlainWindow(const WindowOptions& options, std::weak_ptr<WindowHost> host, Post post,
                FlushTiming timing = FlushTiming::at_once)
        : HostedWindow(options, std::move(host), timing), m_url(options.url), m_post(std::move(post)) {
        reload();
    }

    // The document token of the nth document shown.
    static std::string token_of(int document) {
        std::string token = std::to_string(document);
        return std::string(32 - token.size(), '0') + token;
    }
    // What the page does: it sends a bridge message (from the document
    // shown, or one shown before), or the window goes to a new document of
    // the same URL, whose bridge then says it is there.
    void page_says(std::string_view json_text) { message_from_page(m_url, token_of(m_documents), json_text); }
    void page_says_from(int document, std::string_view json_text) {
        message_from_page(m_url, token_of(document), json_text);
    }
    void leave() { document_leaving(); }
    void stay() { document_stayed(); }
    void reload() {
        document_created();
        ++m_documents;
        message_from_page(m_url, token_of(m_documents), R"({"kind":"document"})");
    }
    // The document token each batch was sent to.
    std::vector<std::string> sent_to;
    // Runs the timers set so far, once each, as if they were due.
    void run_timers() {
        auto due = std::move(m_timers);
        m_timers.clear();
        for (auto& task : due) task();
    }
    // The page stops running its batches: events then wait in the outbox.
    bool stalled = false;
    // The messages of every batch the page has run, as JSON text.
    std::vector<std::string> received;

    // The native window goes away, as when the user closes it.
    void close() {
        // The flag is cleared first, so whatever native_window_gone() sets off already finds the
        // window closed, and a destroy() called from there does not close it again.
        m_alive = false;
        native_window_gone();
    }

    void show() override { shown = true; }
    void destroy() override {
        if (m_alive) close();
    }

    Result<std::string> title() const override {
        return guarded(m_alive.load(), 0, [](int) { return std::string("t"); });
    }
    Status set_title(std::string_view) override {
        return guarded(m_alive.load(), 0, [](int) {});
    }
    std::string url() const override { return m_url; }
    Result<bool> is_devtools_open() const override { return false; }
    Status open_devtools() override { return {}; }
    Status close_devtools() override { return {}; }
    Result<PhysicalSize> inner_size() const override { return PhysicalSize{}; }
    Result<PhysicalSize> outer_size() const override { return PhysicalSize{}; }
    Result<PhysicalPosition> inner_position() const override { return PhysicalPosition{}; }
    Result<PhysicalPosition> outer_position() const override { return PhysicalPosition{}; }
    Result<double> scale_factor() const override { return 1.0; }
    Result<bool> is_maximized() const override { return false; }
    Result<bool> is_minimized() const override { return false; }
    Result<bool> is_visible() const override { return shown; }
    Result<bool> is_decorated() const override { return true; }
    Result<bool> is_fullscreen() const override { return false; }
    Result<bool> is_focused() const override { return false; }
    Result<bool> is_resizable() const override { return true; }
    Status set_inner_size(LogicalSize) override { return {}; }
    Status set_outer_position(PhysicalPosition) override { return {}; }
    Status set_maximized(bool) override { return {}; }
    Status set_visible(bool) override { return {}; }
    Status set_decorated(bool) override { return {}; }
    Status set_fullscreen(bool) override { return {}; }
    Status set_focus() override { return {}; }
    Result<std::vector<Monitor>> available_monitors() const override { return std::vector<Monitor>{}; }
    Result<std::optional<Monitor>> current_monitor() const override { return std::optional<Monitor>{}; }
    Result<std::optional<Monitor>> primary_monitor() const override { return std::optional<Monitor>{}; }

    // A move reported by the native window.
    void report_move(PhysicalPosition position) { moved_to(position); }

    bool shown = false;

private:
    Result<Answer> ask_in_place(const std::string&, const std::string&) override { return Answer::yes; }
    // The question is "shown" by a task of the event loop, which answers no.
    void ask_later(std::string, std::string, std::function<void(Result<Answer>)> done) override {
        m_post([done = std::move(done)] { done(Answer::no); });
    }
    void post_flush(std::function<void()> task) override { m_post(std::move(task)); }
    // A paced window's timers (the next flush, the end of held events) run
    // when the test says.
    void post_flush_after(std::chrono::microseconds, std::function<void()> task) override {
        m_timers.push_back(std::move(task));
    }
    std::vector<std::function<void()>> m_timers;
    void deliver_batch(std::string text, const std::string& document_token, std::function<void(bool)> done) override {
        if (stalled) return;
        sent_to.push_back(document_token);
        const json::value batch = json::parse(text);
        for (const auto& message : batch.at("messages").as_array()) received.push_back(json::serialize(message));
        done(true);
    }

    int m_documents = 0;
    const std::string m_url;
    Post m_post;
};

// The test's thread is the UI thread and runs the loop; tasks may be
// posted from any thread.
class PlainApp final : public AppCore {
public:
    PlainApp(Context ctx, std::vector<MenuHandler> menu_handlers = {})
        : AppCore(std::move(ctx), std::string(32, 'a'), std::move(menu_handlers), "tarnwick::host::test") {}

    // Drops the router when the test ends, as the start-up path does: it
    // holds a handle of the application.
    struct RouterScope {
        PlainApp& app;
        ~RouterScope() { app.set_router(nullptr); }
    };
    // Routes the pages' messages; the command "hold" is answered by the test.
    [[nodiscard]] RouterScope route() {
        set_router(std::make_unique<IpcRouter>(
            handle(),
            [this](const Invocation& call) {
                if (call.command == "hold") {
                    held.push_back(call.responder);
                    return;
                }
                call.responder.resolve(json::value("answer"));
            },
            std::vector<Facility*>{}, nullptr));
        return {*this};
    }
    // Runs the tasks posted so far, and those they post, until none waits
    // (the event loop's work, without the loop).
    void run_posted() {
        for (;;) {
            std::unique_lock lock(m_mutex);
            if (m_tasks.empty()) return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
    }

    void post(std::function<void()> task) { post_to_ui(std::move(task)); }
    std::size_t waiting_tasks() const {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

    std::vector<Responder> held;
    int loops_run = 0;
    // How the windows made from here on pace their batches.
    FlushTiming timing = FlushTiming::at_once;
    // Empty until end_loop() sets it, which is also what stops the loop. It is read without the
    // lock, so end_loop() has to be called on the loop's thread.
    std::optional<int> ended_with;

private:
    Result<std::shared_ptr<HostedWindow>> make_window(const WindowOptions& options) override {
        return std::make_shared<PlainWindow>(
            options, weak_from_this(), [this](std::function<void()> task) { post_to_ui(std::move(task)); }, timing);
    }
    // Runs the tasks as they come until end_loop.
    void run_event_loop() override {
        ++loops_run;
        while (!ended_with) {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [&] { return !m_tasks.empty(); });
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
    }
    void end_loop(int code) override { ended_with = code; }
    void post_to_ui(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_posted.notify_one();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

Context context() { return *make_context(config::embedded_config()); }

std::shared_ptr<PlainWindow> open_window(PlainApp& app) {
    auto window = app.create_window(nullptr);
    EXPECT_TRUE(window) << window.error().chain();
    // make_window() above builds the window, so the cast gives the tests the type that has close()
    // and report_move().
    return std::dynamic_pointer_cast<PlainWindow>(*window);
}

TEST(AppCore, ExitEndsTheLoopFromTheUiThreadWithItsStatus) {
    auto app = std::make_shared<PlainApp>(context());
    app->handle().exit(3);
    app->handle().exit(4);  // the first status stands
    EXPECT_EQ(app->run_loop(), 3);
    // exit() leaves the ending to a task of the loop: end_loop() was called with 3, and the second
    // task stayed in the queue.
    EXPECT_EQ(app->ended_with, 3);
    EXPECT_FALSE(app->is_running());
}

TEST(AppCore, AQuitBeforeTheLoopSkipsIt) {
    auto app = std::make_shared<PlainApp>(context());
    // Unlike exit() above, quit() takes effect at once on the calling thread, so run_loop() only
    // hands back the status.
    app->quit(5);
    EXPECT_EQ(app->run_loop(), 5);
    EXPECT_EQ(app->loops_run, 0);
    EXPECT_FALSE(app->ended_with);  // there was no loop to end
}

TEST(AppCore, ClosingTheMainWindowEndsTheLoopAndForgetsTheWindow) {
    auto app = std::make_shared<PlainApp>(context());
    auto window = open_window(*app);
    ASSERT_TRUE(window);
    const std::string label = window->label();
    EXPECT_EQ(app->get_window(label), window);
    app->show_windows();
    EXPECT_TRUE(window->shown);

    // Queued ahead of the exit, so the close is the first task to run. A status of 0 rather than 7
    // shows that the close ended the loop.
    app->post([&] { window->close(); });
    app->handle().exit(7);  // never runs: the loop has ended
    EXPECT_EQ(app->run_loop(), 0);
    EXPECT_EQ(app->ended_with, 0);
    EXPECT_EQ(app->get_window(label), nullptr);
    EXPECT_TRUE(app->windows().empty());
    // The app has dropped the window, but the test's own shared_ptr keeps the object alive, so
    // calls on it return errors rather than touch a dead object.
    EXPECT_EQ(window->title().error().message, "window `" + label + "` is closed");
    EXPECT_EQ(window->emit_from("e", nullptr).error().message, "window `" + label + "` is closed");
}

TEST(AppCore, EventsReachTheListenersAndEveryWindowWithTheirSource) {
    auto app = std::make_shared<PlainApp>(context());
    const auto routed = app->route();
    auto window = open_window(*app);
    std::vector<json::value> heard;
    app->handle().listen("ping", [&](const json::value& payload) { heard.push_back(payload); });

    app->deliver_page_event("ping", json::value(1), "main");
    EXPECT_TRUE(window->emit_from("pong", nullptr));
    EXPECT_TRUE(app->handle().emit_all("all", nullptr));
    EXPECT_TRUE(window->emit("own", nullptr));
    EXPECT_EQ(heard, std::vector<json::value>{json::value(1)});
    EXPECT_TRUE(window->received.empty()) << "handed over later, on the UI thread";
    app->run_posted();
    EXPECT_EQ(window->received, (std::vector<std::string>{
                                    R"({"kind":"event","event":"ping","windowLabel":"main","payload":1})",
                                    R"({"kind":"event","event":"pong","windowLabel":"main","payload":null})",
                                    R"({"kind":"event","event":"all","windowLabel":null,"payload":null})",
                                    R"({"kind":"event","event":"own","windowLabel":"main","payload":null})",
                                }));
}

TEST(AppCore, AWindowThatCannotTakeAnEventTellsTheEmitter) {
    auto app = std::make_shared<PlainApp>(context());
    const auto routed = app->route();
    auto window = open_window(*app);
    int heard = 0;
    app->handle().listen("ping", [&](const json::value&) { ++heard; });
    window->stalled = true;
    Status queued;
    for (std::size_t i = 0; queued && i <= bridge::Outbox::default_event_limit + 1; ++i) {
        queued = app->handle().emit_all("fill", nullptr);
        app->run_posted();  // the first batch leaves and is never run
    }
    ASSERT_FALSE(queued);
    const std::string full = "window `main` has 4096 events waiting for its page";
    EXPECT_EQ(queued.error().message, full);
    EXPECT_EQ(window->emit_from("pong", nullptr).error().message, full);
    EXPECT_EQ(window->emit("pong", nullptr).error().message, full);
    app->deliver_page_event("ping", json::value(2), "main");  // logged, and the listeners still hear it
    EXPECT_EQ(heard, 1);
}

TEST(PagePump, AReplyReachesOnlyTheDocumentThatMadeTheCall) {
    auto app = std::make_shared<PlainApp>(context());
    const auto routed = app->route();
    auto window = open_window(*app);
    window->page_says(R"({"kind":"invoke","id":1,"cmd":"hold","args":{}})");
    window->page_says(R"({"kind":"invoke","id":2,"cmd":"greet","args":{}})");
    app->run_posted();
    EXPECT_EQ(window->received, std::vector<std::string>{R"({"kind":"reply","id":2,"ok":true,"value":"answer"})"});

    // The window shows a new document of the same page: the first call's
    // reply is not for it, but the events are.
    window->reload();
    ASSERT_EQ(app->held.size(), 1U);
    app->held[0].resolve(json::value("late"));
    EXPECT_TRUE(window->emit("after", nullptr));
    window->page_says(R"({"kind":"invoke","id":1,"cmd":"hold","args":{}})");
    app->run_posted();
    ASSERT_EQ(app->held.size(), 2U);
    app->held[1].resolve(json::value("own"));
    app->run_posted();
    EXPECT_EQ(window->received, (std::vector<std::string>{
                                    R"({"kind":"reply","id":2,"ok":true,"value":"answer"})",
                                    R"({"kind":"event","event":"after","windowLabel":"main","payload":null})",
                                    R"({"kind":"reply","id":1,"ok":true,"value":"own"})",
                                }));
}

// Nothing queued for one document reaches another: what waits when the
// window starts to leave a document is dropped, what comes while it leaves
// waits for the next document's listen, every batch names the document it
// is for, and a message of a document no longer shown goes nowhere.
TEST(PagePump, WhatIsQueuedForADocumentReachesNoOther) {
    auto app = std::make_shared<PlainApp>(context());
    app->timing = FlushTiming::paced;  // a backend that holds events for the next document
    const auto routed = app->route();
    auto window = open_window(*app);
    EXPECT_TRUE(window->emit("before", nullptr));
    window->leave();
    EXPECT_TRUE(window->emit("while-leaving", nullptr));
    app->run_posted();
    EXPECT_TRUE(window->received.empty());

    window->reload();
    window->page_says_from(1, R"({"kind":"invoke","id":5,"cmd":"hold","args":{}})");
    window->page_says_from(1, R"({"kind":"listen","id":6,"event":"before"})");
    app->run_posted();
    EXPECT_TRUE(app->held.empty()) << "the first document's call reached the host";
    EXPECT_TRUE(window->received.empty());

    window->page_says(R"({"kind":"listen","id":7,"event":"while-leaving"})");
    app->run_posted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past the pause after a batch
    window->run_timers();
    app->run_posted();
    EXPECT_EQ(window->received, (std::vector<std::string>{
                                    R"({"kind":"reply","id":7,"ok":true,"value":null})",
                                    R"({"kind":"event","event":"while-leaving","windowLabel":"main","payload":null})",
                                }));
    EXPECT_EQ(window->sent_to, std::vector<std::string>(window->sent_to.size(), PlainWindow::token_of(2)));
}

// A navigation that makes no new document (a download, a load that failed
// before its commit) leaves the document shown: what came meanwhile reaches
// it after all.
TEST(PagePump, WhatComesWhileALeaveCameToNothingReachesTheDocumentThatStayed) {
    auto app = std::make_shared<PlainApp>(context());
    app->timing = FlushTiming::paced;
    const auto routed = app->route();
    auto window = open_window(*app);
    window->leave();
    EXPECT_TRUE(window->emit("meanwhile", nullptr));
    app->run_posted();
    EXPECT_TRUE(window->received.empty());
    window->stay();
    app->run_posted();
    EXPECT_EQ(window->received,
              std::vector<std::string>{R"({"kind":"event","event":"meanwhile","windowLabel":"main","payload":null})"});
    EXPECT_EQ(window->sent_to, std::vector<std::string>{PlainWindow::token_of(1)});
}

TEST(AppCore, ShutdownClosesTheWindowsAndDropsTheMenuHandlers) {
    int menu_events = 0;
    auto app =
        std::make_shared<PlainApp>(context(), std::vector<MenuHandler>{[&](const MenuEvent&) { ++menu_events; }});
    auto window = open_window(*app);
    app->menu_event(window, "snapshot");
    EXPECT_EQ(menu_events, 1);

    app->shutdown();
    EXPECT_FALSE(app->is_running());
    EXPECT_TRUE(app->windows().empty());
    // shutdown() has closed the window, so the guarded setter fails.
    EXPECT_FALSE(window->set_title("x"));
    // The count stays at 1 because the handler that raised it is gone.
    app->menu_event(window, "snapshot");
    EXPECT_EQ(menu_events, 1);
    // A shutdown before the loop counts as an end with status 0, and the loop is not entered.
    EXPECT_EQ(app->run_loop(), 0);
    EXPECT_EQ(app->loops_run, 0);
}

TEST(HostedWindow, MoveHandlersHearOnlyOfChangesAndNothingOnceClosed) {
    auto app = std::make_shared<PlainApp>(context());
    auto window = open_window(*app);
    std::vector<PhysicalPosition> moves;
    window->on_moved([&](PhysicalPosition p) { moves.push_back(p); });
    window->report_move({10, 20});
    window->report_move({10, 20});
    window->report_move({30, 20});
    window->close();
    window->report_move({40, 40});
    // Four reports give two moves: the second {10, 20} changes nothing, and {40, 40} comes after
    // the close.
    EXPECT_EQ(moves, (std::vector<PhysicalPosition>{{10, 20}, {30, 20}}));
}

TEST(HostedWindow, AskOnTheUiThreadAnswersInPlaceAndFailsOnceClosed) {
    auto app = std::make_shared<PlainApp>(context());
    auto window = open_window(*app);
    EXPECT_EQ(window->ask("t", "q"), Answer::yes);  // the test's thread built the app
    window->close();
    EXPECT_FALSE(window->ask("t", "q"));
}

TEST(HostedWindow, AskFromAnotherThreadWaitsForTheLoop) {
    auto app = std::make_shared<PlainApp>(context());
    auto window = open_window(*app);
    // The worker's question becomes a task that run_loop() runs on the test's thread, in whichever
    // order the two start, since the loop waits for tasks.
    auto asked = std::async(std::launch::async, [&] {
        auto answer = window->ask("t", "q");
        // Comes after the answer on purpose: an exit posted earlier could end the loop with the
        // question still queued.
        app->handle().exit(0);
        return answer;
    });
    EXPECT_EQ(app->run_loop(), 0);
    EXPECT_EQ(asked.get(), Answer::no);
}

TEST(HostedWindow, AskFromAnotherThreadGivesUpWhenTheApplicationEnds) {
    auto app = std::make_shared<PlainApp>(context());
    auto window = open_window(*app);
    auto asked = std::async(std::launch::async, [&] { return window->ask("t", "q"); });
    while (app->waiting_tasks() == 0) std::this_thread::yield();  // the question is posted
    // Called only once the question is queued, so the failure checked below is that of a question
    // already waiting, not of one asked too late.
    app->shutdown();                                              // the loop never shows it
    // Returns although the queued task never ran: shutdown() itself has to release the waiting
    // thread.
    auto answer = asked.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "the application ended before the question was answered");
}

}  // namespace
}  // namespace tarnwick::host
