#pragma once

// One WebView2 web view inside a window: starting the runtime's environment
// and controller, its settings (user agent, developer tools), the page
// bridge's script at document start, carrying web messages to the window,
// the new-window policy, and what the window asks of it later (bounds,
// scripts, developer tools, the shown document's URL).
//
// Thread contract: UI thread only, which must be a COM STA that pumps
// messages. Creation is asynchronous: the owner hears of the outcome
// through WebViewEvents, on the UI thread, after start() has returned.

#include "core/error.hpp"
#include "host/win32/webview2/com.hpp"
#include "host/win32/webview2/loader.hpp"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::host::win32 {

// What the web view tells its window. UI thread.
class WebViewEvents {
public:
    virtual ~WebViewEvents() = default;
    // The page is loading; scripts and developer tools work from now on.
    virtual void web_view_ready() = 0;
    // The web view could not be made, or stopped working; failure says why
    // and which case the user is in.
    virtual void web_view_failed(const wv2::LoadFailure& failure) = 0;
    // The top document posted text; source is that document's URL.
    virtual void web_message(const std::string& source, const std::string& text) = 0;
    // A navigation of the top document starts: the document shown is being
    // left, unless the navigation ends without a new one
    // (web_document_stayed).
    virtual void web_document_leaving() = 0;
    // A new top-level document starts to load, before its scripts run (not
    // a same-document navigation): messages and scripts from now on are
    // this document's.
    virtual void web_document_created() = 0;
    // The navigation ended without a new document (it failed or was
    // cancelled): the document shown stays.
    virtual void web_document_stayed() = 0;
    // A process of the runtime ended or hangs (ProcessFailed).
    virtual void web_process_failed(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) = 0;
    // A navigation of the top document starts (id: the runtime's number
    // for it), its document's content starts to arrive, and it ends:
    // success, or why it failed (an HTTP error status on the main document
    // is a failure too).
    virtual void web_navigation_starting(const std::string& url, std::uint64_t id) = 0;
    virtual void web_content_loading() = 0;
    virtual void web_navigation_completed(std::uint64_t id, bool success,
                                          wv2::COREWEBVIEW2_WEB_ERROR_STATUS status) = 0;
    // F5 or Ctrl+R was pressed in the web view, which keeps keys from the
    // window; the runtime's own reload does not run.
    virtual void web_reload_key() = 0;
};

struct WebViewOptions {
    HWND parent = nullptr;
    std::filesystem::path program_dir;       // where WebView2Loader.dll may be
    std::filesystem::path user_data_folder;  // the runtime's profile lives in <it>\EBWebView
    std::string user_agent;                  // empty: the runtime's own
    std::string document_script;             // run at the start of every document
    std::string url;                         // opened once the script is in place
};

class WebView : public std::enable_shared_from_this<WebView> {
    struct Key {
        explicit Key() = default;
    };

public:
    // Finds the runtime (wv2::start_runtime) and starts creating the web
    // view. Fails at once when no runtime can be found, loaded or started
    // (events then hear nothing); later
    // failures reach events->web_view_failed.
    [[nodiscard]] static std::expected<std::shared_ptr<WebView>, wv2::LoadFailure> start(
        WebViewOptions options, std::weak_ptr<WebViewEvents> events);
    WebView(Key, WebViewOptions options, std::weak_ptr<WebViewEvents> events);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    [[nodiscard]] bool ready() const { return static_cast<bool>(m_view); }

    // Kept until ready, then applied.
    void set_bounds(RECT bounds);
    void set_visible(bool visible);
    void focus();
    // The parent window moved (the runtime places its popups by it).
    void parent_moved();

    // The URL of the document the view shows now; empty before the first.
    [[nodiscard]] std::string source() const;
    // Runs script in the top document that is shown when the runtime gets
    // to it. Errors before the view is ready or after it closed. done, when
    // given, runs on the UI thread once the script has run or failed there,
    // with whether its value was true (not when this call fails: the caller
    // learns that from the status).
    Status execute_script(const std::string& script, std::function<void(bool is_true)> done = {});
    Status open_devtools();
    // Loads url in the view (a render process that ended is started again).
    Status navigate(const std::string& url);
    // Shows html as a document of no origin (its URL is about:blank).
    Status navigate_to_string(const std::string& html);

    // Closes the runtime's side; every later call fails. Also done by the
    // destructor.
    void close();

private:
    void environment_created(HRESULT code, wv2::ICoreWebView2Environment* environment);
    void controller_created(HRESULT code, wv2::ICoreWebView2Controller* controller);
    [[nodiscard]] Status configure();
    [[nodiscard]] Status follow_loads(wv2::ICoreWebView2& view);
    void follow_keys();
    void failed(HRESULT code, std::string detail);
    [[nodiscard]] std::expected<void, wv2::LoadFailure> request_environment();
    [[nodiscard]] wv2::ComPtr<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_handler();

    WebViewOptions m_options;
    std::weak_ptr<WebViewEvents> m_events;
    wv2::RuntimeEntry m_runtime;
    bool m_retried = false;
    bool m_closed = false;

    wv2::ComPtr<wv2::ICoreWebView2Environment> m_environment;
    wv2::ComPtr<wv2::ICoreWebView2Controller> m_controller;
    wv2::ComPtr<wv2::ICoreWebView2> m_view;  // set once configured: ready()

    std::optional<RECT> m_bounds;
    bool m_visible = true;
    // A navigation has started and no new document has come of it yet.
    bool m_navigating = false;
};

}  // namespace tarnwick::host::win32
