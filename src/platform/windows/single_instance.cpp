#include "platform/single_instance.hpp"

#include <windows.h>

#include "platform/handover_message.hpp"
#include "platform/windows/os_error.hpp"
#include "platform/windows/system_message.hpp"

#include <memory>
#include <type_traits>

namespace tarnwick::platform {
namespace {

std::unexpected<Error> last_error(std::string message) {
    const DWORD code = ::GetLastError();
    Error error(std::move(message), windows::system_message(code));
    error.code = std::error_code(static_cast<int>(code), std::system_category());
    return std::unexpected(std::move(error));
}

struct WindowDestroyer {
    void operator()(HWND window) const { ::DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

class Win32SingleInstance final : public SingleInstance {
public:
    explicit Win32SingleInstance(std::string identifier)
        : m_mutex_name(windows::to_wide(identifier + "-sim")),
          m_class_name(windows::to_wide(identifier + "-sic")),
          m_window_name(windows::to_wide(identifier + "-siw")) {}

    // The order matters: a class cannot be unregistered while a window of it exists, and the mutex
    // is given up last, so the name stays claimed until the window is gone. The mutex handle
    // itself is closed afterwards by its member.
    ~Win32SingleInstance() override {
        m_window.reset();
        if (m_class_registered) ::UnregisterClassW(m_class_name.c_str(), ::GetModuleHandleW(nullptr));
        if (m_mutex) ::ReleaseMutex(m_mutex.get());
    }

    Result<Claim> claim(const Launch& self, Handler on_later_launch) override {
        m_mutex.reset(::CreateMutexW(nullptr, TRUE, m_mutex_name.c_str()));
        if (!m_mutex) return last_error("cannot create the single-instance mutex");
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            // A plain top-level window, not a message-only one: FindWindowW
            // does not see message-only windows.
            if (HWND first = ::FindWindowW(m_class_name.c_str(), m_window_name.c_str())) {
                m_mutex.reset();  // the first copy keeps it
                const std::string data = encode_handover(self);
                COPYDATASTRUCT message{handover_tag, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
                ::SendMessageW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message));
                return Claim::handed_over;
            }
            // The mutex is held but no copy has the hand-over window (the
            // copy that made the mutex is ending, or hung before making its
            // window): this copy becomes the first one. It keeps its handle,
            // so the mutex outlives the other copy, and opens the window that
            // later copies hand over to.
        }
        m_handler = std::move(on_later_launch);
        return open_window();
    }

private:
    Result<Claim> open_window() {
        const HINSTANCE module = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Win32SingleInstance::window_proc;
        window_class.hInstance = module;
        window_class.lpszClassName = m_class_name.c_str();
        if (!::RegisterClassExW(&window_class)) return last_error("cannot register the hand-over window class");
        // Set only after success, so the destructor also cleans up the class when creating the
        // window fails below.
        m_class_registered = true;
        // Never shown: WS_EX_TOOLWINDOW keeps it off the task bar should
        // anything show it.
        m_window.reset(::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, m_class_name.c_str(),
                                         m_window_name.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, module,
                                         this));
        if (!m_window) return last_error("cannot create the hand-over window");
        return Claim::first;
    }

    // WM_NCCREATE brings the object pointer given to CreateWindowExW, which is kept in the
    // window's user data for later messages. It still goes on to DefWindowProcW, because a zero
    // answer would cancel the creation.
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == WM_COPYDATA) {
            auto* self = reinterpret_cast<Win32SingleInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // Messages without the expected tag, or arriving with no object or handler set, get
            // the default treatment.
            if (self && data && data->dwData == handover_tag && self->m_handler) {
                // The view points into memory that is valid only during this message, so it must
                // not be kept. The sender stays blocked until the handler returns.
                const std::string_view text(static_cast<const char*>(data->lpData), data->cbData);
                self->m_handler(decode_handover(text));
                return TRUE;
            }
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    std::wstring m_mutex_name;
    std::wstring m_class_name;
    std::wstring m_window_name;
    UniqueHandle m_mutex;
    UniqueWindow m_window;
    bool m_class_registered = false;
    Handler m_handler;
};

}  // namespace

std::unique_ptr<SingleInstance> native_single_instance(std::string identifier) {
    return std::make_unique<Win32SingleInstance>(std::move(identifier));
}

}  // namespace tarnwick::platform
