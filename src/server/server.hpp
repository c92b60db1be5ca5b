#pragma once

// The local HTTP endpoint: plain HTTP/1.x on the configured address, one
// acceptor thread handing connections to one worker thread per logical
// processor that the process may run on (platform/processors.hpp), each
// worker with its own single-threaded event loop. A request is handled
// wholly on one worker. This is the start and the running server;
// listener.hpp accepts, session.hpp serves one connection, and routes.hpp
// maps a request to its handler.

#include "core/error.hpp"
#include "host/app_handle.hpp"
#include "server/session.hpp"
#include "server/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::server {

struct ServerOptions {
    std::size_t workers = 0;  // 0: one per processor the process may run on, 2 if unknown
    SessionTimeouts timeouts{};
};

// A running server. Thread contract: every method may be called from any
// thread except a worker's own; stop() is idempotent and joins the threads,
// and the destructor calls it.
class Server {
public:
    struct Impl;
    explicit Server(std::unique_ptr<Impl> impl);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Every socket that was bound (a name may resolve to several addresses;
    // with port 0 each gets a port of its own).
    [[nodiscard]] const std::vector<BoundAddress>& bound() const;
    // The first bound socket's port.
    [[nodiscard]] std::uint16_t port() const;

    void stop();
    // Blocks until stop() has run.
    void wait();
    // Runs f once the server has stopped (at once when it already has), on
    // the thread that stopped it.
    void on_stopped(std::function<void()> f);

private:
    std::unique_ptr<Impl> m_impl;
};

// Binds every address the settings' address stands for (an IP literal as is,
// a name through the system resolver) and starts serving. Succeeds when at
// least one socket is listening. Errors: the resolver's error; the last
// bind error when none could be bound; "Can not bind to address." when the
// name resolved to nothing. Nothing is left running after a failure.
[[nodiscard]] Result<std::unique_ptr<Server>> start_server(host::AppHandle app, const ServerSettings& settings,
                                                           ServerOptions options = {});

// The server thread's body: raises the process's open-file limit as far as
// it may (platform/open_file_limit.hpp), then runs the server until it
// stops, on an event loop of this thread. When the server cannot start, writes "Failed to initialize
// server: <error>" to the standard error stream and returns; the rest of the
// program goes on without the endpoint.
void run_server_thread(ServerSettings settings, host::AppHandle app);

}  // namespace tarnwick::server
