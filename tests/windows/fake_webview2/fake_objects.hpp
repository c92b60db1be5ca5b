#pragma once

// The fake WebView2 runtime's objects: an environment, a controller, a web
// view and its settings, built from the program's own declarations
// (host/win32/webview2/webview2.hpp). They keep the runtime's contracts that
// a host can get wrong (completion callbacks later on the calling thread's
// message queue, out-pointers AddRef'ed, out-strings in CoTaskMem, handlers
// held until removed or until the controller closes, most calls failing
// after Close) and record what the host asks of them. Nothing is rendered.
//
// Single-threaded, like the real runtime: every object is used on the
// thread that created the environment.

#include "host/win32/webview2/com.hpp"

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::fake_webview2 {

using namespace host::win32::wv2;

// Objects alive now, of every kind here: a host that releases what it got
// leaves none behind once its window is gone.
std::atomic<long>& live_objects();

// Appends one record (a JSON object's text) to the log (records.hpp).
void record(std::string json);

// Runs task later on this thread, from its message loop, as the runtime
// delivers completions and events.
void post_task(std::function<void()> task);

// IUnknown for a class that implements Interfaces (each derived from
// IUnknown alone, or listed with its bases).
template <class Primary, class... Others>
class ComObject : public Primary, public Others... {
public:
    // Counts the object before the derived class's own members are built. The reference count
    // already stands at 1 here, so the creator calls no AddRef.
    ComObject() { ++live_objects(); }
    // Must be virtual, because Release deletes through this class and the derived members
    // (strings, handler lists, ComPtrs) have to be destroyed too. This body runs after those
    // members are gone, so a controller lets go of its view before it leaves the count itself.
    virtual ~ComObject() { --live_objects(); }
    // Clients hold raw interface pointers and count references on this very object, so a copy with
    // a count of its own would make no sense.
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Clears the result first, so a caller that ignores the HRESULT finds null and not a stale
    // pointer. On success the caller owns one new reference and must release it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // COM requires that asking for IUnknown gives the same pointer each time, since that is
        // how clients compare identity. A class with Others has several IUnknown bases, so the one
        // under Primary is picked here, before answer() is asked; overrides of answer() need not
        // handle IUnknown.
        if (IsEqualIID(iid, iid_of<IUnknown>)) *out = static_cast<Primary*>(this);
        // A virtual call, so a class can add base interfaces or hold one back, as FakeSettings
        // does. The pointer comes back without a reference; the AddRef below is the only one.
        if (!*out) *out = answer(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // One count serves all the interfaces of the object, so a reference taken through one may be
    // released through another.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // The new count is kept in a local because the object may be gone after the delete, when
        // m_references can no longer be read. Example: make_object leaves 1, a QueryInterface
        // makes it 2, two releases give 1 and then 0, and the second one deletes.
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    // The interface pointer for iid, or null; the default knows Primary and
    // Others.
    virtual void* answer(REFIID iid) {
        // Compares exact ids only. The bases of Primary are not recognised: a class whose Primary
        // extends another queryable interface has to override this and name the base itself.
        if (IsEqualIID(iid, iid_of<Primary>)) return static_cast<Primary*>(this);
        // The fold below goes through Others from left to right and keeps the first match. Each
        // static_cast happens before the conversion to void*, so the pointer is adjusted to the
        // right base subobject; casting this straight to void* would hand out the wrong vtable for
        // the second and later bases. With no Others the fold does nothing and null is returned.
        void* found = nullptr;
        ((found = found ? found : (IsEqualIID(iid, iid_of<Others>) ? static_cast<Others*>(this) : nullptr)), ...);
        return found;
    }

private:
    // Starts at 1, the reference of whoever called new. Starting at 0 would let a brief AddRef and
    // Release pair during set-up delete the object.
    std::atomic<ULONG> m_references{1};
};

// Hands the initial reference to the ComPtr through adopt, not share: that reference already
// exists, and taking another would leave the object alive for good.
template <class T, class... Args>
ComPtr<T> make_object(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Event handlers of one kind, by registration token.
template <class Handler>
class HandlerList {
public:
    // With either pointer null nothing is registered and no token is used up. The same handler
    // added twice gets two tokens and two entries, so it appears twice in snapshot() and has to be
    // removed twice.
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        // Tokens start at 1 and are not reused: after tokens 1 and 2, removing 1 and adding again
        // gives 3. A stale token therefore cannot remove a later handler, and a zeroed token
        // matches nothing.
        token->value = ++m_next;
        // Uses share, not adopt, because the caller keeps its own reference and the list needs one
        // besides.
        m_handlers.emplace(token->value, ComPtr<Handler>::share(handler));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        // Erasing an unknown token does nothing and still reports S_OK, so removing twice, or
        // after clear(), is harmless to the list.
        m_handlers.erase(token.value);
        return S_OK;
    }
    // Leaves m_next alone, so tokens handed out before the clear stay distinct from later ones.
    // Dropping an entry can release a handler's last reference and run its destructor.
    void clear() { m_handlers.clear(); }
    [[nodiscard]] std::size_t size() const { return m_handlers.size(); }
    // A copy: a handler may remove itself or others while it runs.
    [[nodiscard]] std::vector<ComPtr<Handler>> snapshot() const {
        // The copied ComPtrs keep each handler alive while the caller walks the result, even if a
        // handler removes itself. The other side of this is that a handler removed during the walk
        // is still in the copy, and one added during it is not.
        std::vector<ComPtr<Handler>> out;
        for (const auto& [token, handler] : m_handlers) out.push_back(handler);
        return out;
    }

private:
    // Ordered by token, which only grows, so a snapshot lists the handlers in the order they were
    // registered.
    std::map<INT64, ComPtr<Handler>> m_handlers;
    // Each list counts for itself, so token 1 can exist for several events at once; a token is
    // only meaningful to the remove method of the event that issued it.
    INT64 m_next = 0;
};

class FakeSettings final : public ComObject<ICoreWebView2Settings2> {
public:
    // Without Settings2 (TARNWICK_FAKE_WEBVIEW_OLD=1), as runtimes before
    // 1.0.864.35 answer.
    explicit FakeSettings(bool offer_settings2) : m_offer_settings2(offer_settings2) {}

    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) override { return get(v, m_script); }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return put("IsScriptEnabled", m_script, v); }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) override { return get(v, m_web_message); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
        return put("IsWebMessageEnabled", m_web_message, v);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) override { return get(v, m_dialogs); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
        return put("AreDefaultScriptDialogsEnabled", m_dialogs, v);
    }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) override { return get(v, m_status_bar); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
        return put("IsStatusBarEnabled", m_status_bar, v);
    }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override { return get(v, m_dev_tools); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
        return put("AreDevToolsEnabled", m_dev_tools, v);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) override { return get(v, m_context_menus); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return put("AreDefaultContextMenusEnabled", m_context_menus, v);
    }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* v) override { return get(v, m_host_objects); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
        return put("AreHostObjectsAllowed", m_host_objects, v);
    }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* v) override { return get(v, m_zoom); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
        return put("IsZoomControlEnabled", m_zoom, v);
    }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* v) override { return get(v, m_error_page); }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
        return put("IsBuiltInErrorPageEnabled", m_error_page, v);
    }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

protected:
    // Replaces the base version completely, so each interface on offer must be listed here. The
    // default would know Settings2 alone, and would grant it regardless of the flag.
    void* answer(REFIID iid) override {
        // Answered whatever the flag says, since older runtimes have this interface too.
        if (IsEqualIID(iid, iid_of<ICoreWebView2Settings>)) return static_cast<ICoreWebView2Settings*>(this);
        // The class implements Settings2 in both cases; only the answer changes. With the flag
        // false this falls through to null, and QueryInterface turns that into E_NOINTERFACE, the
        // case a host must survive by doing without the user agent.
        if (IsEqualIID(iid, iid_of<ICoreWebView2Settings2>) && m_offer_settings2)
            return static_cast<ICoreWebView2Settings2*>(this);
        return nullptr;
    }

private:
    // Gives back exactly TRUE or FALSE, never another nonzero value.
    static HRESULT get(BOOL* out, bool value) {
        if (!out) return E_POINTER;
        *out = value ? TRUE : FALSE;
        return S_OK;
    }
    // BOOL is an int while the field is a bool, so the original number is not kept: after a put of
    // 5, get can only answer 1 or 0.
    static HRESULT put(const char* name, bool& field, BOOL value);

    bool m_offer_settings2;
    // The runtime's defaults.
    bool m_script = true;
    // The switches all start on, so a host that wants one off has to turn it off explicitly.
    bool m_web_message = true;
    bool m_dialogs = true;
    bool m_status_bar = true;
    bool m_dev_tools = true;
    bool m_context_menus = true;
    bool m_host_objects = true;
    bool m_zoom = true;
    bool m_error_page = true;
    std::wstring m_user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) FakeWebView2";
};

class FakeWebView final : public ComObject<ICoreWebView2> {
public:
    FakeWebView();

    // What a page does, as the tests drive it.
    void post_web_message(const std::wstring& source, const std::wstring& text, bool as_string);
    void page_navigates(const std::wstring& uri);
    void request_new_window(const std::wstring& uri);
    // A process of the runtime ends or hangs: ProcessFailed of that kind. The
    // browser process's end takes this web view with it.
    void process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // How the fake "server" answers the navigations from now on: each
    // loads; each fails with status (NavigationCompleted, IsSuccess FALSE);
    // or each starts and then makes no progress until another navigation
    // replaces it. Documents of NavigateToString always load. One server
    // for every web view: a new one (after the browser process ended) finds
    // it as it was.
    enum class Serving { answer, fail, stall };
    static void serve(Serving serving, COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    // The bridge token written into the injected scripts, or empty.
    [[nodiscard]] std::wstring injected_token() const;
    // The document token that the injected bridge drew in the document
    // shown (empty without a bridge): the bridge's messages carry it, and
    // its receiver takes only a script that names it.
    [[nodiscard]] const std::wstring& document_token() const { return m_document_token; }
    [[nodiscard]] bool bridge_has_document_token() const;
    // The controller closed: every handler goes, most calls fail.
    void close();
    [[nodiscard]] bool closed() const { return m_closed; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return guarded([&] { return m_starting.add(h, t); });
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return m_starting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return guarded([&] { return m_content_loading.add(h, t); });
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        return m_content_loading.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                                EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                 EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return guarded([&] { return m_completed.add(h, t); });
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return m_completed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                          EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                           EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                      EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                      EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return m_closed ? E_UNEXPECTED : m_process_failed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return m_process_failed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return guarded([&] { return m_messages.add(h, t); });
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return m_messages.remove(t);
    }
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                               ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return guarded([&] { return m_new_window.add(h, t); });
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return m_new_window.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

private:
    template <class F>
    HRESULT guarded(F f) {
        return m_closed ? E_UNEXPECTED : f();
    }
    // A navigation of the top document: NavigationStarting, then (unless a
    // handler cancelled it) the new document with its injected scripts,
    // then NavigationCompleted; each step from the message loop.
    void start_navigation(std::wstring uri, bool from_string = false);

    ComPtr<FakeSettings> m_settings;
    std::wstring m_source = L"about:blank";
    std::vector<std::wstring> m_scripts;
    UINT64 m_next_navigation = 0;
    std::wstring m_document_token;
    unsigned m_documents = 0;
    bool m_closed = false;
    static inline Serving s_serving = Serving::answer;
    static inline COREWEBVIEW2_WEB_ERROR_STATUS s_failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 m_stalled = 0;  // the navigation that makes no progress, or 0
    HandlerList<ICoreWebView2NavigationStartingEventHandler> m_starting;
    HandlerList<ICoreWebView2NavigationCompletedEventHandler> m_completed;
    HandlerList<ICoreWebView2ContentLoadingEventHandler> m_content_loading;
    HandlerList<ICoreWebView2WebMessageReceivedEventHandler> m_messages;
    HandlerList<ICoreWebView2NewWindowRequestedEventHandler> m_new_window;
    HandlerList<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
};

class FakeController final : public ComObject<ICoreWebView2Controller> {
public:
    FakeController(HWND parent, HWND child);
    // That list holds plain pointers, so a controller has to be out of it by the time it is
    // destroyed; current_controller calls closed() on the entries it visits.
    ~FakeController() override;

    [[nodiscard]] FakeWebView& web_view() { return *m_web_view.get(); }
    [[nodiscard]] bool closed() const { return m_closed; }
    // A key pressed in the web view, offered to the host first
    // (AcceleratorKeyPressed); with control, Ctrl is held down meanwhile.
    void key_pressed(UINT virtual_key, bool control);

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        return m_closed ? E_UNEXPECTED : m_keys.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        return m_keys.remove(t);
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;

private:
    HWND m_parent;
    HWND m_child;  // stands for the runtime's own child window
    ComPtr<FakeWebView> m_web_view;
    HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> m_keys;
    // All zeros at first, an empty rectangle, so a view has no area until bounds are given.
    RECT m_bounds{};
    bool m_visible = true;
    bool m_closed = false;
};

// Has no fields of its own. The entry point's posted task keeps it only in a local ComPtr, so a
// host that wants it after its completion handler returns must take a reference during Invoke;
// otherwise it is destroyed when the task ends.
class FakeEnvironment final : public ComObject<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                        ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

// The controllers made so far that are still alive (weak: the host owns
// them), for the test controls.
std::vector<FakeController*>& controllers();

}  // namespace tarnwick::fake_webview2
