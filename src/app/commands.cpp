#include "app/commands.hpp"

#include "core/json_describe.hpp"

#include <expected>
#include <ostream>

namespace tarnwick::app {
namespace {

// Reads a text argument; the error is the invalid-arguments text.
std::expected<std::string, std::string> text_arg(const host::Invocation& call, std::string_view key) {
    auto prefix = [&] {
        return "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
    };
    auto it = call.args.find(key);
    if (it == call.args.end())
        return std::unexpected(prefix() + "command " + call.command + " missing required key " + std::string(key));
    if (!it->value().is_string()) return std::unexpected(prefix() + invalid_type(it->value(), "a string"));
    return std::string(it->value().get_string());
}

}  // namespace

std::string greeting(std::string_view name) {
    return "Hello, " + std::string(name) + "! You've been greeted from the native side.";
}

void dispatch_command(host::Invocation call, std::ostream& out) {
    if (call.command == "greet") {
        auto name = text_arg(call, "name");
        if (!name) return call.responder.reject(name.error());
        call.responder.resolve(json::value(greeting(*name)));
    } else if (call.command == "login") {
        auto ignored = text_arg(call, "xd");
        if (!ignored) return call.responder.reject(ignored.error());
        out << "Login\n" << std::flush;
        call.responder.resolve(nullptr);
    } else {
        call.responder.reject("command " + call.command + " not found");
    }
}

}  // namespace tarnwick::app
