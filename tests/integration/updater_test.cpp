// The updater against a real release server on 127.0.0.1 through libcurl:
// the check, the download, and whole update tasks with the Linux folder
// swap on a copy of a program folder.

#include "desktop/updater/updater.hpp"

#include "desktop/updater/http_client.hpp"
#include "support/update_task_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace tarnwick::desktop::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::dynamic_manifest;
using testing::RecordingUi;
using testing::Release;
using testing::route_body;
using testing::UpdaterHttp;
using testing::UpdateTask;

TEST_F(UpdaterHttp, CheckTriesEndpointsInOrder) {
    // Leading `v`s are dropped, so `vv2.3.0` is offered as 2.3.0. `/500` carries a valid 9.0.0
    // manifest, so a check that ignored the status would offer 9.0.0 where 2.3.0 is expected. The
    // sizes sit on both sides of the limit: `/huge` is 1,048,576 spaces plus two bytes,
    // `/just-fits` is padded to exactly 1,048,576 bytes.
    m_server->set_routes({
        {"/204", route_body(204, "")},
        {"/bad-json", route_body(200, "{not json")},
        {"/same", route_body(200, dynamic_manifest("v2.2.0"))},
        {"/older", route_body(200, dynamic_manifest("2.1.9"))},
        {"/rc", route_body(200, dynamic_manifest("2.2.0-rc.1"))},
        {"/newer", route_body(200, dynamic_manifest("vv2.3.0"))},
        {"/next-rc", route_body(200, dynamic_manifest("2.3.0-rc.1"))},
        {"/bad-version", route_body(200, dynamic_manifest("2.3"))},
        {"/500", route_body(500, dynamic_manifest("9.0.0"))},
        {"/static-windows-only", route_body(200, R"({"version":"2.3.0","url":"https://r.example/a","signature":"s",
                             "platforms":{"windows-x86_64":{"url":"https://r.example/w","signature":"s"}}})")},
        // The running version needs no record for this platform.
        {"/same-windows-only", route_body(200, R"({"version":"2.2.0",
                             "platforms":{"windows-x86_64":{"url":"https://r.example/w","signature":"s"}}})")},
        // Another platform's faulty record is not read.
        {"/other-platform-faulty", route_body(200, R"({"version":"2.3.0","platforms":{
                             "linux-x86_64":{"url":"https://r.example/l","signature":"s"},
                             "windows-x86_64":{"url":7}}})")},
        // Bounded: read up to 1 MiB, with or without a Content-Length.
        {"/huge", route_body(200, std::string(1u << 20, ' ') + "{}")},
        {"/huge-unsized", {{"body", std::string(1u << 20, ' ') + "{}"}, {"length", false}}},
        {"/just-fits",
         route_body(200, dynamic_manifest("2.3.0") + std::string((1u << 20) - dynamic_manifest("2.3.0").size(), ' '))},
    });
    // A 204 ends the search: `/204` before `/newer` offers nothing. A bad status, broken JSON, an
    // unusable version or an oversized manifest moves on to the next endpoint. If none is left, a
    // specific error outlives a later plain failure: `/bad-version` then `/missing` still reports
    // the version format, while `/missing`, `/500`, `/bad-json` end in the general message.
    struct Case {
        std::vector<std::string> endpoints;
        std::optional<std::string> offered;  // nullopt with no error: up to date
        // Expected message, compared in full; when it is set, `offered` is not looked at.
        std::string error;
    } cases[] = {
        {{"/204", "/newer"}, std::nullopt, ""},
        {{"/same"}, std::nullopt, ""},
        {{"/older"}, std::nullopt, ""},
        {{"/rc"}, std::nullopt, ""},
        {{"/newer"}, "2.3.0", ""},
        {{"/next-rc"}, "2.3.0-rc.1", ""},
        {{"/missing", "/500", "/bad-json", "/newer"}, "2.3.0", ""},
        {{"/bad-version", "/newer"}, "2.3.0", ""},
        {{"/bad-version", "/missing"},
         std::nullopt,
         "Unable to extract the new version: unexpected version format `2.3`, expected major.minor.patch"},
        {{"/missing", "/500", "/bad-json"}, std::nullopt, "Could not fetch a valid release JSON from the remote"},
        {{"/static-windows-only"},
         std::nullopt,
         "the platform `linux-x86_64` was not found on the response `platforms` object"},
        {{"/same-windows-only"}, std::nullopt, ""},
        {{"/other-platform-faulty"}, "2.3.0", ""},
        {{"/huge"}, std::nullopt, "the update manifest is larger than 1 MiB"},
        {{"/huge-unsized"}, std::nullopt, "the update manifest is larger than 1 MiB"},
        {{"/huge", "/newer"}, "2.3.0", ""},
        {{"/just-fits"}, "2.3.0", ""},
    };
    for (const auto& c : cases) {
        auto outcome = check(c.endpoints);
        const std::string name = c.endpoints.front() + "...";
        if (!c.error.empty()) {
            // ASSERT leaves the whole test, so the cases after a failed one do not run; it has to
            // stop here because the next line reads an error that a successful outcome does not
            // have.
            ASSERT_FALSE(outcome) << name;
            EXPECT_EQ(outcome.error().message, c.error) << name;
            continue;
        }
        ASSERT_TRUE(outcome) << name << ": " << outcome.error().message;
        // Must hold before the version is compared, since `*outcome` is dereferenced there as a
        // release.
        ASSERT_EQ(outcome->has_value(), c.offered.has_value()) << name;
        if (c.offered) {
            EXPECT_EQ((*outcome)->manifest.version.to_string(), *c.offered) << name;
        }
    }
    // Runs over the requests of all cases together, including those answered with an error or an
    // oversized body.
    for (const auto& request : m_server->requests()) EXPECT_EQ(request.at("headers").at("accept"), "application/json");
}

// The only route is the path with its placeholders filled in as linux, x86_64 and 2.2.0. A
// placeholder left as it was, or a wrong value, would miss the route and turn the outcome into an
// error instead of the 204's "nothing new".
TEST_F(UpdaterHttp, CheckSendsTheReplacedEndpoint) {
    m_server->set_routes({{"/linux/x86_64/2.2.0", route_body(204, "")}});
    auto outcome = check({"/{{target}}/{{arch}}/{{current_version}}"});
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_FALSE(outcome->has_value());
}

// Fetches the same file twice, with and without a Content-Length, and checks the chunks passed to
// the callback against the returned size and the saved bytes. A 404 comes last.
TEST_F(UpdaterHttp, DownloadReportsEveryChunkWithTheDeclaredLength) {
    const auto file = m_dir.path() / "archive.bin";
    std::string content(300'000, '\0');
    // 7 is odd, so the low byte of `i * 7` runs through all 256 values before it repeats. The
    // content thus holds zeros and line ends, which a text-mode or zero-terminated copy would
    // spoil.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server reads it.
    std::ofstream(file, std::ios::binary) << content;
    m_server->set_routes({
        {"/with-length.zip", {{"file", file.string()}}},
        {"/without-length.zip", {{"file", file.string()}, {"length", false}}},
        {"/gone.zip", route_body(404, "")},
    });
    // Both rounds write to this path. The second must replace the first: appending would leave
    // 600,000 bytes and fail the content check.
    const auto saved = m_dir.path() / "saved.zip";
    for (bool with_length : {true, false}) {
        std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> progress;
        auto size = download_archive(
            *m_http, m_settings, m_server->url(with_length ? "/with-length.zip" : "/without-length.zip"), saved,
            [&](std::size_t chunk, std::optional<std::uint64_t> total) { progress.emplace_back(chunk, total); });
        ASSERT_TRUE(size) << size.error().message;
        EXPECT_EQ(*size, content.size());
        EXPECT_EQ(testing::read_file(saved), content);
        EXPECT_GT(progress.size(), 1u);
        std::size_t sum = 0;
        for (const auto& [chunk, total] : progress) {
            sum += chunk;
            // The total is repeated with each chunk and is empty throughout when the server
            // declares no length; it is not filled in from the bytes received.
            EXPECT_EQ(total, with_length ? std::optional<std::uint64_t>(content.size()) : std::nullopt);
        }
        EXPECT_EQ(sum, content.size());
    }
    // Copied before the 404 request below, so `back()` is the download without a length.
    const auto requests = m_server->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().at("headers").at("accept"), "application/octet-stream");
    EXPECT_EQ(requests.back().at("headers").at("user-agent"), "tarnwick-updater");

    auto gone = download_archive(*m_http, m_settings, m_server->url("/gone.zip"), saved, {});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "Network error: Download request failed with status: 404 Not Found");
}

// A body that announces more than an update may have is refused before a
// byte of it is read; a file that cannot be written names the system's
// reason.
TEST_F(UpdaterHttp, DownloadBoundsAndWriteErrorsAreReported) {
    // The small file serves the second half, where the server's answer is good and only the local
    // path is at fault.
    const auto file = m_dir.path() / "archive.bin";
    std::ofstream(file, std::ios::binary) << std::string(100'000, 'a');
    // `600ull << 20` declares 629,145,600 bytes against a limit of 536,870,912, while the body
    // itself is empty. The refusal can therefore come only from the declared length.
    m_server->set_routes(
        {{"/huge.zip", {{"body", ""}, {"declared_length", 600ull << 20}}}, {"/small.zip", {{"file", file.string()}}}});
    std::size_t chunks = 0;
    const auto saved = m_dir.path() / "saved.zip";
    auto huge = download_archive(*m_http, m_settings, m_server->url("/huge.zip"), saved,
                                 [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; });
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "the update archive is larger than 512 MiB");
    EXPECT_EQ(chunks, 0u);
    // The target file is created before the length is refused, so it exists and is empty;
    // `file_size` would throw if it were missing.
    EXPECT_EQ(fs::file_size(saved), 0u);

    // The download does not create missing parent folders, so opening the file fails with ENOENT,
    // whose text ends the message.
    auto unwritable = download_archive(*m_http, m_settings, m_server->url("/small.zip"),
                                       m_dir.path() / "no-such-folder" / "saved.zip", {});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().message, "cannot write the update archive to " +
                                              (m_dir.path() / "no-such-folder" / "saved.zip").string() +
                                              ": No such file or directory");
}

// Both bodies stop partway, after 1000 and after 10 of 100,000 bytes, with the connection left
// hanging. The download names the stall, whereas the check treats it like any other failed
// endpoint and gives its general message.
TEST_F(UpdaterHttp, AStalledTransferEndsInAnError) {
    const auto file = m_dir.path() / "archive.bin";
    std::ofstream(file, std::ios::binary) << std::string(100'000, 'z');
    m_server->set_routes({{"/stalled.zip", {{"file", file.string()}, {"stall_after", 1000}}},
                          {"/stalled.json", {{"file", file.string()}, {"stall_after", 10}}}});
    // Has to be set before the transfers start; it is what keeps the two waits short.
    m_settings.stall_timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    auto body = download_archive(*m_http, m_settings, m_server->url("/stalled.zip"), m_dir.path() / "stalled.zip", {});
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().message.starts_with("Network error: the transfer stalled")) << body.error().message;
    auto checked = check({"/stalled.json"});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "Could not fetch a valid release JSON from the remote");
    // One bound for both stalls together, far above their one-second timeouts so that a slow
    // machine does not fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// The first answer accepts the install, the second the restart, and the task goes through all its
// steps.
TEST_F(UpdateTask, YesDownloadsVerifiesSwapsTheFolderAndOffersARestart) {
    publish(m_release_key);
    RecordingUi ui;
    ui.answers = {true, true};
    run_update(m_settings, parts(), ui);

    EXPECT_EQ(ui.statuses, (std::vector<std::string>{"DOWNLOADED", "DONE"}));
    // The size is asserted first because the lines below index both questions.
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0].first, "A new version of Tarnwick is available! ");
    EXPECT_EQ(ui.questions[0].second,
              "Tarnwick 2.3.0 is now available -- you have 2.2.0.\n\nWould you like to install it now?\n\n"
              "Release Notes:\nIts better");
    EXPECT_EQ(ui.questions[1],
              (std::pair<std::string, std::string>{
                  "Ready to Restart", "The installation was successful, do you want to restart the application now?"}));
    EXPECT_GT(ui.progress_total, 0u);
    EXPECT_EQ(testing::read_file(m_app / "_up_" / "version.txt"), "new");
    EXPECT_TRUE(fs::perms::owner_exec == (fs::status(m_app / "tarnwick").permissions() & fs::perms::owner_exec));
    EXPECT_EQ(siblings(), std::vector<std::string>{}) << "the old copy or the extraction folder was left";
    EXPECT_EQ(m_restarts, 1);
    // `exit_code` stays empty until an exit is asked for, so this also proves that one was.
    EXPECT_EQ(ui.exit_code, 0);
}

// No answers are queued, and the question then counts as declined.
TEST_F(UpdateTask, NoEndsTheTaskWithoutAnotherStep) {
    publish(m_release_key);
    RecordingUi ui;
    run_update(m_settings, parts(), ui);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(ui.statuses.empty());
    EXPECT_EQ(ui.progress_total, 0u);
    EXPECT_EQ(m_server->requests().size(), 1u) << "only the manifest was fetched";
    EXPECT_EQ(testing::read_file(m_app / "_up_" / "version.txt"), "old");
}

// The manifest is accepted and the archive fetched in full; the signature is checked only after
// "DOWNLOADED", which is why two statuses are expected.
TEST_F(UpdateTask, AnArchiveSignedByAnotherKeyIsNeverExtracted) {
    publish(m_other_key);
    RecordingUi ui;
    ui.answers = {true};
    run_update(m_settings, parts(), ui);
    ASSERT_EQ(ui.statuses.size(), 2u);
    EXPECT_EQ(ui.statuses[0], "DOWNLOADED");
    EXPECT_EQ(ui.statuses[1],
              "ERROR: Verify signature error: Incompatible key identifiers: the signature was made with another key");
    EXPECT_EQ(siblings(), std::vector<std::string>{});
    EXPECT_EQ(testing::read_file(m_app / "_up_" / "version.txt"), "old");
    // A failed update asks for no exit, so the running program carries on.
    EXPECT_FALSE(ui.exit_code);
}

// The signature is valid here, so the refusal comes from the archive's content. The empty
// `siblings()` shows that the failed attempt also cleared what it had put beside the program's
// folder.
TEST_F(UpdateTask, AnArchiveWithoutTheProgramLeavesTheFolderAlone) {
    publish(m_release_key, Release{.with_program = false, .filler = 0, .probe = {}});
    RecordingUi ui;
    ui.answers = {true};
    run_update(m_settings, parts(), ui);
    ASSERT_EQ(ui.statuses.size(), 2u);
    EXPECT_EQ(ui.statuses[1], "ERROR: the update archive does not hold the program `tarnwick`");
    EXPECT_EQ(siblings(), std::vector<std::string>{});
    EXPECT_EQ(testing::read_file(m_app / "_up_" / "version.txt"), "old");
}

TEST_F(UpdateTask, AFolderThatIsNotWritableSendsTheUserToThePackageManager) {
    publish(m_release_key);
    // As root every folder is writable: the task runs in a child that is
    // nobody; otherwise the folder that holds the program's folder is made
    // read-only.
    fs::permissions(m_app.parent_path(), fs::perms(0755));
    // The parent folder is the one restricted because the swap renames entries inside it; the
    // message still names the program's folder.
    if (::geteuid() != 0) fs::permissions(m_app.parent_path(), fs::perms(0555));
    // After the fork the child's `ui` lives in its own memory, so its last status has to come back
    // through a pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The group is changed first, since a process that has given up root may no longer change
        // it. If either call fails the child writes nothing, and the parent's comparison with the
        // message fails on an empty text.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        RecordingUi ui;
        ui.answers = {true};
        run_update(m_settings, parts(), ui);
        std::string text = ui.statuses.empty() ? "" : ui.statuses.back();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    // Reads until the end of the pipe, which arrives only once no write end is open; the parent
    // therefore closes its own copy first. Reading before `waitpid` also means the child cannot
    // block on a full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Restored only after the child has ended, so the update never sees a writable folder. Without
    // it, a user other than root could not delete the entries of the 0555 folder at cleanup.
    fs::permissions(m_app.parent_path(), fs::perms(0755));
    EXPECT_EQ(text, "ERROR: Tarnwick cannot update itself: its folder " + m_app.string() +
                        " is not writable. If Tarnwick was installed by your package manager, update it through "
                        "your package manager.");
    EXPECT_EQ(testing::read_file(m_app / "_up_" / "version.txt"), "old");
}

}  // namespace
}  // namespace tarnwick::desktop::updater
