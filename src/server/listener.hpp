#pragma once

// The accept side of the local endpoint: the listening sockets, served by one
// acceptor thread that hands each connection to the next worker in turn, and
// the workers themselves, each a single-threaded event loop on a thread of
// its own.

#include "core/error.hpp"
#include "server/app_data.hpp"
#include "server/session.hpp"
#include "server/settings.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace tarnwick::server {

class HostPolicy;

namespace detail {

// One worker: its event loop, kept running while idle, and the
// request-handler data its requests see.
struct Worker {
    AppData data;
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread;

    explicit Worker(AppData d) : data(std::move(d)) {}
};

// Thread contract: bind, start and stop are called from one thread at a
// time, never from the acceptor thread; the workers, the Host policy and
// their event loops must outlive the listener (a pending accept holds a
// socket that belongs to a worker's event loop).
class Listener {
public:
    // Binds every address the settings' address stands for (an IP literal as
    // is, a name through the system resolver); succeeds when at least one
    // socket is listening. Errors: the resolver's error; the last bind error
    // when none could be bound; "Can not bind to address." when the name
    // resolved to nothing. Nothing is left open after a failure.
    [[nodiscard]] static Result<std::unique_ptr<Listener>> bind(const ServerSettings& settings);
    // The same for endpoints already resolved, in that order.
    [[nodiscard]] static Result<std::unique_ptr<Listener>> bind(
        std::span<const boost::asio::ip::tcp::endpoint> endpoints);

    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Every socket that was bound, in the resolver's order.
    [[nodiscard]] const std::vector<BoundAddress>& bound() const { return m_bound; }

    // Starts accepting on the acceptor thread; each connection becomes a
    // session on the next worker, under the Host policy and the timeouts.
    void start(std::span<const std::unique_ptr<Worker>> workers, const HostPolicy& hosts, SessionTimeouts timeouts);

    // Ends the acceptor thread and closes the sockets; sessions already
    // handed to workers go on. Safe to call more than once.
    void stop();

private:
    // Only bind() makes one, so no caller holds a listener without sockets.
    struct Key {
        explicit Key() = default;
    };

public:
    explicit Listener(Key) {}

private:
    // A listening socket and the timer of its accept retries: each socket
    // waits out its own failures, so one socket's retry never cancels
    // another's.
    struct Acceptor {
        boost::asio::ip::tcp::acceptor socket;
        boost::asio::steady_timer retry;
        explicit Acceptor(boost::asio::ip::tcp::acceptor s) : socket(std::move(s)), retry(socket.get_executor()) {}
    };

    void accept(Acceptor& acceptor);

    boost::asio::io_context m_context{1};
    std::vector<std::unique_ptr<Acceptor>> m_acceptors;  // stable addresses for the pending handlers
    std::vector<BoundAddress> m_bound;
    std::thread m_thread;
    std::span<const std::unique_ptr<Worker>> m_workers;
    const HostPolicy* m_hosts = nullptr;
    SessionTimeouts m_timeouts;
    std::size_t m_next_worker = 0;  // acceptor thread only
};

}  // namespace detail
}  // namespace tarnwick::server
