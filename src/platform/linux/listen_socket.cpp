/*
 * Sets SO_REUSEADDR on a socket that is not yet bound, since the option is looked at when bind
 * runs.
 */
#include "platform/listen_socket.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace tarnwick::platform {

std::expected<void, std::error_code> hold_listen_port(NativeSocket socket) {
    const int on = 1;
    if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
}

}  // namespace tarnwick::platform
