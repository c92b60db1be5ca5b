#include "server/handlers/connect_request.hpp"

#include "core/json_describe.hpp"
#include "core/strict_json.hpp"

#include <array>

namespace tarnwick::server::handlers {
namespace {

using strict_json::Field;
using strict_json::Presence;
using strict_json::Reader;

// Both members may be missing or null; in the array form both elements must
// be there.
constexpr std::array<Field<ConnectRequest>, 2> connect_request_fields{{
    {.key = "port",
     .read = [](Reader& r, ConnectRequest& c) { return r.read_optional_string(c.port); },
     .presence = Presence::optional},
    {.key = "plugin_id",
     .read = [](Reader& r, ConnectRequest& c) { return r.read_optional_string(c.plugin_id); },
     .presence = Presence::optional},
}};

}  // namespace

std::expected<ConnectRequest, std::string> read_connect_request(std::string_view text) {
    return strict_json::read_document(text, "ConnectRequest", connect_request_fields);
}

}  // namespace tarnwick::server::handlers
