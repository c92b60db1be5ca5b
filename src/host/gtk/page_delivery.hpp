#pragma once

// How a window hands its page a batch of events and replies
// (host/bridge/outbox.hpp): to the module that WebKit loads into the web
// process (page_extension/), which calls the page's receiver with the
// batch's text; or, where that module is not loaded, as a script. The
// module spares the web process a new script per batch, which it would
// compile and keep in its caches.
//
// The first batch for a document goes as a user message, with one end of a
// channel of the window's own (page_channel.hpp); the batches after it go
// over that channel, which wakes the page's thread without passing
// WebKit's IPC threads. A new document may be in another web process, so
// it gets a new channel.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::host::gtk {

// UI thread, before the first web view: names the module's folder in the
// program's folder (web-extension/) to WebKit, and gives the module the
// page bridge script with the bridge token written in. Logs a warning when
// the module is not there: pages then get scripts.
void load_page_extension(std::string_view bridge_token);

class PageChannel;

class PageDelivery {
public:
    explicit PageDelivery(WebKitWebView* view);
    ~PageDelivery();
    PageDelivery(const PageDelivery&) = delete;
    PageDelivery& operator=(const PageDelivery&) = delete;

    // UI thread. Hands the document whose token is document_token the
    // batch's JSON text. done runs on the UI thread, once, when the page has
    // run it (taken true) or could not (the document is gone, the web
    // process ended).
    void deliver(std::string text, const std::string& document_token, std::function<void(bool taken)> done);

    // UI thread: the view has committed a new document, which may be in
    // another web process. The batch after it goes as a user message, with
    // a new channel.
    void document_committed();

    struct State;

private:
    std::shared_ptr<State> m_state;  // shared with the user messages on their way
};

}  // namespace tarnwick::host::gtk
