/*
 * Plays the WebView2 environment, controller and web view inside the test process: it keeps their
 * state, calls the registered handlers and records operations as JSON text, but renders nothing
 * and runs no script. An environment creates a controller, which owns one web view and a real
 * child window. Results that the runtime delivers later are posted as tasks to a message-only
 * window of the calling thread, so they arrive in order and only while that thread pumps messages.
 * Tasks of a web view hold a reference to it and do nothing once it is closed. Closing is final.
 */
#include "fake_objects.hpp"

#include "records.hpp"

#include <algorithm>
#include <memory>

namespace tarnwick::fake_webview2 {
namespace {

// The WM_APP range is left to applications. The message's lparam carries a heap-allocated
// std::function that belongs to whoever receives it.
constexpr UINT task_message = WM_APP + 0x57;
constexpr const wchar_t* queue_class = L"TarnwickFakeWebView2Queue";
constexpr const wchar_t* view_class = L"TarnwickFakeWebView2";

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == task_message) {
        // Takes over the task that post_task() let go of, so it and what it captured are freed
        // after the run.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Finds the module that contains queue_proc. If this code sits in a DLL that is the DLL, while
// GetModuleHandleW(nullptr) would name the executable. The reference count is left alone, so there
// is nothing to release.
HMODULE this_module() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&queue_proc), &module);
    return module;
}

// One message-only window per thread carries the posted tasks.
HWND queue_window() {
    // Messages go to the thread that created the window, so each thread needs its own for its
    // tasks to run on it.
    thread_local HWND window = nullptr;
    // A window that has been destroyed since is replaced by a new one.
    if (window && ::IsWindow(window)) return window;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &queue_proc;
    wc.hInstance = this_module();
    wc.lpszClassName = queue_class;
    ::RegisterClassExW(&wc);  // fails harmlessly once registered
    window = ::CreateWindowExW(0, queue_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
    return window;
}

// The child starts with no size and gets one through put_Bounds(). As with the queue class,
// registering again fails without effect on the class already there.
HWND create_view_window(HWND parent) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.hInstance = this_module();
    wc.lpszClassName = view_class;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    ::RegisterClassExW(&wc);
    return ::CreateWindowExW(0, view_class, L"fake web view", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                             this_module(), nullptr);
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

// Holds copies of source and text, so it doesn't depend on the strings of the caller that posted
// the message.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring text, bool as_string)
        : m_source(std::move(source)), m_text(std::move(text)), m_as_string(as_string) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_out(out, m_source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        // A string message's JSON form is a JSON string; only the plain case
        // matters here.
        return copy_out(out, m_as_string ? L"\"\"" : m_text);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        if (!out) return E_POINTER;
        // A message that isn't a string is refused with E_INVALIDARG and a null result, which is
        // how a host tells the two kinds apart.
        if (!m_as_string) {
            *out = nullptr;
            return E_INVALIDARG;
        }
        return copy_out(out, m_text);
    }

private:
    // The copy belongs to the caller, who frees it with CoTaskMemFree as for the real interface. A
    // failed allocation is reported as E_OUTOFMEMORY.
    static HRESULT copy_out(LPWSTR* out, const std::wstring& text) {
        if (!out) return E_POINTER;
        *out = co_task_copy(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    std::wstring m_source;
    std::wstring m_text;
    bool m_as_string;
};

// The handlers share one object per navigation, and start_navigation() reads cancelled() after the
// last of them has run. If several set it, the last one decides.
class StartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    StartingArgs(std::wstring uri, UINT64 id) : m_uri(std::move(uri)), m_id(id) {}
    [[nodiscard]] bool cancelled() const { return m_cancel; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        if (!out) return E_POINTER;
        *out = co_task_copy(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return flag(out, false); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return flag(out, false); }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return flag(out, m_cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // BOOL is an integer, so each value other than 0 counts as true.
        m_cancel = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        if (!out) return E_POINTER;
        *out = m_id;
        return S_OK;
    }

private:
    static HRESULT flag(BOOL* out, bool value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    std::wstring m_uri;
    UINT64 m_id;
    bool m_cancel = false;
};

// Carries just the kind of failure that process_fails() was given.
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) noexcept override {
        if (!kind) return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

// Success and status are stored separately and not checked against each other; the callers pass
// COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN with a success.
class CompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    CompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : m_success(success), m_status(status), m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        if (!out) return E_POINTER;
        *out = m_success;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        if (!out) return E_POINTER;
        *out = m_status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
        if (!out) return E_POINTER;
        *out = m_id;
        return S_OK;
    }

private:
    bool m_success;
    COREWEBVIEW2_WEB_ERROR_STATUS m_status;
    UINT64 m_id;
};

// Describes a single first press: the kind is key down, and the repeat count is 1 both here and in
// the low word of the LParam. After the handlers have run, key_pressed() reads handled() for its
// record.
class KeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit KeyArgs(UINT key) : m_key(key) {}
    [[nodiscard]] bool handled() const { return m_handled; }

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override {
        if (!out) return E_POINTER;
        *out = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override {
        if (!out) return E_POINTER;
        *out = m_key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* out) override {
        if (!out) return E_POINTER;
        *out = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) override {
        if (!out) return E_POINTER;
        *out = {.RepeatCount = 1,
                .ScanCode = 0,
                .IsExtendedKey = FALSE,
                .IsMenuKeyDown = FALSE,
                .WasKeyDown = FALSE,
                .IsKeyReleased = FALSE};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        if (!out) return E_POINTER;
        *out = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled != FALSE;
        return S_OK;
    }

private:
    UINT m_key;
    bool m_handled = false;
};

// A handler can only mark the request as handled or leave it; offering a web view of its own gives
// E_NOTIMPL.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    [[nodiscard]] bool handled() const { return m_handled; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        if (!out) return E_POINTER;
        *out = co_task_copy(m_uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
        if (!out) return E_POINTER;
        *out = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        if (!out) return E_POINTER;
        *out = TRUE;
        return S_OK;
    }
    // Without a deferral the decision has to fall before the handler returns, and
    // request_new_window() reads it right after the loop.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

private:
    std::wstring m_uri;
    bool m_handled = false;
};

// Only the exact value "1" switches the newer settings interface off. "0", "10" and an unset
// variable leave it on: the returned lengths are 1, 2 and 0, and the one of length 1 isn't '1'. A
// value too long for the buffer returns the size it needs, which isn't 1 either.
bool settings2_offered() {
    wchar_t value[8];
    const DWORD length = ::GetEnvironmentVariableW(L"TARNWICK_FAKE_WEBVIEW_OLD", value, 8);
    return !(length == 1 && value[0] == L'1');
}

}  // namespace

// A static inside the function is made at first use, so the count exists even for an object
// created during static initialisation elsewhere. It is atomic, so objects may come and go on
// different threads.
std::atomic<long>& live_objects() {
    static std::atomic<long> count{0};
    return count;
}

// The pointers are not owned: a controller enters itself in its constructor and leaves in its
// destructor, so an entry is valid as long as it is listed. The list has no lock.
std::vector<FakeController*>& controllers() {
    static std::vector<FakeController*> list;
    return list;
}

// Runs the task later on the calling thread, when that thread next dispatches messages. Callers
// therefore return before their handlers are called, as with the real runtime.
void post_task(std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    // Ownership passes on only if the message was posted; otherwise owned deletes the task, which
    // then never runs. Releasing after the post is in time, because the queue window belongs to
    // this same thread and can't handle the message in between.
    if (::PostMessageW(queue_window(), task_message, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

// --- Settings ---

HRESULT FakeSettings::put(const char* name, bool& field, BOOL value) {
    // Stores the value first and records what was stored, for example
    // {"op":"setting","name":"...","value":true}.
    field = value != FALSE;
    record(std::string(R"({"op":"setting","name":")") + name + R"(","value":)" + json_bool(field) + "}");
    return S_OK;
}

HRESULT FakeSettings::get_UserAgent(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_task_copy(m_user_agent);
    return S_OK;
}

HRESULT FakeSettings::put_UserAgent(LPCWSTR value) {
    if (!value) return E_INVALIDARG;
    // An empty agent leaves the runtime's own.
    if (*value) m_user_agent = value;
    // The call is recorded even if the value was empty and the stored agent stayed as it was.
    record(R"({"op":"user-agent","value":)" + json_string(std::wstring_view(value)) + "}");
    return S_OK;
}

// --- Web view ---

FakeWebView::FakeWebView() : m_settings(make_object<FakeSettings>(settings2_offered())) {}

// Copying the ComPtr adds a reference and detach() hands it to the caller, who has to release it;
// m_settings keeps its own.
HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** out) {
    if (!out) return E_POINTER;
    if (m_closed) return E_UNEXPECTED;
    *out = static_cast<ICoreWebView2Settings*>(ComPtr<FakeSettings>(m_settings).detach());
    return S_OK;
}

// Gives the document now shown: it changes when a navigation has brought a new document, not when
// Navigate() is called, and it can still be read after closing.
HRESULT FakeWebView::get_Source(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_task_copy(m_source);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// S_OK means only that the navigation was accepted. Whether it is cancelled, fails or succeeds is
// told later through the handlers.
HRESULT FakeWebView::Navigate(LPCWSTR uri) {
    if (m_closed) return E_UNEXPECTED;
    if (!uri || !*uri) return E_INVALIDARG;
    record(R"({"op":"navigate","url":)" + json_string(std::wstring_view(uri)) + "}");
    start_navigation(uri);
    return S_OK;
}

// Checks for closing twice, now and in the task, because the host may close the view in between.
// The reference in self keeps the object alive until the task is gone.
void FakeWebView::process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (m_closed) return;
    record(R"({"op":"process-failed","kind":)" + std::to_string(static_cast<int>(kind)) + "}");
    ComPtr<FakeWebView> self = ComPtr<FakeWebView>::share(this);
    post_task([self, kind] {
        if (self->m_closed) return;
        auto args = make_object<ProcessFailedArgs>(kind);
        // The loop goes over a snapshot and not the list itself, which close() empties if a
        // handler closes the view.
        for (auto& handler : self->m_process_failed.snapshot()) handler->Invoke(self.get(), args.get());
    });
}

// Counts as a navigation that is always answered, whatever serve() has set, since no server is
// asked for the document.
HRESULT FakeWebView::NavigateToString(LPCWSTR html) {
    if (m_closed) return E_UNEXPECTED;
    if (!html) return E_INVALIDARG;
    record(R"({"op":"navigate-to-string","html":)" + json_string(std::wstring_view(html)) + "}");
    // The document has no origin: the runtime shows it at about:blank.
    start_navigation(L"about:blank", true);
    return S_OK;
}

// Applies to navigations started from now on; those already posted carry the mode they were
// started with. The status matters only for the failing mode.
void FakeWebView::serve(Serving serving, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    s_serving = serving;
    s_failure = status;
    // Indexed by the numeric value of Serving, so the names have to stay in the order of that
    // enum.
    const char* names[] = {"answer", "fail", "stall"};
    record(std::string(R"({"op":"serve","mode":")") + names[static_cast<int>(serving)] + R"(","status":)" +
           std::to_string(static_cast<int>(status)) + "}");
}

// A navigation that comes from the page and not the host: it leaves no "navigate" record, but
// takes the same path and can be cancelled by the same handlers.
void FakeWebView::page_navigates(const std::wstring& uri) {
    if (m_closed) return;
    start_navigation(uri);
}

// The id is given at once, the rest happens in a posted task: end a stalled navigation, ask the
// starting handlers, then cancel, stall, fail or show the document. For a new document the order
// is source, content loading, the bridge's message and, in a task of its own, completion.
void FakeWebView::start_navigation(std::wstring uri, bool from_string) {
    const UINT64 id = ++m_next_navigation;
    ComPtr<FakeWebView> self = ComPtr<FakeWebView>::share(this);
    // What the server does with this one, as it stood when it was asked.
    const Serving serving = from_string ? Serving::answer : s_serving;
    // Copied now like the mode, so that a serve() call before the task runs doesn't change this
    // navigation.
    const COREWEBVIEW2_WEB_ERROR_STATUS failure = s_failure;
    post_task([self, uri = std::move(uri), id, serving, failure] {
        if (self->m_closed) return;
        // Captures by reference and so may be called only within this task. The completions posted
        // further down outlive it and build their arguments themselves.
        auto complete = [&](bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 which) {
            auto done = make_object<CompletedArgs>(success, status, which);
            for (auto& handler : self->m_completed.snapshot()) handler->Invoke(self.get(), done.get());
        };
        // A navigation that stalled ends when another one starts.
        if (const UINT64 stalled = std::exchange(self->m_stalled, 0); stalled != 0) {
            record(R"({"op":"navigation-replaced","id":)" + std::to_string(stalled) + "}");
            complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, stalled);
        }
        auto args = make_object<StartingArgs>(uri, id);
        for (auto& handler : self->m_starting.snapshot()) handler->Invoke(self.get(), args.get());
        // The page shown before stays: source, document token and scripts are untouched, and only
        // the completion tells of the cancelled attempt.
        if (args->cancelled()) {
            record(R"({"op":"navigation-cancelled","url":)" + json_string(uri) + "}");
            complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
            return;
        }
        if (serving == Serving::stall) {
            record(R"({"op":"navigation-stalled","url":)" + json_string(uri) + "}");
            // No completion follows for now. The id waits here until the next navigation ends this
            // one; closing the view drops it without a completion.
            self->m_stalled = id;
            return;
        }
        if (serving == Serving::fail) {
            record(R"({"op":"navigation-failed","url":)" + json_string(uri) + R"(,"status":)" +
                   std::to_string(static_cast<int>(failure)) + "}");
            // Posted separately, so tasks that the starting handlers have posted run before the
            // failure is reported. The old source and document token stay in place.
            post_task([self, id, failure] {
                if (self->m_closed) return;
                auto done = make_object<CompletedArgs>(false, failure, id);
                for (auto& handler : self->m_completed.snapshot()) handler->Invoke(self.get(), done.get());
            });
            return;
        }
        // The new document: its source, and the scripts run at its start.
        self->m_source = uri;
        // The scripts are only counted, never run; the part of the page bridge that matters to the
        // host is imitated below.
        record(R"({"op":"document","url":)" + json_string(uri) + R"(,"scripts":)" +
               std::to_string(self->m_scripts.size()) + "}");
        // The runtime passes arguments (error page, navigation id) that the
        // program does not read.
        for (auto& handler : self->m_content_loading.snapshot()) handler->Invoke(self.get(), nullptr);
        // The page bridge, if one was injected, draws its document token
        // and says the document is there (a bridge that has no document
        // token takes whatever carries its bridge token).
        const std::wstring bridge = self->injected_token();
        // Cleared first, so that a bridge without a document token isn't judged by one left from
        // an earlier document.
        self->m_document_token.clear();
        if (!bridge.empty() && self->bridge_has_document_token()) {
            // Its count in hex, at the end of 32 hex digits.
            std::wstring token(32, L'0');
            // Writes the count from the right, one hex digit a round: for document 26 the first
            // digit is 26 % 16 = 10, an 'a' at index 31, then 1 at index 30, so the token ends in
            // "1a" after 30 zeros. Each document thus gets a token different from the one before.
            for (unsigned n = ++self->m_documents, at = 32; n > 0 && at > 0; n /= 16)
                token[--at] = L"0123456789abcdef"[n % 16];
            self->m_document_token = token;
            // The message is the bridge token, the document token and the JSON text joined without
            // separators. It goes to the handlers right away, so the host knows the new document
            // before the completion arrives.
            self->post_web_message(uri, bridge + self->m_document_token + L"{\"kind\":\"document\"}", true);
        }
        // As a task of its own this comes after scripts that the content loading or message
        // handlers asked for, since those were posted earlier.
        post_task([self, id] {
            if (self->m_closed) return;
            auto done = make_object<CompletedArgs>(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
            for (auto& handler : self->m_completed.snapshot()) handler->Invoke(self.get(), done.get());
        });
    });
}

// The script is kept for the documents that follow and is not applied to the one already shown.
// Ids count from 1, so the first script is "script-1".
HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (m_closed) return E_UNEXPECTED;
    if (!script) return E_INVALIDARG;
    m_scripts.emplace_back(script);
    record(R"({"op":"add-script","script":)" + json_string(std::wstring_view(script)) + "}");
    const std::wstring id = L"script-" + std::to_wstring(m_scripts.size());
    auto keep = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    // A missing handler is allowed and just gets no answer. keep holds its own reference, because
    // the caller may let go of the handler before the task runs.
    if (keep) post_task([keep, id] { keep->Invoke(S_OK, id.c_str()); });
    return S_OK;
}

HRESULT FakeWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (m_closed) return E_UNEXPECTED;
    if (!script) return E_INVALIDARG;
    // The script runs in the document shown when the runtime gets to it,
    // which may be a newer one than when it was asked for; there the
    // bridge's receiver takes a batch only if it names that document.
    ComPtr<FakeWebView> self = ComPtr<FakeWebView>::share(this);
    auto keep = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    // The script is copied, since the caller's text need not outlive the call.
    post_task([self, keep, script = std::wstring(script)] {
        if (self->m_closed) return;
        // A bridge with a document token listens to that one alone; an older one without it
        // listens to its bridge token.
        const std::wstring receiver_token =
            self->m_document_token.empty() ? self->injected_token() : self->m_document_token;
        // The script is judged by its text: it counts as taken if it calls __tarnwick_receive with
        // the current token as first argument. A batch made for the previous document names the
        // old token, so after a navigation it is recorded with "taken":false.
        const bool taken = !receiver_token.empty() &&
                           script.find(L"__tarnwick_receive(\"" + receiver_token + L"\"") != std::wstring::npos;
        record(R"({"op":"execute","url":)" + json_string(self->m_source) + R"(,"taken":)" + json_bool(taken) +
               R"(,"script":)" + json_string(std::wstring_view(script)) + "}");
        // S_OK says that the script ran; whether the page took the batch is in the result, as JSON
        // true or false.
        if (keep) keep->Invoke(S_OK, taken ? L"true" : L"false");
    });
    return S_OK;
}

// Only records the text, with a null pointer written as an empty one; no page receives it.
HRESULT FakeWebView::PostWebMessageAsString(LPCWSTR text) {
    if (m_closed) return E_UNEXPECTED;
    record(R"({"op":"post-to-page","text":)" + json_string(std::wstring_view(text ? text : L"")) + "}");
    return S_OK;
}

HRESULT FakeWebView::OpenDevToolsWindow() {
    if (m_closed) return E_UNEXPECTED;
    record(R"({"op":"devtools"})");
    return S_OK;
}

// Calls the handlers directly and not through a posted task, so they have run when this returns.
void FakeWebView::post_web_message(const std::wstring& source, const std::wstring& text, bool as_string) {
    if (m_closed) return;
    auto args = make_object<WebMessageArgs>(source, text, as_string);
    for (auto& handler : m_messages.snapshot()) handler->Invoke(this, args.get());
}

void FakeWebView::request_new_window(const std::wstring& uri) {
    if (m_closed) return;
    auto args = make_object<NewWindowArgs>(uri);
    for (auto& handler : m_new_window.snapshot()) handler->Invoke(this, args.get());
    // Recorded after the handlers, because only then is it known whether one of them handled the
    // request.
    record(R"({"op":"new-window","url":)" + json_string(uri) + R"(,"handled":)" + json_bool(args->handled()) + "}");
}

// Recognises the kind of bridge by the placeholder in its script text, which decides whether new
// documents draw a token.
bool FakeWebView::bridge_has_document_token() const {
    for (const auto& script : m_scripts)
        if (script.find(L"@TARNWICK_DOCUMENT_TOKEN@") != std::wstring::npos) return true;
    return false;
}

// Reads the bridge token out of the injected script: const token = "ab12" gives ab12. A script
// without the marker or without a closing quote is passed over, and with no match the result is
// empty, which callers take as having no bridge.
std::wstring FakeWebView::injected_token() const {
    constexpr std::wstring_view marker = L"const token = \"";
    for (const auto& script : m_scripts) {
        const auto at = script.find(marker);
        if (at == std::wstring::npos) continue;
        const auto start = at + marker.size();
        const auto end = script.find(L'"', start);
        if (end != std::wstring::npos) return script.substr(start, end - start);
    }
    return {};
}

// The flag comes first, so tasks still in the queue find the view closed and return early.
// Clearing the lists then lets go of the handlers and of what they hold.
void FakeWebView::close() {
    m_closed = true;
    m_starting.clear();
    m_completed.clear();
    m_content_loading.clear();
    m_messages.clear();
    m_new_window.clear();
    m_process_failed.clear();
}

// --- Controller ---

FakeController::FakeController(HWND parent, HWND child)
    : m_parent(parent), m_child(child), m_web_view(make_object<FakeWebView>()) {
    // Lets a test reach the controller that the host created through the interface.
    controllers().push_back(this);
}

FakeController::~FakeController() {
    // The final release closes the controller, as the runtime's does.
    if (!m_closed) Close();
    // Comes after Close(), so the controller stays listed while its handlers and window are taken
    // down.
    std::erase(controllers(), this);
}

// Acts out a key press in the web view. The handlers are called directly, because the changed
// keyboard state holds only until the end of this method.
void FakeController::key_pressed(UINT virtual_key, bool control) {
    if (m_closed) return;
    // GetKeyState reads the thread's keyboard state, which the host asks
    // for the modifiers.
    BYTE keys[256]{};
    ::GetKeyboardState(keys);
    BYTE held[256];
    std::copy(std::begin(keys), std::end(keys), std::begin(held));
    // 0x80 is the bit that marks a key as down. Only the copy is changed, so keys can put the
    // former state back after the handlers; otherwise Ctrl would stay pressed for the rest of the
    // thread.
    if (control) held[VK_CONTROL] = held[VK_LCONTROL] = 0x80;
    ::SetKeyboardState(held);
    auto args = make_object<KeyArgs>(virtual_key);
    for (auto& handler : m_keys.snapshot()) handler->Invoke(this, args.get());
    ::SetKeyboardState(keys);
    record(R"({"op":"key","key":)" + std::to_string(virtual_key) + R"(,"control":)" + json_bool(control) +
           R"(,"handled":)" + json_bool(args->handled()) + "}");
}

HRESULT FakeController::get_IsVisible(BOOL* out) {
    if (!out) return E_POINTER;
    *out = m_visible;
    return S_OK;
}

// SW_SHOWNA shows the child without activating it, so becoming visible doesn't move the focus;
// MoveFocus() is there for that.
HRESULT FakeController::put_IsVisible(BOOL visible) {
    if (m_closed) return E_UNEXPECTED;
    m_visible = visible != FALSE;
    ::ShowWindow(m_child, m_visible ? SW_SHOWNA : SW_HIDE);
    record(R"({"op":"visible","value":)" + json_bool(m_visible) + "}");
    return S_OK;
}

HRESULT FakeController::get_Bounds(RECT* out) {
    if (!out) return E_POINTER;
    *out = m_bounds;
    return S_OK;
}

HRESULT FakeController::put_Bounds(RECT bounds) {
    if (m_closed) return E_UNEXPECTED;
    // RECT holds edges while MoveWindow wants a size, so left 10 and right 110 become a width of
    // 100. Position and edges are relative to the parent's client area.
    m_bounds = bounds;
    ::MoveWindow(m_child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    record(R"({"op":"bounds","left":)" + std::to_string(bounds.left) + R"(,"top":)" + std::to_string(bounds.top) +
           R"(,"right":)" + std::to_string(bounds.right) + R"(,"bottom":)" + std::to_string(bounds.bottom) + "}");
    return S_OK;
}

HRESULT FakeController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
    if (m_closed) return E_UNEXPECTED;
    ::SetFocus(m_child);
    return S_OK;
}

HRESULT FakeController::get_ParentWindow(HWND* out) {
    if (!out) return E_POINTER;
    *out = m_parent;
    return S_OK;
}

// The child window moves along with its parent, so there is nothing to update.
HRESULT FakeController::NotifyParentWindowPositionChanged() { return m_closed ? E_UNEXPECTED : S_OK; }

HRESULT FakeController::Close() {
    // A second call succeeds without doing anything, so a host that closes the controller and then
    // releases it leaves one "close" record and not two.
    if (m_closed) return S_OK;
    // Set before the window is destroyed: DestroyWindow sends messages, and calls made while
    // handling them must already find the controller closed.
    m_closed = true;
    m_keys.clear();
    m_web_view->close();
    // When the parent is destroyed it takes its children with it, so the window may be gone
    // already.
    if (::IsWindow(m_child)) ::DestroyWindow(m_child);
    record(R"({"op":"close"})");
    return S_OK;
}

// The caller gets a reference of its own. After closing it gets a null pointer along with the
// error, although m_web_view still exists.
HRESULT FakeController::get_CoreWebView2(ICoreWebView2** out) {
    if (!out) return E_POINTER;
    if (m_closed) {
        *out = nullptr;
        return E_UNEXPECTED;
    }
    *out = ComPtr<FakeWebView>(m_web_view).detach();
    return S_OK;
}

// --- Environment ---

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // These errors are returned directly and the handler is not called; once S_OK is returned the
    // answer comes through the handler alone.
    if (!handler) return E_POINTER;
    if (!::IsWindow(parent)) return E_INVALIDARG;
    // The runtime adds its child window before this returns.
    HWND child = create_view_window(parent);
    // Read straight after the failed creation, before another system call can replace the error.
    if (!child) return HRESULT_FROM_WIN32(::GetLastError());
    // Made now but handed over in the task, whose capture is the only reference held here after
    // the return. A handler that wants to keep the controller has to add its own; otherwise the
    // end of the task destroys it, which also closes it.
    auto controller = make_object<FakeController>(parent, child);
    record(R"({"op":"controller"})");
    auto keep = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    post_task([keep, controller, parent] {
        // A parent that went away meanwhile aborts the creation.
        if (!::IsWindow(parent)) {
            // The controller goes with the task here too, so its "close" is recorded although the
            // host never received it.
            keep->Invoke(E_ABORT, nullptr);
            return;
        }
        keep->Invoke(S_OK, controller.get());
    });
    return S_OK;
}

// A fixed version text, so tests don't depend on a runtime installed on the machine.
HRESULT FakeEnvironment::get_BrowserVersionString(LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_task_copy(L"120.0.0.0 fake");
    return S_OK;
}

}  // namespace tarnwick::fake_webview2
