#include "platform/listen_socket.hpp"

// winsock2.h brings windows.h itself, after the declarations that keep the
// old winsock.h out.
#include <winsock2.h>

namespace tarnwick::platform {

std::expected<void, std::error_code> hold_listen_port(NativeSocket socket) {
    const BOOL on = TRUE;
    if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) == SOCKET_ERROR)
        return std::unexpected(std::error_code(::WSAGetLastError(), std::system_category()));
    return {};
}

}  // namespace tarnwick::platform
