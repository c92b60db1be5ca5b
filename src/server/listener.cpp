#include "server/listener.hpp"

#include "server/address_claim.hpp"
#include "server/session.hpp"

#include <chrono>
#include <string>

namespace tarnwick::server::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr int listen_backlog = 1024;
constexpr std::chrono::milliseconds accept_retry_delay{50};

}  // namespace

Result<std::unique_ptr<Listener>> Listener::bind(const ServerSettings& settings) {
    auto listener = std::make_unique<Listener>(Key{});

    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    const auto literal = asio::ip::make_address(settings.address, ec);
    if (!ec) {
        endpoints.emplace_back(literal, settings.port);
    } else {
        tcp::resolver resolver(listener->m_context);
        const auto results =
            resolver.resolve(settings.address, std::to_string(settings.port), tcp::resolver::numeric_service, ec);
        if (ec) return fail(ec.message(), ec);
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }

    error_code last_error;
    for (const auto& endpoint : endpoints) {
        tcp::acceptor acceptor(listener->m_context);
        auto try_bind = [&]() -> error_code {
            error_code step;
            acceptor.open(endpoint.protocol(), step);
            if (!step) claim_address(acceptor, step);
            if (!step) acceptor.bind(endpoint, step);
            if (!step) acceptor.listen(listen_backlog, step);
            return step;
        };
        if (auto failed = try_bind()) {
            last_error = failed;  // only the last failure is reported
            continue;
        }
        const auto local = acceptor.local_endpoint(ec);
        listener->m_bound.push_back({local.address().to_string(), local.port()});
        listener->m_acceptors.push_back(std::move(acceptor));
    }
    if (listener->m_acceptors.empty()) {
        if (endpoints.empty()) return fail("Can not bind to address.");
        return fail(last_error.message(), last_error);
    }
    return listener;
}

Listener::~Listener() { stop(); }

void Listener::start(std::span<const std::unique_ptr<Worker>> workers, const HostPolicy& hosts) {
    m_workers = workers;
    m_hosts = &hosts;
    for (auto& acceptor : m_acceptors) accept(acceptor);
    m_thread = std::thread([context = &m_context] { context->run(); });
}

void Listener::accept(tcp::acceptor& acceptor) {
    Worker& worker = *m_workers[m_next_worker];
    m_next_worker = (m_next_worker + 1) % m_workers.size();
    acceptor.async_accept(worker.context, [this, &acceptor, &worker](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors and the like: wait a little rather than spin.
            m_retry_timer.expires_after(accept_retry_delay);
            m_retry_timer.async_wait([this, &acceptor](error_code wait_ec) {
                if (!wait_ec) accept(acceptor);
            });
            return;
        }
        start_session(std::move(socket), worker.data, *m_hosts);
        accept(acceptor);
    });
}

void Listener::stop() {
    m_context.stop();
    if (m_thread.joinable()) m_thread.join();
    for (auto& acceptor : m_acceptors) {
        error_code ignored;
        acceptor.close(ignored);
    }
}

}  // namespace tarnwick::server::detail
