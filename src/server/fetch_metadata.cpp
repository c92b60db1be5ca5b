#include "server/fetch_metadata.hpp"

#include "core/ascii.hpp"
#include "core/escape.hpp"

#include <array>
#include <utility>

namespace tarnwick::server {
namespace {

constexpr std::string_view sec_purpose = "Sec-Purpose";
constexpr std::string_view purpose = "Purpose";

constexpr std::array<std::pair<http::field, std::string_view>, 5> described_fields{{
    {http::field::origin, "Origin"},
    {http::field::sec_fetch_site, "Sec-Fetch-Site"},
    {http::field::sec_fetch_mode, "Sec-Fetch-Mode"},
    {http::field::sec_fetch_dest, "Sec-Fetch-Dest"},
    {http::field::sec_fetch_user, "Sec-Fetch-User"},
}};

// The field's value when it is given exactly once; several values (or
// lines) never equal a single token.
bool field_is(const Request& request, http::field name, std::string_view token) {
    if (request.count(name) != 1) return false;
    return ascii::iequals(ascii::trim_blanks(request[name]), token);
}

}  // namespace

bool is_from_web_page(const Request& request) {
    if (request.count(http::field::origin) > 0) return true;
    // A repeated Sec-Fetch-Site, even "none" twice, fails field_is and so counts as coming from a
    // web page.
    return request.count(http::field::sec_fetch_site) > 0 && !field_is(request, http::field::sec_fetch_site, "none");
}

bool has_fetch_metadata(const Request& request) {
    // Origin is not in this list: a request carrying Origin alone gives false.
    for (const auto name : {http::field::sec_fetch_site, http::field::sec_fetch_mode, http::field::sec_fetch_dest,
                            http::field::sec_fetch_user})
        if (request.count(name) > 0) return true;
    return false;
}

bool is_top_level_navigation(const Request& request) {
    return field_is(request, http::field::sec_fetch_mode, "navigate") &&
           field_is(request, http::field::sec_fetch_dest, "document");
}

bool is_speculative(const Request& request) {
    if (request.count(sec_purpose) > 0) return true;
    // Purpose is a list ("prefetch", "prefetch;anonymous-client-ip"): any
    // member whose first token is "prefetch".
    const std::string values = joined_field(request, purpose);
    for (std::string_view rest = values; !rest.empty();) {
        const auto comma = rest.find(',');
        std::string_view member = rest.substr(0, comma);
        member = ascii::trim_blanks(member.substr(0, member.find(';')));
        if (ascii::iequals(member, "prefetch")) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::string describe_fetch_fields(const Request& request) {
    std::string out;
    auto describe = [&](std::string_view name, const std::string& value) {
        if (!out.empty()) out += ", ";
        out += name;
        out += ": ";
        out += quoted_bounded(value);
    };
    for (const auto& [field, name] : described_fields)
        if (request.count(field) > 0) describe(name, joined_field(request, field));
    for (const auto name : {sec_purpose, purpose})
        if (request.count(name) > 0) describe(name, joined_field(request, name));
    return out;
}

}  // namespace tarnwick::server
