// The fake runtime's entry point, under the name the real runtime DLL
// exports, and the controls that tests use to play the page:
// - in the same process, through the fake_* exports below;
// - from outside, through command files: with TARNWICK_FAKE_WEBVIEW_DIR set,
//   the fake looks every 50 ms for <folder>/inbox/*.cmd (in name order),
//   runs each and deletes it. A command file's first line is a verb and a
//   URL, the rest of the file its text:
//     post-bridge <source URL>\n<JSON>   a bridge message: the token of the
//                                        injected bridge and the document's
//                                        token, then the JSON
//     post <source URL>\n<text>          a web message exactly as given
//     navigate <URL>                     the page navigates by itself
//     new-window <URL>                   the page asks for a new window
//     process-failed <kind>              ProcessFailed of that kind (0 the
//                                        browser process, 1 the render
//                                        process, 2 it hangs)
//     serve answer|stall|fail <status>   how the following navigations end:
//                                        loaded, never (until another one
//                                        replaces them), or failed with that
//                                        web error status
//     key <virtual key> [ctrl]           a key pressed in the web view

#include "fake_objects.hpp"
#include "records.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick::fake_webview2 {
namespace {

constexpr UINT_PTR inbox_timer = 0x7a1e;
constexpr UINT inbox_interval_ms = 50;

FakeController* current_controller() {
    auto& list = controllers();
    auto it = std::find_if(list.rbegin(), list.rend(), [](FakeController* c) { return !c->closed(); });
    return it == list.rend() ? nullptr : *it;
}

void run_command(const std::string& command) {
    FakeController* controller = current_controller();
    if (!controller) {
        record(R"({"op":"command-dropped","reason":"no web view"})");
        return;
    }
    FakeWebView& view = controller->web_view();
    const auto line_end = command.find('\n');
    const std::string head = command.substr(0, line_end);
    const std::string body = line_end == std::string::npos ? std::string() : command.substr(line_end + 1);
    const auto space = head.find(' ');
    const std::string verb = head.substr(0, space);
    std::string url = space == std::string::npos ? std::string() : head.substr(space + 1);
    while (!url.empty() && (url.back() == '\r' || url.back() == ' ')) url.pop_back();

    if (verb == "post-bridge") {
        view.post_web_message(wide(url), view.injected_token() + view.document_token() + wide(body), true);
    } else if (verb == "post") {
        view.post_web_message(wide(url), wide(body), true);
    } else if (verb == "navigate") {
        view.page_navigates(wide(url));
    } else if (verb == "new-window") {
        view.request_new_window(wide(url));
    } else if (verb == "process-failed") {
        view.process_fails(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::atoi(url.c_str())));
    } else if (verb == "serve") {
        std::istringstream words(url);
        std::string mode;
        int status = 0;
        words >> mode >> status;
        const auto serving = mode == "fail"    ? FakeWebView::Serving::fail
                             : mode == "stall" ? FakeWebView::Serving::stall
                                               : FakeWebView::Serving::answer;
        FakeWebView::serve(serving, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status));
    } else if (verb == "key") {
        std::istringstream words(url);
        UINT key = 0;
        std::string modifier;
        words >> key >> modifier;
        controller->key_pressed(key, modifier == "ctrl");
    } else {
        record(R"({"op":"command-dropped","reason":"unknown verb"})");
    }
}

void CALLBACK poll_inbox(HWND, UINT, UINT_PTR, DWORD) {
    const std::wstring folder = control_folder();
    if (folder.empty()) return;
    const std::wstring inbox = folder + L"\\inbox\\";
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW((inbox + L"*.cmd").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        names.emplace_back(found.cFileName);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string command;
        {
            std::ifstream file((inbox + name).c_str(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            command = text.str();
        }
        ::DeleteFileW((inbox + name).c_str());
        run_command(command);
    }
}

// On the thread that made the environment (the host's UI thread), so the
// commands run where the runtime's own events would.
void start_inbox() {
    static bool started = false;
    if (started || control_folder().empty()) return;
    started = true;
    ::SetTimer(nullptr, inbox_timer, inbox_interval_ms, &poll_inbox);
}

// The handler must be usable as the runtime uses it: the runtime asks it for
// its own interface before calling it.
bool check_handler(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> asked;
    const HRESULT own = handler->QueryInterface(iid_of<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>,
                                                reinterpret_cast<void**>(asked.put()));
    ComPtr<IUnknown> unknown;
    const HRESULT base = handler->QueryInterface(iid_of<IUnknown>, reinterpret_cast<void**>(unknown.put()));
    ComPtr<IUnknown> other;
    const HRESULT foreign =
        handler->QueryInterface(iid_of<ICoreWebView2Environment>, reinterpret_cast<void**>(other.put()));
    const bool ok = own == S_OK && asked && base == S_OK && unknown && foreign == E_NOINTERFACE && !other;
    record(std::string(R"({"op":"handler-checked","ok":)") + (ok ? "true" : "false") + "}");
    return ok;
}

}  // namespace
}  // namespace tarnwick::fake_webview2

using namespace tarnwick::fake_webview2;

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL always_one, int runtime_type, PCWSTR user_data_folder,
                                                IUnknown* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!handler) return E_POINTER;
    // The runtime needs a single-threaded apartment on the calling thread.
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (apartment == RPC_E_CHANGED_MODE) return RPC_E_CHANGED_MODE;
    if (apartment == S_OK) {
        ::CoUninitialize();
        return CO_E_NOTINITIALIZED;
    }
    ::CoUninitialize();  // balances the S_FALSE call
    record(R"({"op":"environment","first":)" + std::to_string(always_one) + R"(,"runtime_type":)" +
           std::to_string(runtime_type) + R"(,"user_data_folder":)" +
           json_string(std::wstring_view(user_data_folder ? user_data_folder : L"")) + R"(,"options":)" +
           (options ? "true" : "false") + "}");
    if (!check_handler(handler)) return E_NOINTERFACE;
    start_inbox();
    auto keep = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    post_task([keep] {
        auto environment = make_object<FakeEnvironment>();
        keep->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

// The runtime's DLL may be asked this by COM; it stays loaded.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

// --- Controls for tests in the same process ---

__declspec(dllexport) long fake_live_objects() { return live_objects().load(); }

__declspec(dllexport) std::size_t fake_record_count() { return records().size(); }

// Copies record index into buffer (UTF-8, zero-terminated); its length, or
// the size needed when buffer is too small.
__declspec(dllexport) std::size_t fake_record(std::size_t index, char* buffer, std::size_t size) {
    const auto all = records();
    if (index >= all.size()) return 0;
    const std::string& text = all[index];
    if (buffer && size > text.size()) std::copy(text.begin(), text.end() + 1, buffer);
    return text.size() + 1;
}

__declspec(dllexport) void fake_clear_records() { clear_records(); }

// Runs one command as if read from a command file.
__declspec(dllexport) void fake_command(const char* command) { run_command(command ? command : ""); }

}  // extern "C"
