// The one start-up path, through the headless backend: the order of its
// steps, a hand-over, the failures that stop it, and what is left once it
// has ended.

#include "host/startup.hpp"

#include "embedded_config.hpp"
#include "host/headless/headless_app.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::host {
namespace {

// What the start-up path did, in order; written from the application's
// thread and from the test's.
class Journal {
public:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so the caller can compare it while another thread goes
    // on adding.
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Mutable because lines() is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Writes a line to the journal for each hook the start-up path calls. It keeps only a reference,
// so the journal must outlive the application that owns the facility; the tests declare the
// journal first for that reason.
class RecordingFacility final : public Facility {
public:
    // The start result picks the path: proceed by default, exit_now for a hand-over, or an error
    // to stop the start.
    RecordingFacility(std::string name, Journal& journal, Result<FacilityStart> start = FacilityStart::proceed)
        : m_name(std::move(name)), m_journal(journal), m_start(std::move(start)) {}

    std::string_view name() const override { return m_name; }
    Result<FacilityStart> initialize(const AppHandle&) override {
        // Written before the result is returned, so a facility that fails or ends the start still
        // shows its "init" line.
        m_journal.add("init " + m_name);
        return m_start;
    }
    void window_created(const std::shared_ptr<Window>& window) override {
        m_journal.add("window " + m_name + " " + window->label());
    }
    void invoke(Invocation invocation) override {
        m_journal.add("call " + m_name + " " + invocation.command);
        // Answers the page's call with null; the order test relies on it when it expects the call
        // to come back ok.
        invocation.responder.resolve(nullptr);
    }
    void on_exit(const AppHandle&) override { m_journal.add("exit " + m_name); }

private:
    std::string m_name;
    Journal& m_journal;
    Result<FacilityStart> m_start;
};

Context context() { return *make_context(config::embedded_config()); }

// Gives a builder whose two set-up hooks write to the journal; the tests add their facilities to
// it. The hooks hold the journal by reference too.
AppBuilder recording(Journal& journal) {
    AppBuilder builder;
    builder
        .setup([&journal](const AppHandle& app) {
            // The window count is part of the line, so "setup with 1 window" proves that the main
            // window exists before the set-up step runs.
            journal.add("setup with " + std::to_string(app.windows().size()) + " window");
            return Status{};
        })
        .after_setup([&journal](const AppHandle&) { journal.add("after setup"); });
    return builder;
}

TEST(Startup, RunsItsStepsInOrderAndTheExitHooksLast) {
    Journal journal;
    auto app = headless::HeadlessApp::build(recording(journal)
                                                .facility(std::make_unique<RecordingFacility>("window-state", journal))
                                                .facility(std::make_unique<RecordingFacility>("autostart", journal))
                                                .build(),
                                            context());
    ASSERT_TRUE(app) << app.error().message;
    // The event loop: the page calls a facility, then the program is asked
    // to end with status 3.
    auto called = (*app)->invoke("main", "http://127.0.0.1:1420/", "autostart/enable");
    // "autostart/enable" is split at the slash into the facility's name and its command. Only that
    // facility sees the call, as "call autostart enable" in the journal.
    EXPECT_TRUE(called.ok);
    (*app)->handle().exit(3);
    EXPECT_EQ((*app)->finish(), 3);

    // At every stage the facilities are called in the order they were added, on exit too, where
    // the order is not reversed. Both are initialized before either hears of the window.
    EXPECT_EQ(journal.lines(),
              (std::vector<std::string>{"init window-state", "init autostart", "window window-state main",
                                        "window autostart main", "setup with 1 window", "after setup",
                                        "call autostart enable", "exit window-state", "exit autostart"}));
    // Once ended, page calls reach no facility: they are gone with the run.
    EXPECT_FALSE((*app)->invoke("main", "http://127.0.0.1:1420/", "autostart/enable").completed);
}

TEST(Startup, AHandOverEndsWithStatusZeroBeforeAnyWindow) {
    Journal journal;
    auto app = headless::HeadlessApp::build(
        recording(journal)
            .facility(std::make_unique<RecordingFacility>("window-state", journal))
            .facility(std::make_unique<RecordingFacility>("single-instance", journal, FacilityStart::exit_now))
            .facility(std::make_unique<RecordingFacility>("autostart", journal))
            .build(),
        context());
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_TRUE((*app)->handle().windows().empty());
    EXPECT_EQ((*app)->finish(), 0);
    // The second facility ends the start, so the third is never initialized. The first had been,
    // yet it gets no exit line.
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"init window-state", "init single-instance"}));
}

// Fails the start at two points with the same chain of steps. The error comes out of build with
// its message unchanged, and the journal shows how far the start had got.
TEST(Startup, AFailureStopsTheStartWithItsError) {
    struct Case {
        const char* name;
        bool facility_fails;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"facility", true, {"init single-instance"}},
        {"setup", false, {"init single-instance", "window single-instance main", "setup"}},
    };
    for (const auto& c : cases) {
        Journal journal;
        AppBuilder builder;
        // The failure is wrapped in Result<FacilityStart> so that both arms of the conditional
        // have one type.
        builder
            .facility(std::make_unique<RecordingFacility>(
                "single-instance", journal,
                c.facility_fails ? Result<FacilityStart>(fail("cannot take the instance lock"))
                                 : FacilityStart::proceed))
            .setup([&journal](const AppHandle&) -> Status {
                journal.add("setup");
                return fail("Failed to get main window");
            })
            .after_setup([&journal](const AppHandle&) { journal.add("after setup"); });
        auto app = headless::HeadlessApp::build(builder.build(), context());
        ASSERT_FALSE(app) << c.name;
        EXPECT_EQ(app.error().message, c.facility_fails ? "cannot take the instance lock" : "Failed to get main window")
            << c.name;
        // Neither journal has an "exit" or "after setup" line. In the second row the window had
        // already been announced when the set-up step failed.
        EXPECT_EQ(journal.lines(), c.journal) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick::host
