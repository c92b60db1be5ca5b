/*
 * Formats a status for messages, taking the reason phrase from Boost.Beast's table.
 */
#include "desktop/updater/http_client.hpp"

#include <boost/beast/http/status.hpp>

namespace tarnwick::desktop::updater {

std::string status_text(unsigned status) {
    namespace http = boost::beast::http;
    const auto reason = http::obsolete_reason(http::int_to_status(status));
    // A code Beast does not know, such as 599, gives just "599".
    if (http::int_to_status(status) == http::status::unknown) return std::to_string(status);
    return std::to_string(status) + " " + std::string(reason);
}

}  // namespace tarnwick::desktop::updater
