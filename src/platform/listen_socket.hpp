#pragma once

// How the local endpoint's listening socket holds its port, one
// implementation per OS (linux/listen_socket.cpp, windows/listen_socket.cpp).

#include <cstdint>
#include <expected>
#include <system_error>

namespace tarnwick::platform {

// A socket as the OS names it (a descriptor on Linux, a SOCKET on Windows),
// widened to one integer type.
using NativeSocket = std::uintptr_t;

// Called between opening and binding a listening socket: the port may be
// bound again at once after a restart, while connections of the previous run
// linger, but never while another socket listens on it.
// Linux: SO_REUSEADDR, which does exactly that. Windows: SO_EXCLUSIVEADDRUSE;
// SO_REUSEADDR there would let a second process bind a port in use.
[[nodiscard]] std::expected<void, std::error_code> hold_listen_port(NativeSocket socket);

}  // namespace tarnwick::platform
