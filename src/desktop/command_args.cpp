/*
 * Reads one named argument of a page command and checks its kind. Both readers look the key up
 * through member, then either return a converted copy or fail with a text that starts with the
 * shared prefix. Nothing is coerced: a number in a string is not a u32.
 */
#include "desktop/command_args.hpp"

#include "core/json_describe.hpp"

#include <limits>

namespace tarnwick::desktop {
namespace {

std::string prefix(const host::Invocation& call, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
}

// The member, or the missing-key error.
Result<const json::value*> member(const host::Invocation& call, std::string_view key) {
    auto it = call.args.find(key);
    if (it == call.args.end())
        return fail(prefix(call, key) + "command " + call.command + " missing required key " + std::string(key));
    // The pointer refers into call.args, so it is good only while the call lives and its arguments
    // stay unchanged.
    return &it->value();
}

}  // namespace

Result<std::uint32_t> u32_arg(const host::Invocation& call, std::string_view key) {
    auto value = member(call, key);
    if (!value) return std::unexpected(value.error());
    const json::value& v = **value;
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // A JSON integer can be held as unsigned or signed, so both kinds are range-checked:
    // 4294967295 passes, 4294967296 is an invalid value.
    if (v.is_uint64()) {
        if (v.get_uint64() > max)
            return fail(prefix(call, key) + "invalid value: " + describe_json_value(v) + ", expected u32");
        return static_cast<std::uint32_t>(v.get_uint64());
    }
    if (v.is_int64()) {
        // The sign is tested before the cast, so -1 is refused as negative, not as a huge unsigned
        // number.
        if (v.get_int64() < 0 || static_cast<std::uint64_t>(v.get_int64()) > max)
            return fail(prefix(call, key) + "invalid value: " + describe_json_value(v) + ", expected u32");
        return static_cast<std::uint32_t>(v.get_int64());
    }
    // Floating-point values end here too, even 3.0.
    return fail(prefix(call, key) + invalid_type(v, "u32"));
}

Result<std::string> text_arg(const host::Invocation& call, std::string_view key) {
    auto value = member(call, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return fail(prefix(call, key) + invalid_type(**value, "a string"));
    return std::string((*value)->get_string());
}

}  // namespace tarnwick::desktop
