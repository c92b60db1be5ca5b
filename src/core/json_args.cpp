/*
 * Looks up one member of a JSON object and converts it to a plain C++ type. The typed readers all
 * start from find_arg, then settle absence, then null where it is allowed, then the type. What
 * they return is copied out, so only an error still refers to the object that was read.
 */
#include "core/json_args.hpp"

namespace tarnwick {
namespace {

std::unexpected<ArgError> missing() { return std::unexpected(ArgError{ArgError::Kind::missing}); }
// found must refer into the caller's object, not to a local copy, because its address leaves with
// the error.
std::unexpected<ArgError> wrong_type(const json::value& found) {
    return std::unexpected(ArgError{ArgError::Kind::wrong_type, &found});
}

}  // namespace

const json::value* find_arg(const json::object& args, std::string_view key) {
    auto it = args.find(key);
    return it == args.end() ? nullptr : &it->value();
}

ArgResult<std::string> string_arg(const json::object& args, std::string_view key) {
    const json::value* v = find_arg(args, key);
    if (!v) return missing();
    if (!v->is_string()) return wrong_type(*v);
    return std::string(v->get_string());
}

ArgResult<std::optional<std::string>> optional_string_arg(const json::object& args, std::string_view key) {
    const json::value* v = find_arg(args, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return wrong_type(*v);
    return std::string(v->get_string());
}

ArgResult<std::optional<int>> optional_int_arg(const json::object& args, std::string_view key) {
    const json::value* v = find_arg(args, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) return wrong_type(*v);
    boost::system::error_code ec;
    // With an error code to_number reports instead of throwing: 5.0 converts exactly and gives 5,
    // while 5.5 and 3000000000 set ec.
    const int value = v->to_number<int>(ec);
    if (ec) return wrong_type(*v);
    return value;
}

ArgResult<std::vector<std::string>> string_list_arg(const json::object& args, std::string_view key) {
    const json::value* v = find_arg(args, key);
    if (!v) return missing();
    if (!v->is_array()) return wrong_type(*v);
    std::vector<std::string> texts;
    for (const auto& item : v->get_array()) {
        // The first bad item ends the read and drops the texts gathered so far; an empty array
        // gives an empty list.
        if (!item.is_string()) return wrong_type(item);
        texts.emplace_back(item.get_string());
    }
    return texts;
}

ArgResult<json::object> object_arg(const json::object& args, std::string_view key) {
    const json::value* v = find_arg(args, key);
    if (!v) return missing();
    if (!v->is_object()) return wrong_type(*v);
    return v->get_object();
}

}  // namespace tarnwick
