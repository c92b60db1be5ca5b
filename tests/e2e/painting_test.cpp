// How the program's web process paints: on the processor when the machine
// has no graphics device (as under Xvfb on a machine without one), with the
// graphics device otherwise, and as the user said when the user set
// WebKit's switch. Read from the environment the web process runs with.

#include "platform/graphics_device.hpp"
#include "program_fixture.hpp"

#include <fstream>
#include <sstream>

namespace tarnwick::e2e {
namespace {

constexpr std::string_view cpu_painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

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

// The value of WebKit's switch in the environment of process pid, or
// nothing when it is not set there.
std::optional<std::string> switch_in(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::string entry;
    while (std::getline(all, entry, '\0')) {
        if (entry.starts_with(std::string(cpu_painting) + "=")) return entry.substr(cpu_painting.size() + 1);
    }
    return std::nullopt;
}

struct PaintingCase {
    std::string name;
    std::optional<std::string> user_setting;
};

class PaintingOfThePage : public ProgramTest, public ::testing::WithParamInterface<PaintingCase> {};

TEST_P(PaintingOfThePage, FollowsTheMachineUnlessTheUserChose) {
    if (!GetParam().user_setting && std::getenv(std::string(cpu_painting).c_str()) != nullptr)
        GTEST_SKIP() << "the tests run with WebKit's switch set, which the program would inherit";
    std::map<std::string, std::string> env{{"TARNWICK_LOG", "debug"}};
    if (GetParam().user_setting) env.emplace(cpu_painting, *GetParam().user_setting);
    start_program("burst.html?count=1", TARNWICK_PROGRAM, env);
    (void)report("ready");  // the page runs in its web process

    const auto web = web_processes(m_program.pid());
    ASSERT_FALSE(web.empty()) << "no web process of the program found";
    std::optional<std::string> expected = GetParam().user_setting;
    if (!expected && !platform::has_graphics_device()) expected = "1";
    EXPECT_EQ(switch_in(web.front()), expected);

    const std::string log = program_output("program.err");
    const bool on_processor = expected == "1";
    EXPECT_NE(
        log.find(on_processor ? "the page is painted on the processor" : "the page is painted on the graphics device"),
        std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Painting, PaintingOfThePage,
                         ::testing::Values(PaintingCase{"AsTheMachineAllows", std::nullopt},
                                           PaintingCase{"AsTheUserSaid", "0"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick::e2e
