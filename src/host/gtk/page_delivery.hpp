#pragma once

// How a window hands its page a batch of events and replies
// (host/bridge/outbox.hpp): as a user message to the module that WebKit
// loads into the web process (page_extension/), which calls the page's
// receiver with the batch's text; or, where that module is not loaded, as
// a script. The module spares the web process a new script per batch,
// which it would compile and keep in its caches.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace tarnwick::host::gtk {

// UI thread, before the first web view: names the module's folder in the
// program's folder (web-extension/) to WebKit. Logs a warning when the
// module is not there: pages then get scripts.
void load_page_extension();

class PageDelivery {
public:
    PageDelivery(WebKitWebView* view, std::string token);

    // UI thread. Hands the page the batch's JSON text. done runs on the UI
    // thread, once, when the page has run it or could not (the page is
    // gone, the web process ended).
    void deliver(std::string text, std::function<void()> done);

private:
    WebKitWebView* m_view;
    std::string m_token;
    // Cleared for good when the web process answers that nothing took the
    // message: the module is not loaded there.
    std::shared_ptr<bool> m_by_message = std::make_shared<bool>(true);
};

}  // namespace tarnwick::host::gtk
