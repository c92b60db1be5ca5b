#include "server/session.hpp"

#include "core/ascii.hpp"
#include "core/escape.hpp"
#include "server/app_data.hpp"
#include "server/content_decoding.hpp"
#include "server/host_check.hpp"
#include "server/request_target.hpp"
#include "server/routes.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr std::chrono::seconds write_timeout{30};
// After the last answer on a connection: time for the client to close its
// side while we discard what it still sends, so that closing on unread data
// does not reset the connection before the client has read the answer.
constexpr std::chrono::seconds linger_timeout{1};
constexpr std::uint32_t header_limit = 16 * 1024;

bool is_parse_error(beast::error_code ec) {
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// The one transfer coding we read is chunked, alone. Anything else ("gzip,
// chunked", "identity") would be read wrongly or not at all, so such a
// request is refused before its body: the answer for it is 501.
bool is_supported_transfer_coding(std::string_view value) {
    return ascii::iequals(ascii::trim_blanks(value), "chunked");
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const AppData& data, const HostPolicy& hosts, SessionTimeouts timeouts)
        : m_stream(std::move(socket)),
          m_data(data),
          m_hosts(hosts),
          m_timeouts(timeouts),
          m_body_timer(m_stream.get_executor()) {}

    void start() {
        asio::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->read_head(); });
    }

private:
    void read_head() {
        m_parser.emplace();
        m_parser->header_limit(header_limit);
        // The route, known only once the head is in, sets the body limit.
        m_parser->body_limit(boost::none);
        m_route = nullptr;
        // One deadline covers the idle wait and the whole head.
        m_stream.expires_after(m_timeouts.head);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof) return linger();
        if (ec) {
            if (is_parse_error(ec)) return reply(empty_response(http::status::bad_request), false);
            return linger();
        }
        Request& head = m_parser->get();
        m_version = head.version();

        // The absolute form names the same resource as the origin form; the
        // routes see the origin form, and its authority stands in for Host.
        const auto target = read_request_target(head.target());
        if (!target) return reply(empty_response(http::status::bad_request), false);
        if (target->authority) head.target(target->origin_form);

        // Refused before routing: a page elsewhere can point a name it owns
        // at 127.0.0.1 and have the user's browser talk to us under it.
        std::optional<std::string_view> host;
        if (target->authority)
            host = *target->authority;
        else if (const auto count = head.count(http::field::host); count == 1)
            host = head[http::field::host];
        else if (count > 1)
            host = std::string_view{};  // never a valid name
        if (!m_hosts.allows(host, head.version()))
            return reply(text_response(http::status::forbidden, "Forbidden: this host name is not served here"),
                         head.keep_alive());

        if (head.count(http::field::transfer_encoding) > 0) {
            const std::string codings = joined_field(head, http::field::transfer_encoding);
            if (!is_supported_transfer_coding(codings))
                return reply(text_response(http::status::not_implemented,
                                           "Unsupported transfer coding: " + escaped_bounded(codings)),
                             false);
        }

        m_route = find_route(head.method(), head.target());
        if (m_route == nullptr) return reply(empty_response(http::status::not_found), head.keep_alive());
        if (m_route->head_check != nullptr)
            if (auto refused = m_route->head_check(head, m_data)) return reply(std::move(*refused), head.keep_alive());

        const auto length = m_parser->content_length();
        m_codings.clear();
        if (!m_route->reads_body) {
            // A body that the route ignores is never a reason to refuse the
            // request; one too large to read and drop is left unread, and
            // the connection ends after the answer.
            if (length && *length > m_route->body_limit) return respond(Request(head.base()), false);
        } else {
            if (length && *length > m_route->body_limit) return reply(m_route->declared_too_large(*length), false);
            auto codings = parse_content_encoding(joined_field(head, http::field::content_encoding));
            if (!codings)
                return reply(text_response(http::status::unsupported_media_type,
                                           "Unsupported content encoding: " + escaped_bounded(codings.error())),
                             head.keep_alive());
            m_codings = std::move(*codings);
        }

        // The wire body may not exceed the limit either: compressing never
        // pays for bodies this small, and a chunked body has no declared size.
        m_parser->body_limit(m_route->body_limit);
        if (head.version() >= 11 && !m_parser->is_done() && ascii::iequals(head[http::field::expect], "100-continue")) {
            // The client holds the body back until told to go on (curl does
            // this for large uploads and would otherwise wait a second).
            auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            m_stream.expires_after(write_timeout);
            http::async_write(m_stream, *go_on, [self = shared_from_this(), go_on](beast::error_code ec, std::size_t) {
                if (ec) return;
                self->read_body();
            });
            return;
        }
        read_body();
    }

    // The body's deadline is a timer of our own rather than the stream's:
    // the stream closes the socket when its deadline passes, and the client
    // would get no answer. Ours cancels the read and leaves the socket open
    // for the 408.
    void read_body() {
        m_stream.expires_never();
        m_body_timed_out = false;
        m_reading_body = true;
        m_body_timer.expires_after(m_timeouts.body);
        m_body_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            // A deadline that passed just as the body came in is no time-out.
            if (ec || !self->m_reading_body) return;
            self->m_body_timed_out = true;
            beast::error_code ignored;
            self->m_stream.socket().cancel(ignored);
        });
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        m_reading_body = false;
        m_body_timer.cancel();
        if (ec && m_body_timed_out)
            return reply(text_response(http::status::request_timeout, "Request body timed out"), false);
        if (ec == http::error::body_limit) {
            if (!m_route->reads_body) return respond(Request(m_parser->get().base()), false);
            return reply(m_route->too_large(), false);
        }
        if (ec) {
            if (is_parse_error(ec)) return reply(empty_response(http::status::bad_request), false);
            return linger();
        }
        Request request = m_parser->release();
        const bool keep_alive = request.keep_alive();
        if (!m_route->reads_body) {
            request.body().clear();
        } else if (!m_codings.empty()) {
            auto decoded = decode_body(std::move(request.body()), m_codings, m_route->body_limit);
            if (!decoded) {
                if (decoded.error().kind == DecodeFailure::Kind::too_large) return reply(m_route->too_large(), false);
                return reply(text_response(http::status::bad_request,
                                           "Failed to decode request body (" + bounded(decoded.error().detail) + ")"),
                             false);
            }
            request.body() = std::move(*decoded);
            request.erase(http::field::content_encoding);
            request.content_length(request.body().size());
        }
        respond(request, keep_alive);
    }

    // Runs the route's handler and sends its answer.
    void respond(const Request& request, bool keep_alive) {
        Response response;
        try {
            response = m_route->handler(request, m_data);
        } catch (const std::exception&) {
            // A handler that throws leaves this request unanswerable, never
            // the worker: the client gets a bare 500 and the connection ends.
            return reply(empty_response(http::status::internal_server_error), false);
        }
        reply(std::move(response), keep_alive);
    }

    // Sends the answer; keeps the connection only when asked to and when no
    // unread body is left on it.
    void reply(Response response, bool keep_alive) {
        keep_alive = keep_alive && m_parser && m_parser->is_done();
        auto message = std::make_shared<Response>(std::move(response));
        message->version(m_version);
        message->keep_alive(keep_alive);
        message->prepare_payload();
        m_stream.expires_after(write_timeout);
        http::async_write(m_stream, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (!message->keep_alive()) return self->linger();
            self->read_head();
        });
    }

    void linger() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(linger_timeout);
        discard();
    }

    void discard() {
        m_stream.async_read_some(asio::buffer(m_discard),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec) self->discard();
                                 });
    }

    beast::tcp_stream m_stream;
    const AppData& m_data;
    const HostPolicy& m_hosts;
    const SessionTimeouts m_timeouts;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    const Route* m_route = nullptr;
    std::vector<Coding> m_codings;
    unsigned m_version = 11;
    asio::steady_timer m_body_timer;
    bool m_reading_body = false;
    bool m_body_timed_out = false;
    std::array<char, 4096> m_discard{};
};

}  // namespace

void start_session(tcp::socket socket, const AppData& data, const HostPolicy& hosts, SessionTimeouts timeouts) {
    std::make_shared<Session>(std::move(socket), data, hosts, timeouts)->start();
}

}  // namespace tarnwick::server
