// The connect-request reader meets whatever a local program posts to
// /streamdeck/connect. Every text must end in a request or in a message that
// points into the text, and an accepted request must hold what the generic
// JSON parser reads from the same text.

#include "server/handlers/connect_request.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tarnwick::fuzz::check;
using tarnwick::json::value;

// Missing and null are both "none".
std::optional<std::string> member(const value* v) {
    if (v == nullptr || v->is_null()) return std::nullopt;
    return std::string(v->as_string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto request = tarnwick::server::handlers::read_connect_request(text);
    if (!request) {
        tarnwick::fuzz::check_position(text, request.error());
        return 0;
    }
    const auto generic = tarnwick::fuzz::generic_parse(text);
    if (!generic.known) return 0;
    check(generic.value.has_value(), "an accepted request is JSON to the generic parser too");
    std::optional<std::string> port, plugin_id;
    if (generic.value->is_array()) {
        const auto& a = generic.value->get_array();
        check(a.size() == 2, "the request's array has two elements");
        port = member(&a[0]);
        plugin_id = member(&a[1]);
    } else {
        const auto& o = generic.value->as_object();
        port = member(o.if_contains("port"));
        plugin_id = member(o.if_contains("plugin_id"));
    }
    check(port == request->port, "port as the generic parser reads it");
    check(plugin_id == request->plugin_id, "plugin_id as the generic parser reads it");
    return 0;
}
