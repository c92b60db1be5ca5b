#include "platform/open_file_limit.hpp"

namespace tarnwick::platform {

// Winsock sockets are kernel handles, limited only by memory; the C runtime's
// own limit (_setmaxstdio) covers FILE streams, which the endpoint does not
// use. There is nothing to raise.
std::expected<OpenFileLimit, std::error_code> raise_open_file_limit() { return OpenFileLimit{}; }

}  // namespace tarnwick::platform
