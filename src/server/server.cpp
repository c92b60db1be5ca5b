#include "server/server.hpp"

#include "core/escape.hpp"
#include "core/log.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/processors.hpp"
#include "server/host_check.hpp"
#include "server/listener.hpp"
#include "server/log_limits.hpp"
#include "server/routes.hpp"
#include "server/shared_app_handle.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tarnwick::server {

namespace asio = boost::asio;

namespace {

constexpr std::string_view log_target = "tarnwick::server";

bool is_loopback(const std::string& address) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    return !ec && ip.is_loopback();
}

// The endpoint signs the user in and presses the streamer's keys for anyone
// who reaches it; only the loopback keeps other machines out.
void warn_when_reachable(const std::vector<BoundAddress>& bound) {
    for (const auto& socket : bound) {
        if (is_loopback(socket.address)) continue;
        log::warn(log_target,
                  "The local endpoint listens on {} port {}, which is not a loopback address: it is reachable from "
                  "the network",
                  socket.address, socket.port);
    }
}

}  // namespace

struct Server::Impl {
    // Sessions refer to this policy, so it has to outlive the workers' event loops; as the first
    // member it is destroyed last.
    HostPolicy hosts;
    // Declared before the listener so that they outlive it: a pending
    // accept holds a socket that belongs to a worker's event loop.
    std::vector<std::unique_ptr<detail::Worker>> workers;
    std::unique_ptr<detail::Listener> listener;

    std::once_flag stop_once;
    std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopped = false;
    std::vector<std::function<void()>> stop_callbacks;

    Impl(std::string_view address, std::unique_ptr<detail::Listener> bound_listener)
        : hosts(address), listener(std::move(bound_listener)) {}

    void stop() {
        // A second caller blocks here until the first has finished, callbacks included, so a
        // callback must not call stop() itself.
        std::call_once(stop_once, [this] { tear_down(); });
    }

    void tear_down() {
        listener->stop();
        for (auto& worker : workers) {
            worker->guard.reset();
            worker->context.stop();
        }
        // Joined in a second pass, once every loop has been told to stop, so that the workers wind
        // down side by side.
        for (auto& worker : workers)
            if (worker->thread.joinable()) worker->thread.join();
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(mutex);
            stopped = true;
            // Taken out under the lock but run after its release, so a callback may call
            // on_stopped() without deadlock; the flag is set by then, and the new f runs at once.
            callbacks.swap(stop_callbacks);
        }
        stopped_cv.notify_all();
        for (auto& f : callbacks) f();
    }
};

Server::Server(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Server::~Server() { stop(); }

const std::vector<BoundAddress>& Server::bound() const { return m_impl->listener->bound(); }

std::uint16_t Server::port() const { return bound().front().port; }

void Server::stop() { m_impl->stop(); }

void Server::wait() {
    std::unique_lock lock(m_impl->mutex);
    m_impl->stopped_cv.wait(lock, [&] { return m_impl->stopped; });
}

void Server::on_stopped(std::function<void()> f) {
    {
        std::lock_guard lock(m_impl->mutex);
        // Checking the flag and adding to the list under one lock means that f is either in the
        // list before tear_down swaps it out, or runs below.
        if (!m_impl->stopped) {
            m_impl->stop_callbacks.push_back(std::move(f));
            return;
        }
    }
    f();
}

Result<std::unique_ptr<Server>> start_server(host::AppHandle app, const ServerSettings& settings,
                                             ServerOptions options) {
    auto listener = detail::Listener::bind(settings);
    if (!listener) return std::unexpected(std::move(listener.error()));
    auto impl = std::make_unique<Server::Impl>(settings.address, std::move(*listener));
    warn_when_reachable(impl->listener->bound());

    SharedAppHandle shared(std::move(app));
    auto limits = std::make_shared<LogLimits>();
    std::size_t worker_count = options.workers;
    if (worker_count == 0) worker_count = platform::usable_processors();
    if (worker_count == 0) worker_count = 2;
    for (std::size_t i = 0; i < worker_count; ++i) {
        auto worker = std::make_unique<detail::Worker>(make_app_data(shared, limits));
        worker->thread = std::thread([context = &worker->context] { context->run(); });
        impl->workers.push_back(std::move(worker));
    }
    impl->listener->start(impl->workers, impl->hosts, options.timeouts);
    return std::make_unique<Server>(std::move(impl));
}

void run_server_thread(ServerSettings settings, host::AppHandle app) {
    // Each connection holds a descriptor; the soft limit a desktop starts
    // programs with (often 1,024) would leave a burst of connections waiting
    // unserved in the accept queue.
    if (auto raised = platform::raise_open_file_limit(); !raised)
        log::warn(log_target, "Could not raise the open-file limit: {}", raised.error().message());
    else if (raised->after != raised->before)
        log::debug(log_target, "Open-file limit raised from {} to {}", raised->before, raised->after);

    asio::io_context control(1);
    auto guard = asio::make_work_guard(control);
    std::unique_ptr<Server> server;
    asio::post(control, [&] {
        auto started = start_server(std::move(app), settings);
        if (!started) {
            const std::string line =
                "Failed to initialize server: " + escape_controls(started.error().display()) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            guard.reset();
            return;
        }
        server = std::move(*started);
        // The program never stops the server; this ends the thread if
        // something ever does.
        server->on_stopped([&] { asio::post(control, [&] { guard.reset(); }); });
    });
    control.run();
}

}  // namespace tarnwick::server
