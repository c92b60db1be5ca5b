#pragma once

// Routes the messages of a page's bridge: checks each native call against
// the remote-access scope, then hands it to the program's command
// dispatcher, to a facility ("name/command"), to the built-in page
// services (which own every built-in group and its allowlist), or to the
// event channel. Shared by every backend; runs on the UI thread.
//
// Messages are JSON objects (docs/page-bridge.md):
//   {"kind":"invoke","id":7,"cmd":"greet","args":{...}}
//   {"kind":"builtin","id":8,"group":"os","op":"platform","args":{...}}
//   {"kind":"listen","id":9,"event":"auth:login"}
//   {"kind":"emit","id":10,"event":"check-request","payload":...}

#include "host/app_builder.hpp"
#include "host/context.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

class IpcRouter {
public:
    IpcRouter(AppHandle app, CommandDispatcher dispatcher, std::vector<Facility*> facilities,
              std::shared_ptr<BuiltinServices> builtins);

    // One message from the bridge of the page at page_url in window.
    // Malformed messages are dropped (there is no call to answer).
    void handle_message(const std::shared_ptr<Window>& window, std::string_view page_url, std::string_view text,
                        const Reply& reply) const;

    // Events reach only pages that may use the event channel, so a page of
    // another origin shown in the window cannot read what the program sends
    // (a sign-in token, for one).
    [[nodiscard]] bool may_receive_events(std::string_view page_url, std::string_view window_label) const;

private:
    AppHandle m_app;
    CommandDispatcher m_dispatcher;
    std::vector<Facility*> m_facilities;
    std::shared_ptr<BuiltinServices> m_builtins;
};

}  // namespace tarnwick::host
