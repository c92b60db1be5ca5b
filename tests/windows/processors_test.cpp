// The local endpoint starts a worker per processor the process may run on,
// not per processor of the machine.

#include "platform/processors.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <thread>

namespace tarnwick::testing {
namespace {

TEST(UsableProcessors, CountsTheProcessAffinityMask) {
    DWORD_PTR saved = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &saved, &system));
    ASSERT_NE(saved, 0u);
    EXPECT_EQ(platform::usable_processors(),
              static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(saved))));

    // Kept to the lowest processor of the mask, as `start /affinity 1` starts a program.
    const DWORD_PTR lowest = saved & (~saved + 1);
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
    const unsigned kept = platform::usable_processors();
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), saved));
    EXPECT_EQ(kept, 1u);
    EXPECT_LE(platform::usable_processors(), std::thread::hardware_concurrency());
}

}  // namespace
}  // namespace tarnwick::testing
