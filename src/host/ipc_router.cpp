/*
 * Turns the text of a bridge message into one native call and makes sure that the page hears back
 * through a Responder tied to the message's id. handle_message parses the text, reads the id and
 * builds the Responder, then branches on the kind. Whichever branch is taken, check_ipc_access
 * comes before the hand-over, and a refusal is rejected with the check's own message. The branches
 * differ in the CallKind they ask for, and may_receive_events asks the same question as the event
 * branches.
 */
#include "host/ipc_router.hpp"

#include "core/json_args.hpp"
#include "host/access_check.hpp"

namespace tarnwick::host {
namespace {

// A member of the wrong kind counts as absent: the bridge script sends
// well-formed messages, and what is missing is refused further on.
std::string string_member(const json::object& msg, std::string_view key) {
    return string_arg(msg, key).value_or(std::string());
}

json::object object_member(const json::object& msg, std::string_view key) {
    return object_arg(msg, key).value_or(json::object());
}

}  // namespace

// The facilities are held as plain pointers and are not deleted here, so they must stay valid for
// as long as messages are handled.
IpcRouter::IpcRouter(AppHandle app, CommandDispatcher dispatcher, std::vector<Facility*> facilities,
                     std::shared_ptr<BuiltinServices> builtins)
    : m_app(std::move(app)),
      m_dispatcher(std::move(dispatcher)),
      m_facilities(std::move(facilities)),
      m_builtins(std::move(builtins)) {}

// Uses CallKind::builtin, the check that also guards "listen" and "emit", so a page refused there
// is refused delivery as well.
bool IpcRouter::may_receive_events(std::string_view page_url, std::string_view window_label) const {
    return check_ipc_access(m_app.context(), {page_url, window_label}, CallKind::builtin).has_value();
}

void IpcRouter::handle_message(const std::shared_ptr<Window>& window, std::string_view page_url, std::string_view text,
                               const Reply& reply) const {
    boost::system::error_code ec;
    json::value parsed = json::parse(text, ec);
    if (ec || !parsed.is_object()) return;
    const json::object& msg = parsed.get_object();
    auto* id_value = find_arg(msg, "id");
    if (!id_value || !id_value->is_number()) return;
    // A number that is no exact unsigned 64-bit integer, such as -1 or 7.5, sets ec and the
    // message is dropped.
    std::uint64_t id = id_value->to_number<std::uint64_t>(ec);
    if (ec) return;

    const std::string kind = string_member(msg, "kind");
    const CallSite site{page_url, window->label()};
    // The lambda holds its own copy of reply, so a handler may keep the responder and complete it
    // after this function has returned.
    Responder responder([reply, id](bool ok, json::value value) { reply(id, ok, std::move(value)); });

    if (kind == "invoke") {
        std::string command = string_member(msg, "cmd");
        // The first slash divides the name: "a/b/c" goes to facility "a" as command "b/c".
        if (auto slash = command.find('/'); slash != std::string::npos) {
            std::string facility_name = command.substr(0, slash);
            // Checked before the lookup, so a refused page gets the same kind of answer whether or
            // not the facility exists.
            if (auto allowed = check_ipc_access(m_app.context(), site, CallKind::facility_command, facility_name);
                !allowed) {
                responder.reject(allowed.error().message);
                return;
            }
            for (Facility* facility : m_facilities) {
                if (facility->name() != facility_name) continue;
                facility->invoke({command.substr(slash + 1), object_member(msg, "args"), window, responder});
                return;
            }
            // The page's own wording for a name that no facility has.
            responder.reject("plugin " + facility_name + " not found");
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

    // Everything but "invoke" passes this one check, unknown kinds included.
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
        m_builtins->call(m_app, string_member(msg, "group"), string_member(msg, "op"), object_member(msg, "args"),
                         window, responder);
    } else if (kind == "listen") {
        // Listeners live in the page; the host only confirms that this page
        // may use the event channel.
        responder.resolve(nullptr);
    } else if (kind == "emit") {
        // An event sent without a payload is delivered with null.
        auto* payload = find_arg(msg, "payload");
        m_app.deliver_page_event(string_member(msg, "event"), payload ? *payload : json::value(nullptr),
                                 window->label());
        responder.resolve(nullptr);
    } else {
        responder.reject("unknown bridge message kind `" + kind + "`");
    }
}

}  // namespace tarnwick::host
