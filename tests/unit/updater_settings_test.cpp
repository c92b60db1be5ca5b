/*
 * Checks how the updater's settings are put together and which texts its question box shows. A map
 * stands in for the process environment, so make_settings() sees exactly the variables a test
 * lists. The same overrides are given to a development and to a release configuration to show that
 * the second ignores them. The endpoint rule is also tested directly, apart from the settings that
 * apply it.
 */
#include "desktop/updater/settings.hpp"

#include "desktop/updater/updater.hpp"
#include "embedded_config.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick::desktop::updater {
namespace {

// The returned function owns the map, so it stays usable after this call ends. A name that is not
// listed gives nullopt, as an unset variable would.
GetEnv env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(UpdaterSettings, EndpointsAreHttpsOrLoopbackHttp) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://releases.tarnwick.example/tarnwick/latest.json", true},
        {"http://127.0.0.1:8080/latest.json", true},
        {"http://127.8.9.1/latest.json", true},
        {"http://[::1]:9/latest.json", true},
        {"http://localhost:9/latest.json", true},
        {"http://192.168.1.2/latest.json", false},
        {"http://localhost.evil.example/latest.json", false},
        {"http://128.0.0.1/latest.json", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/latest.json", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(endpoint_allowed(c.url, true), c.allowed) << c.url;
    // The same kind of address passes above with true; with false, loopback HTTP is refused too.
    EXPECT_FALSE(endpoint_allowed("http://127.0.0.1/latest.json", false));
}

TEST(UpdaterSettings, DevelopmentOverridesAndReleaseIgnoresThem) {
    host::AppConfig config = config::embedded_config();
    const auto env = env_of({{"TARNWICK_UPDATE_ENDPOINT", "http://127.0.0.1:7/{{target}}/{{arch}}/{{current_version}}"},
                             {"TARNWICK_UPDATE_PUBKEY", "a2V5"},
                             {"TARNWICK_UPDATE_STALL_SECONDS", "2"}});
    config.development = true;
    auto dev = make_settings(config, env);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->endpoints, std::vector<std::string>{"http://127.0.0.1:7/{{target}}/{{arch}}/{{current_version}}"});
    // Each placeholder is filled separately: target gives linux, arch x86_64 and current_version
    // 2.2.0. The expected text therefore depends on the build platform and on the version in the
    // embedded configuration.
    EXPECT_EQ(expand_endpoint(dev->endpoints[0], dev->current_version, dev->platform),
              "http://127.0.0.1:7/linux/x86_64/2.2.0");
    EXPECT_EQ(dev->pubkey, "a2V5");
    EXPECT_EQ(dev->stall_timeout, std::chrono::seconds(2));
    EXPECT_EQ(dev->platform.key(), "linux-x86_64");

    // Only this flag changes; the environment still holds all three overrides.
    config.development = false;
    auto release = make_settings(config, env);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->endpoints.size(), 1u);
    EXPECT_TRUE(release->endpoints[0].starts_with("https://")) << release->endpoints[0];
    EXPECT_TRUE(release->endpoints[0].ends_with("/tarnwick/latest.json"));
    EXPECT_EQ(release->pubkey, config.updater.pubkey);
    EXPECT_EQ(release->stall_timeout, default_stall_timeout);

    config.development = true;
    // A refused override makes the whole call fail instead of falling back to the built-in
    // endpoint. A stall time of 0 seconds is handled the same way.
    EXPECT_FALSE(make_settings(config, env_of({{"TARNWICK_UPDATE_ENDPOINT", "http://10.0.0.1/latest.json"}})));
    EXPECT_FALSE(make_settings(config, env_of({{"TARNWICK_UPDATE_STALL_SECONDS", "0"}})));
}

TEST(UpdaterTexts, QuestionBoxTexts) {
    // The space at the end of the title is part of the expected text.
    EXPECT_EQ(question_title("Tarnwick"), "A new version of Tarnwick is available! ");
    // Both kinds of quote are removed from the release notes and nothing is put in their place, so
    // "bug's" becomes "bugs".
    EXPECT_EQ(question_text("Tarnwick", "2.3.0", "2.2.0", R"(Fixes "the" bug's edge)"),
              "Tarnwick 2.3.0 is now available -- you have 2.2.0.\n\nWould you like to install it now?\n\n"
              "Release Notes:\nFixes the bugs edge");
    // Empty notes still leave the heading and its line break.
    EXPECT_EQ(question_text("Tarnwick", "2.3.0", "2.2.0", ""),
              "Tarnwick 2.3.0 is now available -- you have 2.2.0.\n\nWould you like to install it now?\n\n"
              "Release Notes:\n");
}

}  // namespace
}  // namespace tarnwick::desktop::updater
