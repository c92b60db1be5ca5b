// One running copy: the Windows hand-over message's format, the facility's
// three outcomes (first, handed over, not unique), and GLib's uniqueness
// without a session bus.

#include "platform/single_instance.hpp"
#include "desktop/single_instance/single_instance_facility.hpp"
#include "platform/handover_message.hpp"

#include "embedded_config.hpp"
#include "host/headless/headless_app.hpp"
#include "support/capture_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnwick::desktop::single_instance {
namespace {

using namespace std::string_literals;
using platform::Launch;
using platform::SingleInstance;

TEST(HandoverMessage, CwdThenArgumentsSplitAtBars) {
    // No part contains a bar, which is what lets this launch come back unchanged from the round
    // trip below.
    const Launch launch{"C:\\Users\\streamer", {"C:\\Program Files\\Tarnwick\\tarnwick.exe", "--flag", "a b"}};
    const std::string bytes = platform::encode_handover(launch);
    // The s suffix makes a std::string that keeps the final \0. As a plain C string the expected
    // text would end before the terminator, and the comparison would fail.
    EXPECT_EQ(bytes, "C:\\Users\\streamer|C:\\Program Files\\Tarnwick\\tarnwick.exe|--flag|a b\0"s);
    EXPECT_EQ(platform::decode_handover(bytes), launch);

    struct Case {
        std::string data;
        Launch launch;
    };
    // The first part is the folder and each bar opens one more argument. So "/home/s" has no
    // arguments, while the bar at the end of "/home/s|prog|" gives a second, empty one. Empty data
    // still decodes, to an empty folder and no arguments.
    const Case cases[] = {
        {"/home/s\0"s, {"/home/s", {}}},
        {"/home/s|prog\0"s, {"/home/s", {"prog"}}},
        {"/home/s|prog|"s, {"/home/s", {"prog", ""}}},     // no terminator: read whole
        {"/home/s|prog\0junk|x"s, {"/home/s", {"prog"}}},  // after the terminator: ignored
        {""s, {"", {}}},
        // The format's known limit, kept because other versions speak it:
        // an argument with a bar arrives as two.
        {platform::encode_handover({"/w", {"prog", "a|b"}}), {"/w", {"prog", "a", "b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::decode_handover(c.data), c.launch);
}

// A platform service that answers as told, and keeps the handler it got.
class FakeInstance final : public SingleInstance {
public:
    // The keep pointer has to outlive the claim. The facility takes ownership of this object, so a
    // test reaches the handler through its own variable and not through the fake.
    explicit FakeInstance(Result<Claim> answer, Handler* keep) : m_answer(std::move(answer)), m_keep(keep) {}
    Result<Claim> claim(const Launch& self, Handler on_later_launch) override {
        // The handler is stored whatever the answer is, even when the claim is handed over or
        // fails.
        claimed_with = self;
        *m_keep = std::move(on_later_launch);
        return m_answer;
    }
    Launch claimed_with;

private:
    Result<Claim> m_answer;
    Handler* m_keep;
};

// Builds a headless application around the facility with a chosen answer to the claim. The handler
// the facility registers and the launches its callback receives end up in the two members, where
// the tests can use them.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Takes a whole Result, so a test can pass a claim or an error. The claim happens inside
    // build, which means m_handler is set by the time this returns.
    Result<std::unique_ptr<host::headless::HeadlessApp>> start(Result<SingleInstance::Claim> answer) {
        auto facility = single_instance_facility(std::make_unique<FakeInstance>(std::move(answer), &m_handler),
                                                 Launch{"/here", {"tarnwick"}},
                                                 [this](const host::AppHandle& app, const Launch& launch) {
                                                     // Records the launch and emits an event as well: the
                                                     // first shows what was passed on, the second that
                                                     // the application handle works inside the callback.
                                                     m_received.push_back(launch);
                                                     (void)app.emit_all("single-instance", nullptr);
                                                 });
        return host::headless::HeadlessApp::build(host::AppBuilder().facility(std::move(facility)).build(),
                                                  *host::make_context(config::embedded_config()));
    }

    SingleInstance::Handler m_handler;
    std::vector<Launch> m_received;
};

TEST_F(SingleInstanceTest, TheFirstCopyHearsOfLaterOnes) {
    auto app = start(SingleInstance::Claim::first);
    ASSERT_TRUE(app);
    // Set only if the facility made its claim while the application was being built.
    ASSERT_TRUE(m_handler);
    const Launch later{"/elsewhere", {"tarnwick", "--flag", "a b"}};
    // The test plays the later copy by calling the handler directly; no second process is
    // involved.
    m_handler(later);
    EXPECT_EQ(m_received, std::vector<Launch>{later});
    // The callback reached the running application.
    ASSERT_EQ((*app)->events().size(), 1u);
    EXPECT_EQ((*app)->events()[0].event, "single-instance");
}

TEST_F(SingleInstanceTest, ALaterCopyEndsBeforeAnyWindow) {
    bool setup_ran = false;
    // Put together by hand because start() has no set-up step, and this test needs one to show
    // that it does not run.
    auto facility =
        single_instance_facility(std::make_unique<FakeInstance>(SingleInstance::Claim::handed_over, &m_handler),
                                 Launch{"/here", {"tarnwick"}}, [](const host::AppHandle&, const Launch&) {});
    // Through a host: the start ends at the facility with status 0, before
    // any window and before the set-up step.
    auto app = host::headless::HeadlessApp::build(host::AppBuilder()
                                                      .setup([&](const host::AppHandle&) -> Status {
                                                          setup_ran = true;
                                                          return {};
                                                      })
                                                      .facility(std::move(facility))
                                                      .build(),
                                                  *host::make_context(config::embedded_config()));
    // A hand-over is not an error: build succeeds and gives an application without windows, whose
    // exit status is then read from finish().
    ASSERT_TRUE(app);
    EXPECT_TRUE((*app)->handle().windows().empty());
    EXPECT_EQ((*app)->finish(), 0);
    EXPECT_FALSE(setup_ran);
}

TEST_F(SingleInstanceTest, WithoutUniquenessTheProgramRunsAndSaysSoOnce) {
    // Has to exist before start(), because the warning is written while the application is built.
    testing::LogCapture log("warn");
    // The message and the cause are both expected in the log line, joined by a colon. The start
    // itself must still succeed.
    auto app = start(std::unexpected(Error("no session bus", "Could not connect: No such file or directory")));
    ASSERT_TRUE(app);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "warn tarnwick::desktop::single_instance another copy of the program may run beside "
                               "this one: no session bus: Could not connect: No such file or directory"});
}

TEST(GioSingleInstance, NoSessionBusIsAnErrorNotAStop) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv. An
    // unset variable is kept as nullopt, so that it can be told from one set to an empty value.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnwick-test-bus", 1);
    // The address now names a socket that does not exist, so the result does not depend on whether
    // the machine running the test has a session bus.
    auto instance = platform::native_single_instance("com.quenfall.tarnwick.test");
    auto claim = instance->claim({"/", {"test"}}, [](const Launch&) {});
    // Restored before the assertions: ASSERT_FALSE returns from the test when it fails, and the
    // changed address would then stay in place for later tests in this process.
    saved ? ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1) : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().message, "no session bus");
    // Only the presence of a cause is checked, not its wording.
    EXPECT_FALSE(claim.error().cause.empty());
}

}  // namespace
}  // namespace tarnwick::desktop::single_instance
