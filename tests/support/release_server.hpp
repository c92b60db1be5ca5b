/*
 * Runs a Python HTTP server as a child process and lets a test steer and inspect it through files
 * in one directory. start() writes an empty routes file, spawns the script and polls for the file
 * that carries the port, from which url() builds addresses. set_routes() replaces the answers, and
 * requests() reads the log afresh on each call. The process handle lives in the object, so a test
 * keeps the object as long as it needs the server.
 */
#pragma once

// The release server of the updater's tests (release_server.py) on a port
// of its own on 127.0.0.1. Its answers come from a routes file that a test
// may rewrite at any time.

#include "e2e/harness.hpp"

#include <fstream>
#include <sstream>

namespace tarnwick::testing {

class ReleaseServer {
public:
    [[nodiscard]] static Result<ReleaseServer> start(const std::filesystem::path& dir) {
        using namespace std::chrono_literals;
        ReleaseServer server;
        server.m_routes = dir / "routes.json";
        server.m_log = dir / "release-requests.log";
        // Puts the routes file in place before the script that is given its path starts.
        server.set_routes({});
        const auto ports = dir / "release-port.json";
        auto process = e2e::Process::spawn(
            {.argv = {"python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/support/release_server.py", "--routes",
                      server.m_routes.string(), "--log", server.m_log.string(), "--ports", ports.string()},
             .stderr_file = dir / "release-server.err"});
        if (!process) return std::unexpected(process.error());
        server.m_process = std::move(*process);
        auto port = e2e::poll_until<int>(
            [&]() -> std::optional<int> {
                std::ifstream in(ports);
                std::stringstream text;
                text << in.rdbuf();
                boost::system::error_code ec;
                auto value = json::parse(text.str(), ec);
                // An absent, empty or half-written port file does not parse, so nullopt makes
                // poll_until look again.
                if (ec || !value.is_object()) return std::nullopt;
                return static_cast<int>(value.at("port").as_int64());
            },
            15s);
        if (!port) return fail("the release server did not start");
        server.m_port = *port;
        return server;
    }

    [[nodiscard]] std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    // {"/path": {"status":..., "body"|"file":..., "length":..., "stall_after":...}}
    void set_routes(const json::object& routes) const {
        const auto partial = m_routes.string() + ".partial";
        std::ofstream(partial) << json::serialize(routes);
        // The temporary stream has closed the file by now; the rename swaps it in whole, so a
        // reader finds the old routes or the new ones.
        std::filesystem::rename(partial, m_routes);
    }

    // Each request: {"method", "path", "headers"} (header names in lower case).
    [[nodiscard]] std::vector<json::object> requests() const {
        std::vector<json::object> out;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            boost::system::error_code ec;
            auto value = json::parse(line, ec);
            // Skips a line that is not a whole JSON object, such as one still being written.
            if (!ec && value.is_object()) out.push_back(value.get_object());
        }
        return out;
    }

private:
    e2e::Process m_process;
    std::filesystem::path m_routes;
    std::filesystem::path m_log;
    int m_port = 0;
};

}  // namespace tarnwick::testing
