/*
 * Answers the page's commands by comparing the name in the invocation with the known ones. Text
 * arguments are read through text_arg, whose error text goes straight to the responder, and each
 * branch completes the responder exactly once.
 */
#include "app/commands.hpp"

#include "core/json_args.hpp"
#include "core/json_describe.hpp"

#include <expected>
#include <ostream>

namespace tarnwick::app {
namespace {

// Reads a text argument; the error is the invalid-arguments text.
std::expected<std::string, std::string> text_arg(const host::Invocation& call, std::string_view key) {
    auto text = string_arg(call.args, key);
    if (text) return std::move(*text);
    // The found value is read only when the key is present with a wrong type. Without a name,
    // greet's reason is "command greet missing required key name".
    const std::string reason = text.error().kind == ArgError::Kind::missing
                                   ? "command " + call.command + " missing required key " + std::string(key)
                                   : invalid_type(*text.error().found, "a string");
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + reason);
}

}  // namespace

std::string greeting(std::string_view name) {
    return "Hello, " + std::string(name) + "! You've been greeted from the native side.";
}

void dispatch_command(const host::Invocation& call, std::ostream& out) {
    if (call.command == "greet") {
        auto name = text_arg(call, "name");
        if (!name) return call.responder.reject(name.error());
        call.responder.resolve(json::value(greeting(*name)));
    } else if (call.command == "login") {
        // The value is discarded, but a call without a text "xd" is still rejected before anything
        // is written.
        auto ignored = text_arg(call, "xd");
        if (!ignored) return call.responder.reject(ignored.error());
        out << "Login\n" << std::flush;
        call.responder.resolve(nullptr);
    } else {
        call.responder.reject("command " + call.command + " not found");
    }
}

}  // namespace tarnwick::app
