// The self-update of the real program under Xvfb, from a copy of its folder
// (the executable and _up_/), against a local release server and archives
// published by scripts/dist.sh: no question when up to date, the question
// box and its answers through xdotool, the Linux install and restart, and a
// wrongly signed archive.

#include <algorithm>
#include <iterator>
#include <set>

#include "program_fixture.hpp"
#include "support/minisign_tool.hpp"
#include "support/release_server.hpp"

namespace tarnwick::e2e {
namespace {

namespace fs = std::filesystem;

// The trailing blank belongs to the title. find_window anchors the title with ^ and $, so without
// the blank the box would not be found.
const std::string question_title = "A new version of Tarnwick is available! ";
const std::string restart_title = "Ready to Restart";

// Serves the tests that never get as far as a download: only the version matters to them, and the
// address is a loopback port with no archive behind it.
std::string manifest_of_version(const std::string& version) {
    return json::serialize(
        json::object{{"version", version}, {"url", "http://127.0.0.1:9/none.zip"}, {"signature", "c2ln"}});
}

// Gives each test its own installed copy, release server and signing key. A test sets the routes
// first, then calls start(), because the program checks for updates by itself; answer() then deals
// with the boxes, and events() collects what the page saw.
class UpdaterE2E : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked here before going on without a display or page server.
        if (HasFatalFailure()) return;
        fs::create_directories(m_dir.path() / "release");
        auto server = testing::ReleaseServer::start(m_dir.path() / "release");
        ASSERT_TRUE(server) << server.error().chain();
        m_release.emplace(std::move(*server));
        // The public half goes to the program in start(); the secret half signs the archives in
        // publish().
        m_key = testing::make_signing_key(m_dir.path(), "release");
        // The folder sits alone under "apps", so whatever else turns up there was left by the
        // update.
        m_app = m_dir.path() / "apps" / "tarnwick";
        copy_program_folder(m_app);
    }

    // The program's folder as an installation has it; stripped, so the
    // archives stay small.
    static void copy_program_folder(const fs::path& to) {
        // Works on a copy because the update replaces the folder the program runs from, and strip
        // rewrites the executable; the build's own files stay as they are.
        const fs::path built = TARNWICK_PROGRAM;
        fs::create_directories(to);
        fs::copy_file(built, to / "tarnwick");
        fs::copy(built.parent_path() / "_up_", to / "_up_", fs::copy_options::recursive);
        ASSERT_TRUE(run_capture({"strip", "--strip-debug", (to / "tarnwick").string()}, {}));
    }

    // Publishes 2.3.0: the program's folder with a marker, signed with key.
    fs::path publish(const testing::SigningKey& key) {
        // Staged apart from m_app, so the marker release.txt can reach the program's folder only
        // through the update.
        const auto stage = m_dir.path() / "stage";
        copy_program_folder(stage);
        std::ofstream(stage / "_up_" / "release.txt") << "2.3.0";
        const auto out = m_dir.path() / "dist";
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(
            run_capture({std::string(TARNWICK_SOURCE_DIR) + "/scripts/dist.sh", "--folder", stage.string(), "--version",
                         "2.3.0", "--notes", "Faster \"start\"", "--url", m_release->url("/tarnwick-2.3.0.zip"),
                         "--key", key.secret_file.string(), "--out", out.string()},
                        {}, 60s));
        return out;
    }

    // The manifest route: first (held until the page listens) `first`, then 204.
    json::object manifest_route(json::object first) const {
        // start() writes this file once the page has reported "ready". Without the hold, the
        // automatic check could finish and send its events before the page listens for them.
        first["hold_until"] = (m_dir.path() / "page-ready").string();
        return {{"sequence", json::array{first, json::object{{"status", 204}}}}};
    }

    void start(const std::string& query) {
        // Runs the copy in m_app instead of the built program, so an install changes only the
        // test's folder.
        m_program_file = (m_app / "tarnwick").string();
        start_program("updater.html?" + query, m_program_file.c_str(),
                      {{"TARNWICK_UPDATE_ENDPOINT", m_release->url("/tarnwick/latest.json")},
                       {"TARNWICK_UPDATE_PUBKEY", m_key.public_base64()}});
        (void)report("ready");
        // Releases the held manifest; it must come after the "ready" report.
        std::ofstream(m_dir.path() / "page-ready") << "go";
    }

    [[nodiscard]] std::optional<std::string> find_window(const std::string& title, std::chrono::milliseconds timeout) {
        return poll_until<std::string>(
            [&]() -> std::optional<std::string> {
                // The title is used as a regular expression, anchored at both ends so that the
                // main window's title cannot match.
                auto found = run_capture({"xdotool", "search", "--name", "^" + title + "$"}, env());
                if (!found || found->empty()) return std::nullopt;
                // xdotool prints one id a line; the first is enough.
                return found->substr(0, found->find('\n'));
            },
            timeout);
    }

    // Answers the question box titled title: "alt+y" or "alt+n".
    void answer(const std::string& title, const std::string& keys) {
        // The long timeout covers the restart box too, which comes only after the install.
        auto id = find_window(title, page_timeout);
        ASSERT_TRUE(id) << "no question box titled \"" << title << "\"; program stderr:\n"
                        << program_output("program.err");
        // --sync waits until the box has the focus, so the keys that follow in the same command go
        // to it. A failure here ends only this function; the calling test goes on.
        ASSERT_TRUE(run_capture({"xdotool", "windowfocus", "--sync", *id, "key", "--clearmodifiers", keys}, env()));
    }

    [[nodiscard]] std::vector<json::object> events() {
        auto seen = report("events");
        std::vector<json::object> out;
        // After a missing report the object is empty and so is the list; report() has already
        // failed the test.
        if (auto* list = seen.if_contains("events"))
            for (const auto& e : list->as_array()) out.push_back(e.as_object());
        return out;
    }

    [[nodiscard]] std::vector<std::string> statuses(const std::vector<json::object>& seen) const {
        // Turns each update-status event into one string, "DONE" when its error is null and
        // "ERROR: <text>" otherwise. Other events, such as download-progress, are skipped.
        std::vector<std::string> out;
        for (const auto& e : seen) {
            if (text_of(e, "event") != "update-status") continue;
            const auto& payload = e.at("payload").as_object();
            const auto& error = payload.at("error");
            out.push_back(text_of(payload, "status") + (error.is_null() ? "" : ": " + std::string(error.as_string())));
        }
        return out;
    }

    // What lies beside the program's folder: an extraction folder, an old copy.
    [[nodiscard]] std::vector<std::string> beside_the_program() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_app.parent_path()))
            if (e.path() != m_app) out.push_back(e.path().filename().string());
        return out;
    }

    [[nodiscard]] std::size_t requests_for(const std::string& path) const {
        return std::ranges::count_if(m_release->requests(),
                                     [&](const json::object& r) { return r.at("path").as_string() == path; });
    }

    // Destroyed before the base class's m_dir, so the server is gone before the folder it serves
    // from, and after TearDown has stopped the program.
    std::optional<testing::ReleaseServer> m_release;
    testing::SigningKey m_key;
    fs::path m_app;
    std::string m_program_file;
};

TEST_F(UpdaterE2E, UpToDateAnd204AskNothing) {
    // The program is 2.2.0 itself, so the first answer offers nothing newer. Both that answer and
    // the 204 must end in UPTODATE.
    m_release->set_routes({{"/tarnwick/latest.json", manifest_route({{"body", manifest_of_version("2.2.0")}})}});
    // The automatic check finds the same version; the page's check-request
    // then gets 204.
    start("statuses=2&recheck=1");
    auto seen = events();
    EXPECT_EQ(statuses(seen), (std::vector<std::string>{"UPTODATE", "UPTODATE"})) << program_output("program.err");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(requests_for("/tarnwick/latest.json"), 2u);
    EXPECT_FALSE(find_window(question_title, 1s)) << "a question box appeared";
}

// An updater that cannot be set up (here an unusable development setting)
// keeps no one from the program: one error line, no check, the page runs.
TEST_F(UpdaterE2E, AFailedSetUpLeavesUpdatesOffAndTheProgramRuns) {
    m_release->set_routes({{"/tarnwick/latest.json", {{"status", 204}}}});
    start_program("updater.html?", TARNWICK_PROGRAM,
                  {{"TARNWICK_UPDATE_ENDPOINT", m_release->url("/tarnwick/latest.json")},
                   {"TARNWICK_UPDATE_STALL_SECONDS", "soon"}});
    (void)report("ready");
    const std::string line =
        "Failed to set up the updater: TARNWICK_UPDATE_STALL_SECONDS must be a positive number of seconds; updates "
        "are off for this run";
    EXPECT_TRUE(wait_for_output(line)) << program_output("program.err");
    const std::string err = program_output("program.err");
    EXPECT_EQ(err.find(line), err.rfind(line)) << "more than one error line";
    EXPECT_EQ(requests_for("/tarnwick/latest.json"), 0u);
}

TEST_F(UpdaterE2E, DecliningTheQuestionEndsTheCheck) {
    // The leading "v" is deliberate: "v2.3.0" must still count as newer than 2.2.0 and bring up
    // the question.
    m_release->set_routes({{"/tarnwick/latest.json", manifest_route({{"body", manifest_of_version("v2.3.0")}})}});
    start("statuses=1&go=" + m_release->url("/go"));
    answer(question_title, "alt+n");
    // Declined: nothing more. The page's next check (204) is the first
    // event it sees.
    m_release->set_routes({{"/tarnwick/latest.json", {{"status", 204}}}, {"/go", {{"body", "go"}}}});
    auto seen = events();
    EXPECT_EQ(statuses(seen), std::vector<std::string>{"UPTODATE"}) << program_output("program.err");
    // A single event in all: declining sent the page neither a status nor any progress.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(requests_for("/none.zip"), 0u);
}

TEST_F(UpdaterE2E, YesInstallsIntoTheProgramsFolderAndRestarts) {
    const auto dist = publish(m_key);
    m_release->set_routes({
        {"/tarnwick/latest.json", manifest_route({{"file", (dist / "latest.json").string()}})},
        {"/tarnwick-2.3.0.zip", {{"file", (dist / "tarnwick-2.3.0-linux-x86_64.zip").string()}, {"length", false}}},
    });
    start("until=end&statuses=100000");
    answer(question_title, "alt+y");
    auto seen = events();
    EXPECT_EQ(statuses(seen), (std::vector<std::string>{"DOWNLOADED", "DONE"})) << program_output("program.err");
    ASSERT_GE(seen.size(), 3u);
    std::uint64_t received = 0;
    for (std::size_t i = 0; i + 2 < seen.size(); ++i) {
        EXPECT_EQ(text_of(seen[i], "event"), "download-progress");
        const auto& payload = seen[i].at("payload").as_object();
        received += payload.at("chunkLength").to_number<std::uint64_t>();
        EXPECT_TRUE(payload.at("contentLength").is_null()) << "the archive was sent without Content-Length";
    }
    EXPECT_EQ(received, fs::file_size(dist / "tarnwick-2.3.0-linux-x86_64.zip"));

    // The folder is the new version's, and nothing is left beside it once
    // the old copy is removed (after "DONE", while the question shows).
    EXPECT_EQ(testing::read_file(m_app / "_up_" / "release.txt"), "2.3.0");
    EXPECT_TRUE(poll_until<bool>(
        [&]() -> std::optional<bool> {
            return beside_the_program().empty() ? std::optional<bool>(true) : std::nullopt;
        },
        10s))
        << "left beside the program: " << beside_the_program().size() << " entries";

    const auto loads_before = m_server->requests().size();
    answer(restart_title, "alt+y");
    auto status = m_program.wait_exit(page_timeout);
    ASSERT_TRUE(status) << "the program did not end for the restart";
    EXPECT_EQ(*status, 0);
    // The new copy starts on its own (it does not hand over to the old one)
    // and loads the page again.
    EXPECT_TRUE(poll_until<bool>(
        [&]() -> std::optional<bool> {
            auto loads = std::ranges::count_if(m_server->requests(),
                                               [](const Request& r) { return r.path.starts_with("/updater.html"); });
            return loads >= 2 ? std::optional<bool>(true) : std::nullopt;
        },
        page_timeout))
        << "the program did not start again (" << loads_before << " requests before)";
}

// A 200 MiB archive reported chunk by chunk to a page that is slow with
// each event: the page's sum is the whole body and the outcome arrives.
TEST_F(UpdaterE2E, AFloodOfProgressNeverCrowdsOutTheOutcome) {
    const fs::path archive = m_dir.path() / "big.zip";
    {
        std::ofstream out(archive, std::ios::binary);
        const std::string block(1u << 20, 'z');
        for (int i = 0; i < 200; ++i) out << block;
    }
    m_release->set_routes({
        {"/tarnwick/latest.json",
         manifest_route(
             {{"body", json::serialize(json::object{
                           {"version", "2.3.0"}, {"url", m_release->url("/big.zip")}, {"signature", "c2ln"}})}})},
        {"/big.zip", {{"file", archive.string()}}},
    });
    start("until=end&statuses=100000&slow=2");
    answer(question_title, "alt+y");
    auto seen = events();
    const auto got = statuses(seen);
    ASSERT_EQ(got.size(), 2u) << program_output("program.err");
    EXPECT_EQ(got[0], "DOWNLOADED");
    EXPECT_TRUE(got[1].starts_with("ERROR: Verify signature error: ")) << got[1];
    std::uint64_t received = 0;
    for (const auto& e : seen)
        if (text_of(e, "event") == "download-progress")
            received += e.at("payload").at("chunkLength").to_number<std::uint64_t>();
    EXPECT_EQ(received, 200ull << 20);
}

TEST_F(UpdaterE2E, AWronglySignedArchiveIsRefusedAndNeverExtracted) {
    // The archive is signed with this key while the program still gets m_key's public half, so
    // everything but the signer is as in the successful update.
    const auto other = testing::make_signing_key(m_dir.path(), "other");
    const auto dist = publish(other);
    m_release->set_routes({
        {"/tarnwick/latest.json", manifest_route({{"file", (dist / "latest.json").string()}})},
        {"/tarnwick-2.3.0.zip", {{"file", (dist / "tarnwick-2.3.0-linux-x86_64.zip").string()}}},
    });
    start("until=end&statuses=100000");
    answer(question_title, "alt+y");
    auto seen = events();
    // DOWNLOADED comes before the error: the signature is checked once the whole archive has
    // arrived.
    EXPECT_EQ(
        statuses(seen),
        (std::vector<std::string>{
            "DOWNLOADED",
            "ERROR: Verify signature error: Incompatible key identifiers: the signature was made with another key"}))
        << program_output("program.err");
    // Here the route keeps Content-Length, so the first progress event already carries the full
    // size.
    const auto& first = seen.front().at("payload").as_object();
    EXPECT_EQ(first.at("contentLength").to_number<std::uint64_t>(),
              fs::file_size(dist / "tarnwick-2.3.0-linux-x86_64.zip"));
    // No extraction folder beside the program and no marker inside it: the refusal came before
    // anything was unpacked or replaced.
    EXPECT_EQ(beside_the_program(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(m_app / "_up_" / "release.txt"));
}

// Every file under folder, by its path relative to it.
std::set<std::string> files_under(const fs::path& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), folder).string());
    return out;
}

// The user-local install of the release archive: install.sh places the
// folder, the desktop entry and the icons under ~/.local/share and nothing
// else; the program started from that desktop entry updates itself in
// place; install.sh --uninstall takes away exactly that and the
// start-at-login entry.
TEST_F(UpdaterE2E, UserLocalInstallUpdatesInPlaceAndUninstallsExactly) {
    const std::string stage_script = std::string(TARNWICK_SOURCE_DIR) + "/scripts/stage-linux-release.sh";
    const auto archive = m_dir.path() / "archive-2.2.0";
    ASSERT_TRUE(
        run_capture({stage_script, "--build", TARNWICK_BINARY_DIR, "--out", archive.string(), "--strip"}, {}, 60s));
    const auto update_env =
        std::map<std::string, std::string>{{"TARNWICK_UPDATE_ENDPOINT", m_release->url("/tarnwick/latest.json")},
                                           {"TARNWICK_UPDATE_PUBKEY", m_key.public_base64()}};
    auto user_env = program_env("updater.html?until=end&statuses=100000", update_env);
    const fs::path home = user_env.at("HOME");
    const fs::path data = user_env.at("XDG_DATA_HOME");
    const fs::path autostart = fs::path(user_env.at("XDG_CONFIG_HOME")) / "autostart" / "com.quenfall.tarnwick.desktop";
    const auto before = files_under(home);

    ASSERT_TRUE(run_capture({(archive / "install.sh").string()}, user_env, 60s));
    std::set<std::string> added;
    std::ranges::set_difference(files_under(home), before, std::inserter(added, added.end()));
    std::set<std::string> expected;
    for (const auto& file : files_under(archive)) expected.insert(".local/share/tarnwick/" + file);
    expected.insert(".local/share/applications/com.quenfall.tarnwick.desktop");
    for (int n : {16, 32, 48, 64, 128, 256, 512})
        expected.insert(".local/share/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) +
                        "/apps/com.quenfall.tarnwick.png");
    EXPECT_EQ(added, expected);
    const auto entry = data / "applications" / "com.quenfall.tarnwick.desktop";
    EXPECT_EQ(run_capture({"sh", "-c", "desktop-file-validate \"$0\" 2>&1", entry.string()}, {}), "");

    // 2.3.0, published as a release is.
    const auto next = m_dir.path() / "archive-2.3.0";
    ASSERT_TRUE(
        run_capture({stage_script, "--build", TARNWICK_BINARY_DIR, "--out", next.string(), "--strip"}, {}, 60s));
    std::ofstream(next / "_up_" / "release.txt") << "2.3.0";
    const auto dist = m_dir.path() / "dist";
    ASSERT_TRUE(run_capture(
        {std::string(TARNWICK_SOURCE_DIR) + "/scripts/dist.sh", "--folder", next.string(), "--version", "2.3.0",
         "--url", m_release->url("/tarnwick-2.3.0.zip"), "--key", m_key.secret_file.string(), "--out", dist.string()},
        {}, 60s));
    m_release->set_routes({
        {"/tarnwick/latest.json", manifest_route({{"file", (dist / "latest.json").string()}})},
        {"/tarnwick-2.3.0.zip", {{"file", (dist / "tarnwick-2.3.0-linux-x86_64.zip").string()}}},
    });

    // Started as a launcher starts it, from the installed desktop entry.
    auto launched = Process::spawn({.argv = {"gio", "launch", entry.string()},
                                    .env = user_env,
                                    .stdout_file = m_dir.path() / "program.out",
                                    .stderr_file = m_dir.path() / "program.err"});
    ASSERT_TRUE(launched) << launched.error().chain();
    m_program = std::move(*launched);
    (void)report("ready");
    std::ofstream(m_dir.path() / "page-ready") << "go";
    answer(question_title, "alt+y");
    EXPECT_EQ(statuses(events()), (std::vector<std::string>{"DOWNLOADED", "DONE"})) << program_output("program.err");
    EXPECT_EQ(testing::read_file(data / "tarnwick" / "_up_" / "release.txt"), "2.3.0");
    EXPECT_TRUE(fs::exists(data / "tarnwick" / "install.sh"));
    // No extraction folder or old copy is left beside the program's folder
    // once the old copy is removed (after "DONE", while the question shows).
    const auto beside = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(data)) {
            const auto name = e.path().filename().string();
            if (name.find("tarnwick") != std::string::npos && name != "com.quenfall.tarnwick") names.insert(name);
        }
        return names;
    };
    (void)poll_until<bool>(
        [&]() -> std::optional<bool> {
            return beside() == std::set<std::string>{"tarnwick"} ? std::optional<bool>(true) : std::nullopt;
        },
        10s);
    EXPECT_EQ(beside(), std::set<std::string>{"tarnwick"});
    answer(restart_title, "alt+n");
    m_program.stop();

    fs::create_directories(autostart.parent_path());
    std::ofstream(autostart) << "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=tarnwick\n";
    ASSERT_TRUE(run_capture({(data / "tarnwick" / "install.sh").string(), "--uninstall"}, user_env, 60s));
    EXPECT_FALSE(fs::exists(autostart));
    // What is left is what was there, and the program's own web data
    // (WebKit's, named by the identifier), which is the user's.
    std::set<std::string> left;
    for (const auto& file : files_under(data))
        if (!file.starts_with("com.quenfall.tarnwick/")) left.insert(".local/share/" + file);
    std::set<std::string> data_before;
    for (const auto& file : before)
        if (file.starts_with(".local/share/")) data_before.insert(file);
    EXPECT_EQ(left, data_before);
}

}  // namespace
}  // namespace tarnwick::e2e
