// Where the facilities' files go on Linux: the XDG folders, with their
// defaults under HOME and relative values ignored.

#include "platform/user_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tarnwick::platform {
namespace {

// Sets an environment variable for the test's duration.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(UserDirs, StateAndAutostartFolders) {
    struct Case {
        std::optional<std::string> home, state, config;
        std::string state_dir, autostart_dir;  // empty: an error
    };
    const Case cases[] = {
        {"/home/s", std::nullopt, std::nullopt, "/home/s/.local/state", "/home/s/.config/autostart"},
        {"/home/s", "/xdg/state", "/xdg/config", "/xdg/state", "/xdg/config/autostart"},
        {"/home/s", "relative/state", "relative", "/home/s/.local/state", "/home/s/.config/autostart"},
        {std::nullopt, "/xdg/state", std::nullopt, "/xdg/state", ""},
        {std::nullopt, std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        auto s = state_dir();
        auto a = autostart_dir();
        EXPECT_EQ(s ? s->string() : "", c.state_dir);
        EXPECT_EQ(a ? a->string() : "", c.autostart_dir);
    }
}

}  // namespace
}  // namespace tarnwick::platform
