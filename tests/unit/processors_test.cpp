// The local endpoint starts a worker per processor the process may run on,
// not per processor of the machine.

#include "platform/processors.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::platform {
namespace {

TEST(UsableProcessors, CountsTheAffinityMaskNotTheMachine) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&saved)));
    EXPECT_LE(usable_processors(), std::thread::hardware_concurrency());

    // Kept to one processor, as `taskset -c N` starts a program: the first
    // processor of the mask the test started with.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned kept = usable_processors();
    // A thread made now inherits the mask, as the server's thread does.
    unsigned in_thread = 0;
    std::thread([&] { in_thread = usable_processors(); }).join();
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(in_thread, 1u);
}

}  // namespace
}  // namespace tarnwick::platform
