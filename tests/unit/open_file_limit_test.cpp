// The process's open-file limit is raised to the hard limit at start.

#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// Restores the limit the test process had, whatever the test did to it.
class OpenFileLimitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0); }
    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    rlimit m_saved{};
};

TEST_F(OpenFileLimitTest, TheSoftLimitGoesUpToTheHardOne) {
    if (m_saved.rlim_max != RLIM_INFINITY && m_saved.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to lower";
    // A desktop's usual start: a low soft limit under a higher hard one.
    rlimit low = m_saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const auto raised = raise_open_file_limit();
    ASSERT_TRUE(raised.has_value()) << raised.error().message();
    EXPECT_EQ(raised->before, 256u);
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(raised->after, now.rlim_cur);
    if (m_saved.rlim_max != RLIM_INFINITY)
        EXPECT_EQ(now.rlim_cur, m_saved.rlim_max);
    else
        EXPECT_GT(now.rlim_cur, 256u);

    // Once raised, a second call changes nothing.
    const auto again = raise_open_file_limit();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->before, again->after);
    EXPECT_EQ(again->after, now.rlim_cur);
}

}  // namespace
}  // namespace tarnwick::platform
