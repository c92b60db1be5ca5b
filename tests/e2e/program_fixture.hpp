#pragma once

// Runs the real program under an Xvfb display of its own, showing pages of
// tests/e2e/pages served by the recording page server.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tarnwick::e2e {

// The page server listens on two loopback addresses: 127.0.0.1 is the
// development page location (the program's own origin); 127.0.0.2 is an
// origin that no access entry names.
inline const std::string local_host = "127.0.0.1";
inline const std::string foreign_host = "127.0.0.2";
inline constexpr auto page_timeout = 90s;  // the first start of a web process is slow on a loaded machine

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto desktop = Desktop::start(m_dir.path());
        ASSERT_TRUE(desktop) << desktop.error().chain();
        m_desktop.emplace(std::move(*desktop));
        auto server = PageServer::start(std::string(TARNWICK_SOURCE_DIR) + "/tests/e2e/pages", m_dir.path(),
                                        {local_host, foreign_host});
        ASSERT_TRUE(server) << server.error().chain();
        m_server.emplace(std::move(*server));
    }

    void TearDown() override {
        m_program.stop();
        m_server.reset();
        m_desktop.reset();
    }

    // Starts the program on page (a path with its query) of the local origin.
    // Entries of extra_env replace the defaults (SERVER_PORT=0 among them).
    void start_program(const std::string& page, const char* program = TARNWICK_PROGRAM,
                       std::map<std::string, std::string> extra_env = {}) {
        auto started = Process::spawn({.argv = {program},
                                       .env = program_env(page, std::move(extra_env)),
                                       .stdout_file = m_dir.path() / "program.out",
                                       .stderr_file = m_dir.path() / "program.err"});
        ASSERT_TRUE(started) << started.error().chain();
        m_program = std::move(*started);
    }

    // What the program runs with: its page, a port of its own, a home and
    // XDG folders inside the test's folder, then extra_env's entries.
    [[nodiscard]] std::map<std::string, std::string> program_env(const std::string& page,
                                                                 std::map<std::string, std::string> extra_env = {}) {
        std::map<std::string, std::string> defaults = m_desktop->home_env();
        defaults.insert({
            {"TARNWICK_DEV_URL", m_server->origin(local_host) + "/" + page},
            {"SERVER_PORT", "0"},
            // The automatic update check goes nowhere: a loopback port
            // that nothing listens on.
            {"TARNWICK_UPDATE_ENDPOINT", "http://127.0.0.1:9/tarnwick/latest.json"},
        });
        extra_env.merge(defaults);  // keeps extra_env's entries where both have one
        return env(std::move(extra_env));
    }

    // The environment of tools that talk to the display (entries of extra
    // win).
    [[nodiscard]] std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
        return m_desktop->env(std::move(extra));
    }

    // The main window's X window id, once it is there.
    [[nodiscard]] std::optional<std::string> main_window_id() {
        auto found = poll_until<std::string>(
            [&]() {
                return run_capture({"xdotool", "search", "--name", "^Tarnwick - v2\\.2\\.0$"}, env());
            },
            30s);
        if (!found) return std::nullopt;
        return found->substr(0, found->find('\n'));
    }

    // Presses keys in the main window: F10 opens the menu bar at "File";
    // arrows move; Return chooses.
    bool press(const std::vector<std::string>& keys) {
        auto id = main_window_id();
        if (!id) return false;
        if (!run_capture({"xdotool", "windowfocus", "--sync", *id}, env())) return false;
        (void)run_capture({"xdotool", "key", "Escape", "Escape", "Escape"}, env());  // close a half-open menu
        for (const auto& key : keys) {
            if (!run_capture({"xdotool", "key", key}, env())) return false;
            std::this_thread::sleep_for(300ms);  // a submenu opens asynchronously
        }
        return true;
    }

    [[nodiscard]] std::string program_output(const char* file) const {
        std::ifstream in(m_dir.path() / file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits until the program's standard error stream holds text: its log
    // records are written by a thread of their own, a moment after they
    // were made.
    [[nodiscard]] bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
        return poll_until<bool>(
                   [&]() -> std::optional<bool> {
                       if (program_output("program.err").find(text) != std::string::npos) return true;
                       return std::nullopt;
                   },
                   timeout)
            .has_value();
    }

    // The report, or a failed test that shows what the program said.
    [[nodiscard]] json::object report(const std::string& name) {
        auto body = m_server->wait_report(name, page_timeout);
        if (!body) {
            ADD_FAILURE() << "no report " << name << "; program stderr:\n" << program_output("program.err");
            return {};
        }
        return *body;
    }

    TempDir m_dir;
    std::optional<Desktop> m_desktop;
    std::optional<PageServer> m_server;
    Process m_program;
};

inline std::string text_of(const json::object& o, std::string_view key) {
    auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string("<missing ") + std::string(key) + ">";
}

}  // namespace tarnwick::e2e
