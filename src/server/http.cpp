#include "server/http.hpp"

namespace tarnwick::server {
namespace {

Response with_body(http::status status, std::string_view content_type, std::string body) {
    Response res{status, 11};
    res.set(http::field::content_type, content_type);
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

template <typename Name>
std::string join_values(const Request& request, Name name) {
    std::string out;
    for (auto [it, end] = request.equal_range(name); it != end; ++it) {
        if (!out.empty()) out += ", ";
        out += it->value();
    }
    return out;
}

}  // namespace

Response text_response(http::status status, std::string body) {
    return with_body(status, content_type_text, std::move(body));
}

Response html_response(http::status status, std::string body) {
    return with_body(status, content_type_html, std::move(body));
}

Response json_response(http::status status, const json::value& body) {
    return with_body(status, content_type_json, json::serialize(body));
}

Response empty_response(http::status status) {
    Response res{status, 11};
    res.prepare_payload();
    return res;
}

std::string joined_field(const Request& request, http::field name) { return join_values(request, name); }

std::string joined_field(const Request& request, std::string_view name) { return join_values(request, name); }

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view target_query(std::string_view target) {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

}  // namespace tarnwick::server
