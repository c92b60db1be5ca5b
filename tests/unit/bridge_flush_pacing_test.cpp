// When a window's next batch may leave: at once after a quiet spell, no
// sooner than the pause the last batch earned otherwise (a millisecond per
// message, at most the longest), and never later for a reply.

#include "host/bridge/flush_pacing.hpp"

#include <gtest/gtest.h>

namespace tarnwick::host::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = FlushPacing::Clock;

const Clock::time_point t0{1s};

TEST(BridgeFlushPacing, ABatchAfterAQuietSpellLeavesAtOnce) {
    FlushPacing pacing(4ms, 1ms);
    EXPECT_EQ(pacing.request(true, false, t0), t0);  // the first batch
    pacing.flushed(4, t0);
    // Key presses 10 ms apart (100 a second) never wait.
    EXPECT_EQ(pacing.request(true, false, t0 + 10ms), t0 + 10ms);
}

TEST(BridgeFlushPacing, EventsSoonAfterABatchWaitForTheSpacingThenGoTogether) {
    FlushPacing pacing(4ms, 1ms);
    ASSERT_EQ(pacing.request(true, false, t0), t0);
    pacing.flushed(4, t0);
    EXPECT_EQ(pacing.request(true, false, t0 + 1ms), t0 + 4ms);
    // Asked again before the time (another push, the timer firing early):
    // still owed, still the same time.
    EXPECT_EQ(pacing.request(false, false, t0 + 2ms), t0 + 4ms);
    EXPECT_EQ(pacing.request(false, false, t0 + 4ms), t0 + 4ms);
    pacing.flushed(4, t0 + 4ms);
    EXPECT_EQ(pacing.request(false, false, t0 + 5ms), std::nullopt) << "nothing is owed once the flush ran";
}

TEST(BridgeFlushPacing, RepliesAreNeverHeldBack) {
    FlushPacing pacing(4ms, 1ms);
    ASSERT_EQ(pacing.request(true, false, t0), t0);
    pacing.flushed(4, t0);
    // An event's flush waits for its time; a reply that comes meanwhile
    // takes it at once (owed already), as does one that owes a flush itself.
    ASSERT_EQ(pacing.request(true, false, t0 + 1ms), t0 + 4ms);
    EXPECT_EQ(pacing.request(false, true, t0 + 2ms), t0 + 2ms);
    pacing.flushed(4, t0 + 2ms);
    EXPECT_EQ(pacing.request(true, true, t0 + 3ms), t0 + 3ms);
}

TEST(BridgeFlushPacing, AFlushThatSentNothingDoesNotDelayTheNext) {
    FlushPacing pacing(4ms, 1ms);
    ASSERT_EQ(pacing.request(true, false, t0), t0);
    pacing.flushed(0, t0);  // e.g. only replies to a replaced document waited
    EXPECT_EQ(pacing.request(true, false, t0 + 1ms), t0 + 1ms);
    // An urgent ask with nothing owed (the batch is still with the page)
    // runs nothing: the delivery will ask.
    pacing.flushed(4, t0 + 1ms);
    EXPECT_EQ(pacing.request(false, true, t0 + 2ms), std::nullopt);
}

TEST(BridgeFlushPacing, ThePauseGrowsWithWhatTheLastBatchCarried) {
    // Presses that come close together wait a millisecond, not the pause a
    // flood earns; a flood's full batches wait the longest and no more.
    const struct {
        std::size_t messages;
        Clock::duration pause;
    } cases[] = {{1, 1ms}, {3, 3ms}, {4, 4ms}, {500, 4ms}};
    for (const auto& c : cases) {
        FlushPacing pacing(4ms, 1ms);
        ASSERT_EQ(pacing.request(true, false, t0), t0);
        pacing.flushed(c.messages, t0);
        EXPECT_EQ(pacing.request(true, false, t0 + 500us), t0 + c.pause) << c.messages << " messages";
    }
}

}  // namespace
}  // namespace tarnwick::host::bridge
