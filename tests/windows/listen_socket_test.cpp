// The local endpoint's listening socket holds its port alone on Windows: a
// second socket, even one that asks to share the address, cannot bind it.

#include "platform/listen_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

class Winsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { ::WSACleanup(); }
};

sockaddr_in loopback(u_short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

TEST_F(Winsock, AHeldPortCannotBeBoundBySomeoneElse) {
    const SOCKET first = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(first, INVALID_SOCKET);
    ASSERT_TRUE(hold_listen_port(static_cast<NativeSocket>(first)).has_value());
    sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(first, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(first, 16), 0);
    int length = sizeof address;
    ASSERT_EQ(::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // Another program that asks to share the address, as SO_REUSEADDR does.
    const SOCKET second = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(second, INVALID_SOCKET);
    const BOOL on = TRUE;
    ASSERT_EQ(::setsockopt(second, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    EXPECT_EQ(::bind(second, reinterpret_cast<const sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    const int error = ::WSAGetLastError();
    EXPECT_TRUE(error == WSAEADDRINUSE || error == WSAEACCES) << error;

    // Ours, once closed, leaves the port free for the next start.
    ::closesocket(first);
    const SOCKET again = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_TRUE(hold_listen_port(static_cast<NativeSocket>(again)).has_value());
    EXPECT_EQ(::bind(again, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::closesocket(again);
    ::closesocket(second);
}

}  // namespace
}  // namespace tarnwick::platform
