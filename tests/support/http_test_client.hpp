#pragma once

// A plain HTTP/1.1 client over one loopback connection, for tests of the
// local endpoint: Beast on a blocking socket.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::testing {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// One connection to the server; several requests may go over it.
class Client {
public:
    Client(std::string_view address, std::uint16_t port) : m_socket(m_context) {
        m_socket.connect({boost::asio::ip::make_address(std::string(address)), port});
    }

    Response send(Request req) {
        req.prepare_payload();
        boost::beast::http::write(m_socket, req);
        return receive();
    }

    // Sends bytes as they are, for requests a well-behaved client would not
    // build (no Host, a lying length, HTTP/1.0).
    Response send_raw(std::string_view bytes) {
        boost::asio::write(m_socket, boost::asio::buffer(bytes));
        return receive();
    }

    Response receive() {
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        parser.body_limit(std::uint64_t{64} * 1024 * 1024);
        boost::beast::http::read(m_socket, m_buffer, parser);
        return parser.release();
    }

    // True when the server has closed the connection.
    bool closed_by_server() {
        boost::beast::error_code ec;
        char byte;
        m_socket.read_some(boost::asio::buffer(&byte, 1), ec);
        return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
    }

private:
    boost::asio::io_context m_context;
    boost::asio::ip::tcp::socket m_socket;
    boost::beast::flat_buffer m_buffer;
};

}  // namespace tarnwick::testing
