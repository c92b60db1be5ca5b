/*
 * Answers the page's calls to the built-in services, each named by a group and an operation.
 * Services::call checks the pair against the configuration and hands it to the group's function,
 * which reads the arguments, does the work through the Desktop, a window or the app, and settles
 * the Responder. Faults travel as Result until that last step, where the page gets their text.
 * Registered shortcuts outlive the call that made them: they are kept in one map for all windows,
 * read and changed under m_mutex.
 */
#include "host/builtins/services.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/escape.hpp"
#include "core/json_args.hpp"
#include "host/builtins/os_facts.hpp"
#include "host/context.hpp"
#include "host/window.hpp"

namespace tarnwick::host::builtins {
namespace {

constexpr std::string_view docs_reference = "(see docs/builtin-services.md)";

// Builds the text for a refused argument: key "code", operation "exit" and reason "expected an
// integer" give "invalid args `code` for exit: expected an integer".
std::string invalid_args(std::string_view key, std::string_view op, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for " + std::string(op) + ": " + std::string(reason);
}

// A value that could not be read: a missing key is named as such; for any
// other fault the page is told what was expected.
std::string invalid_args(std::string_view key, std::string_view op, const ArgError& error, std::string_view expected) {
    // With "path" absent from an "open" call the text ends in "missing required key path"; with a
    // number there it ends in the caller's `expected` text.
    return invalid_args(
        key, op,
        error.kind == ArgError::Kind::missing ? "missing required key " + std::string(key) : std::string(expected));
}

Result<std::string> required_string(const json::object& args, std::string_view key, std::string_view op) {
    auto text = string_arg(args, key);
    if (!text) return fail(invalid_args(key, op, text.error(), "expected a string"));
    return std::move(*text);
}

// Absent and null both mean "not given".
Result<std::optional<std::string>> optional_string(const json::object& args, std::string_view key,
                                                   std::string_view op) {
    // Two layers come back: an error when the value has the wrong type, and an empty optional when
    // there is none. Callers must test the Result before they look at the optional.
    auto text = optional_string_arg(args, key);
    if (!text) return fail(invalid_args(key, op, text.error(), "expected a string"));
    return std::move(*text);
}

json::value to_json(PhysicalSize size) { return json::object{{"width", size.width}, {"height", size.height}}; }
json::value to_json(PhysicalPosition pos) { return json::object{{"x", pos.x}, {"y", pos.y}}; }
json::value to_json(const Monitor& m) {
    return json::object{{"name", m.name},
                        {"position", to_json(m.position)},
                        {"size", to_json(m.size)},
                        {"scaleFactor", m.scale_factor}};
}
// A string literal passed to to_json would land here, since a pointer converts to bool before it
// converts to std::string. Wrap text in std::string or json::string first.
json::value to_json(bool v) { return v; }
json::value to_json(double v) { return v; }
json::value to_json(const std::string& v) { return json::string(v); }
json::value to_json(const std::optional<Monitor>& m) { return m ? to_json(*m) : json::value(nullptr); }
// An empty list gives an empty array, not null, so the page can iterate over the answer in either
// case.
json::value to_json(const std::vector<Monitor>& monitors) {
    json::array out;
    for (const auto& m : monitors) out.push_back(to_json(m));
    return out;
}

// Turns a window's typed answer into JSON and passes an error on unchanged. A to_json overload for
// a further type must stand above this template: for bool, double or the std types,
// argument-dependent lookup would not find one declared later in this namespace.
template <class T>
Result<json::value> as_json(Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return to_json(*result);
}

void answer(const Responder& responder, const Result<json::value>& result) {
    if (result)
        responder.resolve(*result);
    else
        responder.reject(result.error().message);
}

}  // namespace

std::string not_enabled_text(std::string_view group) {
    return "The `" + std::string(group) + "` module is not enabled. You must enable one of its APIs in the allowlist.";
}

std::string not_allowed_text(std::string_view operation) {
    return std::string(operation) + " API not in the allowlist " + std::string(docs_reference);
}

std::string link_refused_text(std::string_view pattern) {
    return "Scoped command argument at position 0 was found, but failed regex validation " + std::string(pattern);
}

// The Desktop is held by shared ownership, so it lives at least as long as this object, whose
// shortcut map has to match what was grabbed there.
Services::Services(std::shared_ptr<Desktop> desktop) : m_desktop(std::move(desktop)) {}

// Both gates come before any argument is read. If the configuration lists only "os" with
// "platform", a call to "dialog" gets the not-enabled text, and "os"/"arch" gets the not-allowed
// text. A group's function still rejects names it does not know, so listing an operation in the
// configuration does not make it exist.
void Services::call(const AppHandle& app, std::string_view group, std::string_view operation, json::object args,
                    const std::shared_ptr<Window>& window, Responder responder) {
    const auto& groups = app.context().config.builtins;
    auto entry = std::ranges::find_if(groups, [&](const BuiltinGroup& g) { return g.name == group; });
    if (entry == groups.end()) return responder.reject(not_enabled_text(group));
    if (std::ranges::find(entry->allowed, operation) == entry->allowed.end())
        return responder.reject(not_allowed_text(operation));

    if (group == "app") return app_group(app, operation, responder);
    if (group == "process") return process_group(app, operation, args, responder);
    if (group == "os") return os_group(operation, responder);
    if (group == "globalShortcut") return shortcut_group(operation, args, window, responder);
    if (group == "dialog") return dialog_group(app, operation, args, window, responder);
    if (group == "shell") return shell_group(app, operation, args, responder);
    if (group == "window") return window_group(app, operation, args, window, responder);
    if (group == "event") return event_group(app, operation, args, window, responder);
    // A group the configuration lists but this host does not implement offers
    // nothing.
    responder.reject(not_allowed_text(operation));
}

void Services::app_group(const AppHandle& app, std::string_view op, const Responder& responder) const {
    const auto& package = app.context().config.package;
    if (op == "getAppName") return responder.resolve(json::string(package.product_name));
    if (op == "getAppVersion") return responder.resolve(json::string(package.version));
    // This is the host's own version, unlike the two answers above, which come from the package
    // section of the configuration.
    if (op == "getHostVersion") return responder.resolve(json::string(host_version));
    responder.reject(not_allowed_text(op));
}

void Services::process_group(const AppHandle& app, std::string_view op, const json::object& args,
                             const Responder& responder) const {
    if (op == "exit") {
        // An absent code and a wrong one differ: absent gives an empty optional and the process
        // exits with 0, while a value that is no integer is refused and the program keeps running.
        auto code = optional_int_arg(args, "code");
        if (!code) return responder.reject(invalid_args("code", op, "expected an integer"));
        // The reply is given before the exit is asked for, as nothing could answer the page
        // afterwards.
        responder.resolve(nullptr);
        app.exit(code->value_or(0));
        return;
    }
    if (op == "relaunch") {
        // A failed start must return here: ending this process without a new copy would leave the
        // user with no program at all.
        if (auto started = m_desktop->relaunch(); !started) return responder.reject(started.error().message);
        responder.resolve(nullptr);
        app.exit(0);
        return;
    }
    responder.reject(not_allowed_text(op));
}

void Services::os_group(std::string_view op, const Responder& responder) const {
    // The facts are gathered afresh and in full for each call, before the operation is looked at,
    // so a failure to read them rejects even a call that wants just one of them.
    auto facts = current_os_facts();
    if (!facts) return responder.reject(facts.error().message);
    if (op == "platform") return responder.resolve(json::string(facts->platform));
    if (op == "version") return responder.resolve(json::string(facts->version));
    if (op == "osType") return responder.resolve(json::string(facts->os_type));
    if (op == "arch") return responder.resolve(json::string(facts->arch));
    if (op == "tempdir") return responder.resolve(json::string(facts->tempdir));
    // Null tells the page that no locale is set, as under the C locale; it is not an error.
    if (op == "locale") return responder.resolve(facts->locale ? json::value(json::string(*facts->locale)) : nullptr);
    responder.reject(not_allowed_text(op));
}

// Takes one shortcut and records it, returning its canonical text, which registerAll needs to undo
// the step. It locks m_mutex itself, so callers enter without holding it.
Result<std::string> Services::register_shortcut(const std::string& text, const std::shared_ptr<Window>& window) {
    auto shortcut = parse_shortcut(text);
    if (!shortcut) return std::unexpected(shortcut.error());
    // The canonical text is the map's key, so two spellings with the same canonical form count as
    // one shortcut, whichever window asks.
    std::string key = shortcut->canonical();
    // Held from the lookup to the insertion, so that two calls cannot both find the key free and
    // grab the same shortcut.
    std::lock_guard lock(m_mutex);
    if (m_shortcuts.contains(key)) return fail("shortcut `" + text + "` is already registered");
    // The callback stays with the Desktop until the shortcut is released. A weak pointer keeps it
    // from holding a closed window alive; a press after that does nothing.
    std::weak_ptr<Window> target = window;
    // The event carries the text as the page wrote it, not the canonical form, so the page can
    // compare it with what it registered.
    auto grabbed = m_desktop->grab_shortcut(*shortcut, [target, text] {
        if (auto w = target.lock()) (void)w->emit(shortcut_event, json::string(text));
    });
    // Nothing has been stored yet, so the map holds only shortcuts that were really grabbed.
    if (!grabbed) return fail("Failed to register shortcut `" + text + "`: " + grabbed.error().chain());
    m_shortcuts.emplace(key, Registered{*shortcut, text});
    return key;
}

void Services::shortcut_group(std::string_view op, const json::object& args, const std::shared_ptr<Window>& window,
                              const Responder& responder) {
    if (op == "register") {
        auto text = required_string(args, "shortcut", op);
        if (!text) return responder.reject(text.error().message);
        auto key = register_shortcut(*text, window);
        return key ? responder.resolve(nullptr) : responder.reject(key.error().message);
    }
    if (op == "registerAll") {
        auto texts = string_list_arg(args, "shortcuts");
        if (!texts) return responder.reject(invalid_args("shortcuts", op, "expected an array of strings"));
        // All or nothing: a failure gives back what this call took.
        std::vector<std::string> taken;  // canonical texts
        // If the third of three shortcuts fails, the first two are released and forgotten, and the
        // page gets the third's error. A list that names one shortcut twice fails the same way, as
        // the second finds the first in the map.
        for (const auto& text : *texts) {
            auto key = register_shortcut(text, window);
            if (!key) {
                // Taken only now, because register_shortcut has locked and unlocked the mutex by
                // itself in each round.
                std::lock_guard lock(m_mutex);
                for (const auto& done : taken) {
                    (void)m_desktop->release_shortcut(m_shortcuts.at(done).shortcut);
                    // Erased after the release, which reads the shortcut out of this very entry.
                    m_shortcuts.erase(done);
                }
                return responder.reject(key.error().message);
            }
            taken.push_back(std::move(*key));
        }
        return responder.resolve(nullptr);
    }
    if (op == "unregister" || op == "isRegistered") {
        auto text = required_string(args, "shortcut", op);
        if (!text) return responder.reject(text.error().message);
        auto shortcut = parse_shortcut(*text);
        if (!shortcut) return responder.reject(shortcut.error().message);
        std::lock_guard lock(m_mutex);
        auto it = m_shortcuts.find(shortcut->canonical());
        // Tells whether this service holds the shortcut, for any window; one that another program
        // has taken still answers false.
        if (op == "isRegistered") return responder.resolve(it != m_shortcuts.end());
        // Unregistering a shortcut that is not held succeeds without doing anything. When the
        // release fails the entry stays, so the map still says it is taken and the page can try
        // again.
        if (it != m_shortcuts.end()) {
            if (auto released = m_desktop->release_shortcut(it->second.shortcut); !released)
                return responder.reject(released.error().message);
            m_shortcuts.erase(it);
        }
        return responder.resolve(nullptr);
    }
    if (op == "unregisterAll") {
        std::lock_guard lock(m_mutex);
        // Releases the shortcuts of all windows, not just the caller's. A failed release is
        // ignored, so one stubborn key does not keep the others grabbed.
        for (const auto& [key, registered] : m_shortcuts) (void)m_desktop->release_shortcut(registered.shortcut);
        m_shortcuts.clear();
        return responder.resolve(nullptr);
    }
    responder.reject(not_allowed_text(op));
}

void Services::dialog_group(const AppHandle& app, std::string_view op, const json::object& args,
                            const std::shared_ptr<Window>& window, const Responder& responder) const {
    // Refuses other names first, so the code below may treat whatever is not "messageDialog" as a
    // question.
    if (op != "messageDialog" && op != "askDialog") return responder.reject(not_allowed_text(op));
    auto message = required_string(args, "message", op);
    if (!message) return responder.reject(message.error().message);
    auto title = optional_string(args, "title", op);
    if (!title) return responder.reject(title.error().message);
    auto kind_text = optional_string(args, "type", op);
    if (!kind_text) return responder.reject(kind_text.error().message);

    // Untitled boxes carry the product's name, as the window does.
    DialogRequest request{.title = title->value_or(std::string(app.context().config.package.product_name)),
                          .message = std::move(*message)};
    // Without a type the request keeps its default kind, info. An unknown type is refused before
    // any box opens.
    if (*kind_text) {
        if (**kind_text == "info")
            request.kind = DialogKind::info;
        else if (**kind_text == "warning")
            request.kind = DialogKind::warning;
        else if (**kind_text == "error")
            request.kind = DialogKind::error;
        else
            return responder.reject(invalid_args("type", op, "expected \"info\", \"warning\" or \"error\""));
    }
    if (op == "messageDialog") {
        // The responder is captured by copy because the box is answered long after this function
        // has returned; until then the page's call stays pending.
        m_desktop->message(window, std::move(request), [responder] { responder.resolve(nullptr); });
    } else {
        // The page gets a plain boolean, and a box closed without a choice arrives as No, hence
        // false.
        m_desktop->ask(window, std::move(request),
                       [responder](Answer answer) { responder.resolve(answer == Answer::yes); });
    }
}

void Services::shell_group(const AppHandle& app, std::string_view op, const json::object& args,
                           const Responder& responder) const {
    if (op != "open") return responder.reject(not_allowed_text(op));
    // The key is "path", but the value is judged as a link by the configured pattern.
    auto link = required_string(args, "path", op);
    if (!link) return responder.reject(link.error().message);
    // Choosing the program would let a page start any program on the
    // machine with an argument of its choice; links go to the default
    // handler only.
    if (auto* with = find_arg(args, "with"); with && !with->is_null())
        return responder.reject(invalid_args("with", op, "links open with the system's default handler only"));
    const Context& ctx = app.context();
    // The pattern judges the whole text, but an opener may stop at a NUL or
    // take a line break as the start of another link ("https://a\nfile:///x"
    // opened a local file), so no control character gets through at all.
    if (has_control_characters(*link) || !ctx.link_pattern.matches(*link))
        return responder.reject(link_refused_text(ctx.config.link_pattern));
    // Reached only by a link that passed both checks above, which open_link relies on: it expects
    // a link already validated.
    auto opened = m_desktop->open_link(*link);
    opened ? responder.resolve(nullptr) : responder.reject(opened.error().message);
}

void Services::window_group(const AppHandle& app, std::string_view op, const json::object& args,
                            const std::shared_ptr<Window>& caller, const Responder& responder) const {
    auto label = optional_string(args, "label", op);
    if (!label) return responder.reject(label.error().message);
    // A label picks another window; without one the question is about the calling window. Either
    // way the result may be null, which the next line turns into an error.
    std::shared_ptr<Window> window = *label ? app.get_window(**label) : caller;
    if (!window) return responder.reject("window `" + label->value_or("") + "` not found");
    const Window& w = *window;
    const WindowConfig& cfg = app.context().config.window;

    // No operation changes these three, so the configuration is the answer.
    using Query = std::function<Result<json::value>()>;
    // Each entry pairs an operation with the query that answers it. The lambdas capture locals by
    // reference, which holds because they run before this function returns; they must not be
    // stored.
    const std::pair<std::string_view, Query> queries[] = {
        {"scaleFactor", [&] { return as_json(w.scale_factor()); }},
        {"innerPosition", [&] { return as_json(w.inner_position()); }},
        {"outerPosition", [&] { return as_json(w.outer_position()); }},
        {"innerSize", [&] { return as_json(w.inner_size()); }},
        {"outerSize", [&] { return as_json(w.outer_size()); }},
        {"isFullscreen", [&] { return as_json(w.is_fullscreen()); }},
        {"isMinimized", [&] { return as_json(w.is_minimized()); }},
        {"isMaximized", [&] { return as_json(w.is_maximized()); }},
        {"isFocused", [&] { return as_json(w.is_focused()); }},
        {"isDecorated", [&] { return as_json(w.is_decorated()); }},
        {"isResizable", [&] { return as_json(w.is_resizable()); }},
        {"isMaximizable", [&] { return Result<json::value>(cfg.maximizable); }},
        {"isMinimizable", [&] { return Result<json::value>(cfg.minimizable); }},
        {"isClosable", [&] { return Result<json::value>(cfg.closable); }},
        {"isVisible", [&] { return as_json(w.is_visible()); }},
        {"title", [&] { return as_json(w.title()); }},
        {"currentMonitor", [&] { return as_json(w.current_monitor()); }},
        {"primaryMonitor", [&] { return as_json(w.primary_monitor()); }},
        {"availableMonitors", [&] { return as_json(w.available_monitors()); }},
        {"theme",
         [&] {
             auto theme = m_desktop->theme();
             // Null means that the desktop states no theme, so the page can choose its own
             // default.
             if (!theme) return Result<json::value>(nullptr);
             return Result<json::value>(json::string(*theme == Theme::dark ? "dark" : "light"));
         }},
    };
    // Only the query whose name matches is run; building the table asks the window nothing.
    for (const auto& [name, query] : queries)
        if (name == op) return answer(responder, query());
    responder.reject(not_allowed_text(op));
}

void Services::event_group(const AppHandle& app, std::string_view op, const json::object& args,
                           const std::shared_ptr<Window>& window, const Responder& responder) const {
    // Listeners live in the page; the host only confirms that the page may
    // use the event channel, which the access check already did.
    if (op == "listen" || op == "unlisten") return responder.resolve(nullptr);
    if (op == "emit") {
        // The bridge's emit under another name: the program's own listeners
        // (the updater's "check-request") hear it as well as every window.
        auto event = required_string(args, "event", op);
        if (!event) return responder.reject(event.error().message);
        // A missing payload and an explicit null reach the listeners alike, as null.
        auto* payload = find_arg(args, "payload");
        // The calling window's label goes along as the event's source.
        app.deliver_page_event(std::move(*event), payload ? *payload : json::value(nullptr), window->label());
        return responder.resolve(nullptr);
    }
    responder.reject(not_allowed_text(op));
}

}  // namespace tarnwick::host::builtins
