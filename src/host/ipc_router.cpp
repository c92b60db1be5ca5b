#include "host/ipc_router.hpp"

#include "host/scope.hpp"

#include <algorithm>

namespace tarnwick::host {
namespace {

const json::value* find(const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &it->value();
}

std::string string_member(const json::object& obj, std::string_view key) {
    auto* v = find(obj, key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

json::object object_member(const json::object& obj, std::string_view key) {
    auto* v = find(obj, key);
    return v && v->is_object() ? v->get_object() : json::object();
}

// Whether the configuration offers this built-in operation to pages.
bool builtin_offered(const Context& context, std::string_view group, std::string_view op) {
    const auto& groups = context.config.builtins;
    auto entry = std::ranges::find_if(groups, [&](const BuiltinGroup& g) { return g.name == group; });
    return entry != groups.end() && std::ranges::find(entry->allowed, op) != entry->allowed.end();
}

}  // namespace

IpcRouter::IpcRouter(AppHandle app, CommandDispatcher dispatcher, std::vector<Plugin*> plugins,
                     std::shared_ptr<BuiltinServices> builtins, PageEmit page_emit)
    : m_app(std::move(app)),
      m_dispatcher(std::move(dispatcher)),
      m_plugins(std::move(plugins)),
      m_builtins(std::move(builtins)),
      m_page_emit(std::move(page_emit)) {}

bool IpcRouter::may_receive_events(std::string_view page_url, std::string_view window_label) const {
    return check_ipc_access(m_app.context(), {page_url, window_label}, CallKind::builtin).has_value();
}

void IpcRouter::handle_message(const std::shared_ptr<Window>& window, std::string_view page_url,
                               std::string_view text, const Reply& reply) const {
    boost::system::error_code ec;
    json::value parsed = json::parse(text, ec);
    if (ec || !parsed.is_object()) return;
    const json::object& msg = parsed.get_object();
    auto* id_value = find(msg, "id");
    if (!id_value || !id_value->is_number()) return;
    std::uint64_t id = id_value->to_number<std::uint64_t>(ec);
    if (ec) return;

    const std::string kind = string_member(msg, "kind");
    const CallSite site{page_url, window->label()};
    Responder responder([reply, id](bool ok, json::value value) { reply(id, ok, std::move(value)); });

    if (kind == "invoke") {
        std::string command = string_member(msg, "cmd");
        if (auto slash = command.find('/'); slash != std::string::npos) {
            std::string plugin_name = command.substr(0, slash);
            if (auto allowed = check_ipc_access(m_app.context(), site, CallKind::plugin_command, plugin_name);
                !allowed) {
                responder.reject(allowed.error().message);
                return;
            }
            for (Plugin* plugin : m_plugins) {
                if (plugin->name() != plugin_name) continue;
                plugin->invoke({command.substr(slash + 1), object_member(msg, "args"), window, responder});
                return;
            }
            responder.reject("plugin " + plugin_name + " not found");
            return;
        }
        if (auto allowed = check_ipc_access(m_app.context(), site, CallKind::app_command); !allowed) {
            responder.reject(allowed.error().message);
            return;
        }
        if (!m_dispatcher) {
            responder.reject("command " + command + " not found");
            return;
        }
        m_dispatcher({std::move(command), object_member(msg, "args"), window, responder});
        return;
    }

    if (auto allowed = check_ipc_access(m_app.context(), site, CallKind::builtin); !allowed) {
        responder.reject(allowed.error().message);
        return;
    }
    if (kind == "builtin") {
        if (!m_builtins) {
            responder.reject("The `" + string_member(msg, "group") +
                             "` module is not enabled. You must enable one of its APIs in the allowlist.");
            return;
        }
        const std::string group = string_member(msg, "group");
        const std::string op = string_member(msg, "op");
        json::object args = object_member(msg, "args");
        // The event service's emit is the bridge's emit under another name:
        // it must reach the program's own listeners (the updater's
        // "check-request") as well as every window. A malformed or refused
        // call goes to the services, which answer it with their texts.
        if (group == "event" && op == "emit" && builtin_offered(m_app.context(), group, op)) {
            if (auto* event = find(args, "event"); event && event->is_string()) {
                auto* payload = find(args, "payload");
                m_page_emit(std::string(event->get_string()), payload ? *payload : json::value(nullptr),
                            window->label());
                responder.resolve(nullptr);
                return;
            }
        }
        m_builtins->call(m_app, group, op, std::move(args), window, responder);
    } else if (kind == "listen") {
        // Listeners live in the page; the host only confirms that this page
        // may use the event channel.
        responder.resolve(nullptr);
    } else if (kind == "emit") {
        auto* payload = find(msg, "payload");
        m_page_emit(string_member(msg, "event"), payload ? *payload : json::value(nullptr), window->label());
        responder.resolve(nullptr);
    } else {
        responder.reject("unknown bridge message kind `" + kind + "`");
    }
}

}  // namespace tarnwick::host
