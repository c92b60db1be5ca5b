// One kind of log line at most once per interval, with the count of the
// lines held back in between.

#include "core/log_throttle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarnwick::log {
namespace {

using namespace std::chrono_literals;

TEST(LogThrottle, AdmitsOneLineAnIntervalAndCountsTheRest) {
    Throttle throttle(1s);
    const auto t0 = Throttle::Clock::time_point{} + 100s;
    EXPECT_EQ(throttle.admit(t0), 0u);
    EXPECT_EQ(throttle.admit(t0 + 1ms), std::nullopt);
    EXPECT_EQ(throttle.admit(t0 + 999ms), std::nullopt);
    EXPECT_EQ(throttle.admit(t0 + 1s), 2u);  // the two held back, said once
    EXPECT_EQ(throttle.admit(t0 + 1500ms), std::nullopt);
    EXPECT_EQ(throttle.admit(t0 + 10s), 1u);
    EXPECT_EQ(throttle.admit(t0 + 20s), 0u);

    EXPECT_EQ(held_back_note(0), "");
    EXPECT_EQ(held_back_note(1), " (1 similar line held back)");
    EXPECT_EQ(held_back_note(2), " (2 similar lines held back)");
}

TEST(LogThrottle, ManyThreadsGetOneLineAndEveryOtherCallIsCounted) {
    Throttle throttle(1h);
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                if (throttle.admit()) ++admitted;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(admitted, 1);
    EXPECT_EQ(throttle.admit(Throttle::Clock::now() + 2h), 3999u);
}

}  // namespace
}  // namespace tarnwick::log
