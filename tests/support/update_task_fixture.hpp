#pragma once

// The fixtures of the updater's integration tests: a real release server on
// 127.0.0.1 with libcurl (UpdaterHttp), and a program folder with a signed
// release of its next version made by scripts/dist.sh (UpdateTask).

#include "desktop/updater/updater.hpp"
#include "support/minisign_tool.hpp"
#include "support/release_server.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

namespace tarnwick::desktop::updater::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarnwick::testing::make_signing_key;
using tarnwick::testing::read_file;
using tarnwick::testing::ReleaseServer;
using tarnwick::testing::SigningKey;

inline json::object route_body(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

inline std::string dynamic_manifest(const std::string& version, const std::string& url = "https://r.example/a.zip") {
    return json::serialize(json::object{{"version", version}, {"url", url}, {"signature", "c2ln"}});
}

class UpdaterHttp : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = ReleaseServer::start(m_dir.path());
        ASSERT_TRUE(server) << server.error().chain();
        m_server.emplace(std::move(*server));
        m_settings.product_name = "Tarnwick";
        m_settings.current_version = "2.2.0";
        m_settings.stall_timeout = 60s;
    }

    Result<std::optional<Update>> check(const std::vector<std::string>& paths) {
        m_settings.endpoints.clear();
        for (const auto& p : paths) m_settings.endpoints.push_back(m_server->url(p));
        return check_for_update(*m_http, m_settings);
    }

    e2e::TempDir m_dir;
    std::optional<ReleaseServer> m_server;
    std::shared_ptr<HttpClient> m_http = make_http_client();
    UpdaterSettings m_settings;
};

// Records what a task shows the page and asks the user.
class RecordingUi final : public UpdateUi {
public:
    std::vector<bool> answers;  // given in order; "No" once they run out

    void status(std::string_view status, std::optional<std::string> error) override {
        std::lock_guard lock(m_mutex);
        statuses.emplace_back(std::string(status) + (error ? ": " + *error : ""));
    }
    void progress(std::size_t chunk, std::optional<std::uint64_t> total) override {
        std::lock_guard lock(m_mutex);
        progress_total += chunk;
        totals.push_back(total);
    }
    Result<bool> ask(const std::string& title, const std::string& text) override {
        std::lock_guard lock(m_mutex);
        questions.emplace_back(title, text);
        if (questions.size() > answers.size()) return false;
        return answers[questions.size() - 1];
    }
    void exit(int code) override { exit_code = code; }

    std::mutex m_mutex;
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, std::string>> questions;
    std::size_t progress_total = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    std::optional<int> exit_code;
};

// What UpdateTask::publish puts into the release.
struct Release {
    bool with_program = true;
    std::size_t filler = 0;  // bytes of random data in _up_/filler.bin
    fs::path probe;          // the program is this probe, its version "2.3.0"
};

// A program folder (an executable and _up_/) and a signed release of its
// next version made by scripts/dist.sh.
class UpdateTask : public UpdaterHttp {
protected:
    void SetUp() override {
        UpdaterHttp::SetUp();
        m_app = m_dir.path() / "apps" / "tarnwick";
        make_folder(m_app, "old");
        m_release_key = tarnwick::testing::make_signing_key(m_dir.path(), "release");
        m_other_key = tarnwick::testing::make_signing_key(m_dir.path(), "other");
        m_settings.pubkey = m_release_key.public_base64();
        m_settings.endpoints = {m_server->url("/tarnwick/latest.json")};
    }

    // A program folder: the program (a script that prints marker, or with
    // a probe the update probe, whose version is the marker), _up_/ with
    // version.txt, and web-extension/ with a module.
    static void make_folder(const fs::path& dir, const std::string& marker, const fs::path& probe = {}) {
        fs::create_directories(dir / "_up_" / "streamdeck");
        fs::create_directories(dir / "web-extension");
        if (probe.empty()) {
            std::ofstream(dir / "tarnwick") << "#!/bin/sh\necho " << marker << "\n";
        } else {
            fs::copy_file(probe, dir / "tarnwick", fs::copy_options::overwrite_existing);
        }
        fs::permissions(dir / "tarnwick", fs::perms(0755));
        std::ofstream(dir / "_up_" / "version.txt") << marker;
        std::ofstream(dir / "web-extension" / "libtarnwick-web.so") << "module";
    }

    // Publishes version 2.3.0 with the given key; the route serves it.
    void publish(const SigningKey& key, const Release& release = Release()) {
        const auto staged = m_dir.path() / "stage";
        fs::remove_all(staged);
        make_folder(staged, release.probe.empty() ? "new" : "2.3.0", release.probe);
        if (!release.with_program) fs::remove(staged / "tarnwick");
        if (release.filler > 0) {
            // Random bytes: the archive does not compress them away.
            std::mt19937_64 random(7);
            std::string bytes(release.filler, '\0');
            for (auto& byte : bytes) byte = static_cast<char>(random());
            std::ofstream(staged / "_up_" / "filler.bin", std::ios::binary) << bytes;
        }
        const auto out = m_dir.path() / "dist";
        const std::string url = m_server->url("/tarnwick-2.3.0.zip");
        ASSERT_TRUE(e2e::run_capture(
            {std::string(TARNWICK_SOURCE_DIR) + "/scripts/dist.sh", "--folder", staged.string(), "--version", "2.3.0",
             "--notes", "It's \"better\"", "--url", url, "--key", key.secret_file.string(), "--out", out.string()},
            {}, 30s));
        m_server->set_routes({
            {"/tarnwick/latest.json", {{"file", (out / "latest.json").string()}}},
            {"/tarnwick-2.3.0.zip", {{"file", (out / "tarnwick-2.3.0-linux-x86_64.zip").string()}}},
        });
    }

    UpdaterParts parts() {
        return {.http = m_http,
                .installer = make_installer(m_settings, {m_app / "tarnwick", {"--flag"}}),
                .restart = [this] {
                    ++m_restarts;
                    return Status{};
                }};
    }

    // Folders beside the program's folder other than itself.
    std::vector<std::string> siblings() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_app.parent_path()))
            if (e.path() != m_app) out.push_back(e.path().filename().string());
        return out;
    }

    fs::path m_app;
    SigningKey m_release_key, m_other_key;
    int m_restarts = 0;
};

}  // namespace tarnwick::desktop::updater::testing
