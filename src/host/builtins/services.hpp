#pragma once

// The built-in page services: what a page may ask of the desktop besides the
// program's own commands and facilities (window.tarnwick.builtin(group,
// operation, args)). The configuration's allowlist decides which groups exist
// and which of their operations are offered; everything else is refused with
// a text that points at docs/builtin-services.md.
//
// Calls arrive on the UI thread after the access check of host/access_check.hpp.
// Results are JSON: sizes {"width","height"} and positions {"x","y"} in
// physical pixels, monitors {"name","position","size","scaleFactor"}.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/app_builder.hpp"
#include "host/builtins/desktop.hpp"

namespace tarnwick::host::builtins {

// This web-view host's own version, answered by "app"/"getHostVersion".
inline constexpr std::string_view host_version = "1.0.0";

// Sent to the window that registered a global shortcut each time the
// shortcut is pressed; the payload is the shortcut as the page wrote it.
inline constexpr std::string_view shortcut_event = "shortcut:pressed";

// The refusal texts the page sees.
[[nodiscard]] std::string not_enabled_text(std::string_view group);
[[nodiscard]] std::string not_allowed_text(std::string_view operation);
[[nodiscard]] std::string link_refused_text(std::string_view pattern);

class Services final : public BuiltinServices {
public:
    explicit Services(std::shared_ptr<Desktop> desktop);

    void call(const AppHandle& app, std::string_view group, std::string_view operation, json::object args,
              const std::shared_ptr<Window>& window, Responder responder) override;

private:
    struct Registered {
        Shortcut shortcut;
        std::string text;  // as the page wrote it: the payload of each press
    };

    void app_group(const AppHandle& app, std::string_view op, const Responder& responder) const;
    void process_group(const AppHandle& app, std::string_view op, const json::object& args,
                       const Responder& responder) const;
    void os_group(std::string_view op, const Responder& responder) const;
    void shortcut_group(std::string_view op, const json::object& args, const std::shared_ptr<Window>& window,
                        const Responder& responder);
    void dialog_group(const AppHandle& app, std::string_view op, const json::object& args,
                      const std::shared_ptr<Window>& window, const Responder& responder) const;
    void shell_group(const AppHandle& app, std::string_view op, const json::object& args,
                     const Responder& responder) const;
    void window_group(const AppHandle& app, std::string_view op, const json::object& args,
                      const std::shared_ptr<Window>& caller, const Responder& responder) const;
    void event_group(const AppHandle& app, std::string_view op, const json::object& args,
                     const std::shared_ptr<Window>& window, const Responder& responder) const;

    // Takes one shortcut for window; returns its canonical text.
    Result<std::string> register_shortcut(const std::string& text, const std::shared_ptr<Window>& window);

    std::shared_ptr<Desktop> m_desktop;
    std::mutex m_mutex;                             // guards m_shortcuts
    std::map<std::string, Registered> m_shortcuts;  // keyed by canonical text
};

}  // namespace tarnwick::host::builtins
