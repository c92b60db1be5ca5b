// How the program's web process paints: on the processor and in one layer
// when the machine has no graphics device (as under Xvfb on a machine
// without one), with the graphics device otherwise, and as the user said
// when the user set one of WebKit's switches. Read from the environment the
// web process runs with.

#include "platform/graphics_device.hpp"
#include "program_fixture.hpp"

#include <fstream>
#include <sstream>

namespace tarnwick::e2e {
namespace {

constexpr std::string_view cpu_painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr std::string_view no_compositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr std::string_view force_compositing = "WEBKIT_FORCE_COMPOSITING_MODE";

// The web processes the program started: its children named so.
std::vector<pid_t> web_processes(pid_t program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool web = false;
        pid_t parent = -1;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:")) web = line.find("WebKitWebProces") != std::string::npos;
            if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
        }
        if (web && parent == program) found.push_back(std::atoi(name.c_str()));
    }
    return found;
}

// The value of a switch in the environment of process pid, or nothing when
// it is not set there.
std::optional<std::string> switch_in(pid_t pid, std::string_view name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::string entry;
    while (std::getline(all, entry, '\0')) {
        if (entry.starts_with(std::string(name) + "=")) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

struct PaintingCase {
    std::string name;
    // What the user set, if anything: one switch and its value.
    std::optional<std::pair<std::string_view, std::string>> user_setting;
};

class PaintingOfThePage : public ProgramTest, public ::testing::WithParamInterface<PaintingCase> {};

TEST_P(PaintingOfThePage, FollowsTheMachineUnlessTheUserChose) {
    const auto& user = GetParam().user_setting;
    for (auto name : {cpu_painting, no_compositing, force_compositing})
        if (!user && std::getenv(std::string(name).c_str()) != nullptr)
            GTEST_SKIP() << "the tests run with WebKit's " << name << " set, which the program would inherit";
    std::map<std::string, std::string> env{{"TARNWICK_LOG", "debug"}};
    if (user) env.emplace(user->first, user->second);
    start_program("burst.html?count=1", TARNWICK_PROGRAM, env);
    (void)report("ready");  // the page runs in its web process

    const auto web = web_processes(m_program.pid());
    ASSERT_FALSE(web.empty()) << "no web process of the program found";
    // Without a graphics device and a choice of the user's, the program sets
    // both; a switch the user set stays as it is, and the other stays unset.
    std::map<std::string_view, std::optional<std::string>> expected{{cpu_painting, std::nullopt},
                                                                    {no_compositing, std::nullopt}};
    if (user)
        expected[user->first] = user->second;
    else if (!platform::has_graphics_device())
        expected = {{cpu_painting, "1"}, {no_compositing, "1"}};
    for (const auto& [name, value] : expected) EXPECT_EQ(switch_in(web.front(), name), value) << name;

    const std::string log = program_output("program.err");
    const std::string painted = expected[cpu_painting] == "1" ? "processor" : "graphics device";
    const std::string layers =
        expected[no_compositing] && *expected[no_compositing] != "0" ? "in one layer" : "composited with GL";
    EXPECT_NE(log.find("the page is painted on the " + painted + ", " + layers), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Painting, PaintingOfThePage,
    ::testing::Values(PaintingCase{"AsTheMachineAllows", std::nullopt},
                      PaintingCase{"AsTheUserSaidOfPainting", std::pair{cpu_painting, std::string("0")}},
                      PaintingCase{"AsTheUserSaidOfCompositing", std::pair{no_compositing, std::string("0")}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick::e2e
