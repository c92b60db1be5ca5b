/*
 * Classifies requests by their Origin and Sec-Fetch fields and renders those fields as text. The
 * predicates test presence by field count, while comparisons with an expected value go through
 * field_is, which rejects repeated fields. No state is kept between calls.
 */
#include "server/fetch_metadata.hpp"

#include "core/ascii.hpp"
#include "core/escape.hpp"

#include <array>
#include <utility>

namespace tarnwick::server {
namespace {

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

std::string describe_fetch_fields(const Request& request) {
    std::string out;
    // Output follows the table's order, not the order of arrival, and is empty when none of the
    // fields is present.
    for (const auto& [field, name] : described_fields) {
        if (request.count(field) == 0) continue;
        if (!out.empty()) out += ", ";
        out += name;
        out += ": ";
        out += quoted_bounded(joined_field(request, field));
    }
    return out;
}

}  // namespace tarnwick::server
