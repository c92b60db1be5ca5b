/*
 * Checks that version texts are parsed, ordered and refused by the semantic versioning rules.
 */
#include "core/semver.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Version, ParsesAndOrdersByPrecedence) {
    auto v = Version::parse("2.2.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 2u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 0u);
    // Each entry ranks below the next: beta.2 comes before beta.11 because numbers compare by
    // value, and 1.0.0 follows its own pre-releases.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "2.2.0",
                               "2.3.0",       "10.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(*Version::parse(ascending[i]), *Version::parse(ascending[i + 1])) << ascending[i];
    // Build metadata has no part in comparison.
    EXPECT_EQ(*Version::parse("1.0.0+build.5"), *Version::parse("1.0.0"));
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
    // Leading zeros are refused in pre-release numbers too, as in "2.2.0-01".
    for (const char* bad : {"", "2.2", "2.2.0.1", "v2.2.0", "02.2.0", "2.x.0", "2.2.0-", "2.2.0-01", "2.2.0+"})
        EXPECT_FALSE(Version::parse(bad)) << bad;
}

}  // namespace
}  // namespace tarnwick
