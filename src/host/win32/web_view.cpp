/*
 * Brings up a WebView2 view through a chain of callbacks: start() launches the runtime,
 * environment_created() asks for a controller, controller_created() runs configure(), and the
 * bridge script's completion opens the page. Failures after start() go through failed() to the
 * events object. The runtime's callbacks reach the view by weak references and do nothing once it
 * is gone. m_closed turns away results that arrive after close(), and m_navigating links the
 * navigation handlers, so that each can tell whether a new document came. Calls that need the page
 * are refused until configure() has set m_view.
 */
#include "host/win32/web_view.hpp"

#include "core/log.hpp"
#include "host/win32/reload_key.hpp"
#include "host/win32/strings.hpp"

namespace tarnwick::host::win32 {
namespace {

using namespace wv2;

constexpr std::string_view log_target = "tarnwick::host::win32::web_view";

// Turns an HRESULT into a Status whose message is what plus "failed", as in "enabling web messages
// failed", with the result's description as the cause. Any success code passes, not just S_OK.
Status check(HRESULT result, std::string_view what) {
    if (SUCCEEDED(result)) return {};
    return fail(std::string(what) + " failed", describe_hresult(result));
}

}  // namespace

std::expected<std::shared_ptr<WebView>, LoadFailure> WebView::start(WebViewOptions options,
                                                                    std::weak_ptr<WebViewEvents> events) {
    // The view must belong to a shared_ptr before environment_handler() runs: weak_from_this()
    // gives an empty reference until then, and the callback would find no view.
    auto view = std::make_shared<WebView>(Key{}, std::move(options), std::move(events));
    auto runtime =
        start_runtime(view->m_options.program_dir, view->m_options.user_data_folder, view->environment_handler());
    if (!runtime) return std::unexpected(runtime.error());
    // Kept for request_environment(), which starts the second attempt from the same runtime
    // without searching again.
    view->m_runtime = std::move(*runtime);
    log::info(log_target, "started the WebView2 runtime from {}{}", utf8(view->m_runtime.dll.wstring()),
              view->m_runtime.version.empty() ? "" : " (version " + utf8(view->m_runtime.version) + ")");
    return view;
}

WebView::WebView(Key, WebViewOptions options, std::weak_ptr<WebViewEvents> events)
    : m_options(std::move(options)), m_events(std::move(events)) {}

WebView::~WebView() { close(); }

ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> WebView::environment_handler() {
    // The handler may run before the environment call returns: it holds
    // only a weak reference, and no lock is held across the call.
    return make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [weak = weak_from_this()](HRESULT code, ICoreWebView2Environment* environment) {
            // The locked reference keeps the view alive until the call ends, even if an event
            // makes the owner drop its own.
            if (auto self = weak.lock()) self->environment_created(code, environment);
            return S_OK;
        });
}

std::expected<void, LoadFailure> WebView::request_environment() {
    return start_environment(m_runtime, m_options.user_data_folder, environment_handler());
}

// Second step of the chain, reached once per attempt. A result that comes after close() is
// ignored, so no controller is asked for on behalf of a closed view.
void WebView::environment_created(HRESULT code, ICoreWebView2Environment* environment) {
    if (m_closed) return;
    if (FAILED(code) || !environment) {
        // The official loader tries once more before it gives up.
        if (!m_retried) {
            // Set before the request, since the handler may run inside it: a runtime that fails at
            // once would otherwise retry without end. If the request itself is refused, control
            // falls through and the first attempt's code is reported.
            m_retried = true;
            log::warn(log_target, "the WebView2 environment failed ({}); trying once more", describe_hresult(code));
            if (auto again = request_environment(); again) return;
        }
        // A success code with no environment would read as "no error" in the report, so E_POINTER
        // stands in for it.
        failed(FAILED(code) ? code : E_POINTER, "the WebView2 environment could not be created");
        return;
    }
    // The argument is only lent for the length of the callback; the member holds it while the
    // controller is being made.
    m_environment = ComPtr<ICoreWebView2Environment>::share(environment);
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak = weak_from_this()](HRESULT result, ICoreWebView2Controller* controller) {
            if (auto self = weak.lock()) self->controller_created(result, controller);
            return S_OK;
        });
    // Reports only a call that is refused outright. A failure during the creation itself arrives
    // in controller_created() instead.
    if (HRESULT result = m_environment->CreateCoreWebView2Controller(m_options.parent, handler.get()); FAILED(result))
        failed(result, "the WebView2 controller could not be created");
}

// Last step of the creation: takes the controller, configures it and tells the window. The events
// object hears either web_view_ready() or web_view_failed() from here, or nothing when the view
// was closed meanwhile.
void WebView::controller_created(HRESULT code, ICoreWebView2Controller* controller) {
    if (m_closed) {
        // The window went while the runtime was working: nothing to show in.
        if (controller) controller->Close();
        return;
    }
    if (FAILED(code) || !controller) {
        failed(FAILED(code) ? code : E_POINTER, "the WebView2 controller could not be created");
        return;
    }
    m_controller = ComPtr<ICoreWebView2Controller>::share(controller);
    // configure() can fail after it has set m_view, because adding the bridge script comes last.
    // Both pointers are therefore dropped, so that ready() answers false again, and the controller
    // is closed to let go of handlers already added. The Status holds text rather than an HRESULT,
    // hence E_FAIL with the whole chain as detail.
    if (auto configured = configure(); !configured) {
        log::error(log_target, "{}", configured.error().chain());
        m_controller->Close();
        m_controller.reset();
        m_view.reset();
        failed(E_FAIL, configured.error().chain());
        return;
    }
    if (auto events = m_events.lock()) events->web_view_ready();
}

// Sets up the view in an order that matters: settings first, then the event handlers, then m_view,
// and the bridge script last, whose completion starts the first navigation. Handlers added any
// later could miss that navigation's events. An early return leaves the cleaning up to
// controller_created().
Status WebView::configure() {
    ComPtr<ICoreWebView2> view;
    if (auto got = check(m_controller->get_CoreWebView2(view.put()), "getting the web view"); !got) return got;

    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(view->get_Settings(settings.put()), "getting the web view's settings"); !got) return got;
    // The developer tools are part of every build, release included: the
    // context menu's Inspect, Ctrl+Shift+I and the Debug menu open them.
    if (auto set = check(settings->put_AreDevToolsEnabled(TRUE), "enabling the developer tools"); !set) return set;
    if (auto set = check(settings->put_AreDefaultContextMenusEnabled(TRUE), "enabling the context menu"); !set)
        return set;
    if (auto set = check(settings->put_IsWebMessageEnabled(TRUE), "enabling web messages"); !set) return set;
    if (!m_options.user_agent.empty()) {
        // The user agent belongs to a later settings interface, so the object is asked for it.
        // Without it the view still starts, as the setting is not essential.
        if (auto settings2 = settings.as<ICoreWebView2Settings2>()) {
            if (auto set =
                    check(settings2->put_UserAgent(wide(m_options.user_agent).c_str()), "setting the user agent");
                !set)
                return set;
        } else {
            // Runtimes before 1.0.864.35 cannot change it.
            log::warn(log_target, "this WebView2 runtime cannot set the user agent; pages see its own");
        }
    }

    // The handlers hold the view weakly. The view owns the controller, whose side holds the
    // handlers, so a strong reference would close a circle and keep all of them alive.
    std::weak_ptr<WebView> weak = weak_from_this();
    // Shared by the registrations below and overwritten by each: no handler is removed singly,
    // they go when the controller is closed.
    EventRegistrationToken token{};
    auto on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            CoTaskString source;
            CoTaskString text;
            // The text is passed on together with the URL of the document that sent it; a message
            // whose URL cannot be read is dropped.
            if (FAILED(args->get_Source(source.put()))) return S_OK;
            // The bridge posts strings only; anything else is not ours.
            if (FAILED(args->TryGetWebMessageAsString(text.put()))) {
                log::warn(log_target, "dropped a web message that is not a string");
                return S_OK;
            }
            if (auto events = self->m_events.lock()) events->web_message(utf8(source.view()), utf8(text.view()));
            return S_OK;
        });
    if (auto added = check(view->add_WebMessageReceived(on_message.get(), &token), "listening for web messages");
        !added)
        return added;

    auto on_content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            auto self = weak.lock();
            if (!self) return S_OK;
            // Cleared here so that the completion handler in follow_loads() knows that a new
            // document replaced the old one and does not report web_document_stayed().
            self->m_navigating = false;
            if (auto events = self->m_events.lock()) events->web_document_created();
            return S_OK;
        });
    if (auto added = check(view->add_ContentLoading(on_content.get(), &token), "following documents"); !added)
        return added;

    auto on_failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            auto self = weak.lock();
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
            // The starting value of kind is only a placeholder: nothing is reported unless the
            // real kind could be read.
            if (!self || !args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            if (auto events = self->m_events.lock()) events->web_process_failed(kind);
            return S_OK;
        });
    if (auto added = check(view->add_ProcessFailed(on_failed.get(), &token), "following the runtime's processes");
        !added)
        return added;

    if (auto followed = follow_loads(*view.get()); !followed) return followed;
    follow_keys();

    // The program has one window: a page's request for another (a link with
    // a target, window.open) opens nothing. Left unhandled, the runtime would
    // open a window of its own, without the bridge and outside the program's
    // control. Pages open links in the user's browser through the shell
    // service instead.
    auto on_new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (!args) return S_OK;
            // Marked as handled before the URL is read, so the request is stopped even if that
            // read fails and the log line has no URL.
            args->put_Handled(TRUE);
            CoTaskString uri;
            args->get_Uri(uri.put());
            log::info(log_target, "a page asked for a new window for {}: not opened", utf8(uri.view()));
            return S_OK;
        });
    if (auto added = check(view->add_NewWindowRequested(on_new_window.get(), &token), "handling new windows"); !added)
        return added;

    // Applies what set_bounds() and set_visible() stored while there was no controller. Without
    // stored bounds the controller keeps its own; visibility has a default and is set in either
    // case.
    if (m_bounds) m_controller->put_Bounds(*m_bounds);
    m_controller->put_IsVisible(m_visible ? TRUE : FALSE);
    // Must come before the script is added, since the completion handler gives up without m_view
    // and navigates through it. An error from here on has to be undone by the caller.
    m_view = view;

    // The page is opened once the bridge script is in place, so that its
    // first document already has it.
    auto on_script =
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([weak](HRESULT result, LPCWSTR) {
            auto self = weak.lock();
            if (!self || !self->m_view) return S_OK;
            // A failed installation is logged but does not stop the navigation: the page still
            // appears, without the bridge.
            if (FAILED(result))
                log::error(log_target, "the page bridge could not be installed ({}); the page cannot call the program",
                           describe_hresult(result));
            if (HRESULT opened = self->m_view->Navigate(wide(self->m_options.url).c_str()); FAILED(opened))
                log::error(log_target, "cannot open {}: {}", self->m_options.url, describe_hresult(opened));
            return S_OK;
        });
    return check(view->AddScriptToExecuteOnDocumentCreated(wide(m_options.document_script).c_str(), on_script.get()),
                 "installing the page bridge");
}

// Reports each navigation from start to end and works out whether it replaced the document. For a
// followed link, the start sets m_navigating and sends web_document_leaving(), ContentLoading
// clears it, and the completion sends only web_navigation_completed(). For a cancelled one no
// content loads, so the completion finds the flag still set and sends web_document_stayed() first.
Status WebView::follow_loads(ICoreWebView2& view) {
    std::weak_ptr<WebView> weak = weak_from_this();
    EventRegistrationToken token{};
    auto on_starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            auto self = weak.lock();
            CoTaskString uri;
            UINT64 id = 0;
            if (!self || !args || FAILED(args->get_Uri(uri.put()))) return S_OK;
            args->get_NavigationId(&id);
            const std::string url = utf8(uri.view());
            log::debug(log_target, "navigation to {} starts", url);
            self->m_navigating = true;
            if (auto events = self->m_events.lock()) {
                // The window hears that the old document is being left before it hears of the new
                // URL.
                events->web_document_leaving();
                events->web_navigation_starting(url, id);
            }
            return S_OK;
        });
    // The token is not kept, as in configure(): closing the controller ends the registration.
    if (auto added = check(view.add_NavigationStarting(on_starting.get(), &token), "following navigations"); !added)
        return added;

    // The page pump follows documents through ContentLoading too; this one
    // only tells the window that the load goes on.
    auto on_content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            auto self = weak.lock();
            if (!self) return S_OK;
            if (auto events = self->m_events.lock()) events->web_content_loading();
            return S_OK;
        });
    if (auto added = check(view.add_ContentLoading(on_content.get(), &token), "following loads"); !added) return added;

    auto on_completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            auto self = weak.lock();
            BOOL success = FALSE;
            UINT64 id = 0;
            if (!self) return S_OK;
            // A navigation that made no new document leaves the one shown.
            if (self->m_navigating) {
                // Done before the arguments are looked at, so the window learns that its document
                // stays even when the result cannot be read.
                self->m_navigating = false;
                if (auto events = self->m_events.lock()) events->web_document_stayed();
            }
            if (!args || FAILED(args->get_IsSuccess(&success))) return S_OK;
            args->get_NavigationId(&id);
            // Stays UNKNOWN on success, so a receiver should look at the success flag before the
            // status.
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            if (success) {
                log::debug(log_target, "{} has loaded", self->source());
            } else {
                args->get_WebErrorStatus(&status);
                // A cancelled navigation is left out of the log, yet the window is still told of
                // it below.
                if (status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
                    log::debug(log_target, "a page failed to load (web error status {})", static_cast<int>(status));
            }
            if (auto events = self->m_events.lock()) events->web_navigation_completed(id, success != FALSE, status);
            return S_OK;
        });
    return check(view.add_NavigationCompleted(on_completed.get(), &token), "following navigations");
}

// Takes the reload keys from the runtime and hands them to the window. Returns nothing because
// configure() goes on without it.
void WebView::follow_keys() {
    auto on_key = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [weak = weak_from_this()](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            auto self = weak.lock();
            COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            UINT key = 0;
            if (!self || !args || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)))
                return S_OK;
            // Only plain key-down events count. Releases are let through, and so are combinations
            // with Alt, which come as the separate system key-down kind.
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || !is_reload_key_down(key)) return S_OK;
            // Comes before the repeat test: while F5 is held, the repeats must be kept from the
            // runtime too, although they cause no reload of ours.
            args->put_Handled(TRUE);
            // A key held down repeats: one reload.
            COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
            // If the key's status cannot be read, the press counts as a first one and the reload
            // goes ahead.
            if (SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown) return S_OK;
            if (auto events = self->m_events.lock()) events->web_reload_key();
            return S_OK;
        });
    EventRegistrationToken token{};
    // Without it the runtime's own reload runs on F5, outside the window's
    // recovery: worth a line in the log, not a failed web view.
    if (HRESULT added = m_controller->add_AcceleratorKeyPressed(on_key.get(), &token); FAILED(added))
        log::info(log_target, "the web view does not offer its shortcut keys ({}); F5 is the runtime's own",
                  describe_hresult(added));
}

// Common end of the creation's failures. Lets go of the environment and passes on the code and
// text; m_closed stays unset, so close() still has its work to do later.
void WebView::failed(HRESULT code, std::string detail) {
    m_environment.reset();
    // The runtime was found and loaded: whatever fails from here on is a
    // runtime that is there but does not work.
    const LoadFailure failure{code, std::move(detail), RuntimeProblem::failed_to_start, {}};
    if (auto events = m_events.lock()) events->web_view_failed(failure);
}

void WebView::set_bounds(RECT bounds) {
    // Stored even when it can be applied at once. Bounds set while the controller is still being
    // created wait here until configure() applies them.
    m_bounds = bounds;
    if (m_controller && !m_closed) m_controller->put_Bounds(bounds);
}

void WebView::set_visible(bool visible) {
    m_visible = visible;
    if (m_controller && !m_closed) m_controller->put_IsVisible(visible ? TRUE : FALSE);
}

void WebView::focus() {
    // Unlike bounds and visibility, a request for focus before there is a controller is not
    // remembered.
    if (m_controller && !m_closed) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::parent_moved() {
    if (m_controller && !m_closed) m_controller->NotifyParentWindowPositionChanged();
}

std::string WebView::source() const {
    // An empty string means either that there is no view or that its URL could not be read.
    if (!m_view) return {};
    CoTaskString uri;
    if (FAILED(m_view->get_Source(uri.put()))) return {};
    return utf8(uri.view());
}

Status WebView::execute_script(const std::string& script, std::function<void(bool)> done) {
    // Tested before m_view, because close() also clears m_view and a closed view would otherwise
    // be reported as not ready yet.
    if (m_closed) return fail("the web view is closed");
    if (!m_view) return fail("the web view is not ready yet");
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> completed;
    // Without done the runtime gets a null handler and the script's result is not looked at.
    if (done)
        completed = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
            [done = std::move(done)](HRESULT code, LPCWSTR result) {
                // The result is the script's value as JSON text.
                done(SUCCEEDED(code) && result && std::wstring_view(result) == L"true");
                return S_OK;
            });
    return check(m_view->ExecuteScript(wide(script).c_str(), completed.get()), "running a script in the page");
}

Status WebView::navigate(const std::string& url) {
    // Success means that the navigation was accepted, not that the page has loaded; how it ends
    // comes through web_navigation_completed().
    if (!m_view || m_closed) return fail("the web view is not ready");
    return check(m_view->Navigate(wide(url).c_str()), "loading " + url);
}

Status WebView::navigate_to_string(const std::string& html) {
    if (!m_view || m_closed) return fail("the web view is not ready");
    return check(m_view->NavigateToString(wide(html).c_str()), "showing the error page");
}

Status WebView::open_devtools() {
    if (m_closed) return fail("the web view is closed");
    if (!m_view) return fail("the web view is not ready yet");
    return check(m_view->OpenDevToolsWindow(), "opening the developer tools");
}

void WebView::close() {
    if (m_closed) return;
    // Set before Close(), so that anything the runtime calls back during or after it finds the
    // view closed. A controller still being created is closed by controller_created() when it
    // arrives. The early return above lets the destructor repeat an explicit close() without harm.
    m_closed = true;
    // Close releases every handler the runtime holds; the final Release
    // would do the same, but only once nothing else holds the controller.
    if (m_controller) m_controller->Close();
    m_view.reset();
    m_controller.reset();
    m_environment.reset();
}

}  // namespace tarnwick::host::win32
