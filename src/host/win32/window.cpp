// The window itself: building it, its messages, showing and closing it, its
// title and its menu bar's standard items. The web view is in
// window_web_view.cpp, geometry in window_geometry.cpp, events and questions
// in window_events.cpp.

#include "host/win32/window.hpp"

#include "host/win32/icon.hpp"
#include "host/win32/strings.hpp"

namespace tarnwick::host::win32 {
namespace {

constexpr const wchar_t* window_class = L"TarnwickWindow";
// The program's icon in its resources (tarnwick.rc).
constexpr WORD icon_resource = 1;

Status register_class(HINSTANCE module, WNDPROC procedure) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = module;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = window_class;
    // The six sizes of the program's icon, when the program carries them
    // (a test program does not: the window icon below stands in).
    wc.hIcon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hIconSm =
        static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return last_error("cannot register the window class");
    return {};
}

// Presses Ctrl and key in whatever has the keyboard focus: the page's
// focused field, once the menu has closed. The web view does its own
// clipboard handling for these keys (paste included, which a script may not
// do).
void press_with_control(WORD key) {
    INPUT inputs[4]{};
    for (auto& input : inputs) input.type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_CONTROL;
    inputs[1].ki.wVk = key;
    inputs[2].ki.wVk = key;
    inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
    inputs[3].ki.wVk = VK_CONTROL;
    inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, inputs, sizeof(INPUT));
}

}  // namespace

WebWindow::WebWindow(Key, const WindowOptions& options, const WindowPlaces& places, std::weak_ptr<WindowHost> host)
    : HostedWindow(options, std::move(host)), m_queue(places.queue) {}

WebWindow::~WebWindow() {
    if (m_icon) ::DestroyIcon(m_icon);
}

Result<std::shared_ptr<WebWindow>> WebWindow::create(const WindowOptions& options, const WindowPlaces& places,
                                                     std::weak_ptr<WindowHost> host) {
    if (!options.config) return fail("no window configuration");
    if (!places.queue) return fail("no UI queue for the window");
    auto window = std::make_shared<WebWindow>(Key{}, options, places, std::move(host));
    if (auto built = window->build(options); !built) {
        window->destroy();
        return std::unexpected(built.error());
    }
    window->start_web_view(options, places);
    return window;
}

Status WebWindow::build(const WindowOptions& options) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (auto registered = register_class(module, &WebWindow::window_proc); !registered) return registered;

    if (options.menu) {
        auto bar = MenuBar::build(*options.menu);
        if (!bar) return std::unexpected(bar.error());
        m_menu = std::move(*bar);
    }

    DWORD ex_style = 0;
    if (m_config.always_on_top) ex_style |= WS_EX_TOPMOST;
    if (m_config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
    // Hidden until show(); placed by the system (CW_USEDEFAULT) and sized
    // below, once its DPI is known.
    m_hwnd = ::CreateWindowExW(ex_style, window_class, wide(m_config.title).c_str(), style(), CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, this);
    if (!m_hwnd) return last_error("cannot create the window `" + m_label + "`");

    if (auto attached = m_menu.attach(m_hwnd); !attached) return attached;
    if (!m_config.closable) ::EnableMenuItem(::GetSystemMenu(m_hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    if (!options.icon_rgba.empty()) {
        auto icon = make_icon(options.icon_rgba, options.icon_size);
        if (!icon) return std::unexpected(icon.error());
        m_icon = *icon;
        ::SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
        ::SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    }

    // The configured size is the page's area: the frame and the menu bar
    // come on top of it.
    const SIZE outer = outer_for_inner(m_config.width, m_config.height);
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return {};
}

LRESULT CALLBACK WebWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<WebWindow*>(create->lpCreateParams);
        self->m_hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WebWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->m_menu.window_gone();
        self->m_hwnd = nullptr;
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO: min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
        case WM_SIZE:
            layout();
            // The notice of a page that keeps stopping stands in its place.
            if (m_web_view) m_web_view->set_visible(wparam != SIZE_MINIMIZED && !m_notice.offers_reload());
            return 0;
        case WM_MOVE:
            if (m_web_view) m_web_view->parent_moved();
            moved();
            return 0;
        case WM_DPICHANGED: {
            // The system's suggestion keeps the window's logical size on the
            // new monitor.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            layout();  // the notice's font follows the DPI
            return 0;
        }
        case WM_COMMAND:
            // Menu items (notification code 0, no control).
            if (HIWORD(wparam) == 0 && lparam == 0) {
                command(LOWORD(wparam));
                return 0;
            }
            // The notice's buttons.
            if (HIWORD(wparam) == BN_CLICKED && lparam != 0 && m_notice.command(LOWORD(wparam))) return 0;
            break;
        case WM_SETFOCUS:
            if (m_notice.offers_reload())
                m_notice.focus();
            else if (m_web_view)
                m_web_view->focus();
            return 0;
        case WM_TIMER:
            if (wparam == PageRecoveryView::timer_id && m_recovery) {
                m_recovery->timer_fired();
                return 0;
            }
            break;
        case WM_CLOSE: {
            auto keep = shared_from_this();  // a close handler may drop the last other reference
            run_close_handlers();
            ::DestroyWindow(m_hwnd);
            return 0;
        }
        case WM_DESTROY: window_destroyed(); return 0;
        default: break;
    }
    return ::DefWindowProcW(m_hwnd, message, wparam, lparam);
}

void WebWindow::command(UINT id) {
    auto action = m_menu.action(id);
    if (!action) return;
    if (const auto* item = std::get_if<StandardItem>(&*action)) {
        perform(*item);
        return;
    }
    if (auto host = m_host.lock()) host->menu_event(shared_from_this(), std::get<std::string>(*action));
}

void WebWindow::perform(StandardItem item) {
    if (!m_alive) return;
    switch (item) {
        case StandardItem::close_window:
            // As the title bar's button: the close handlers run first.
            ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
            break;
        case StandardItem::quit:
            if (auto host = m_host.lock()) host->quit(0);
            break;
        case StandardItem::cut: press_with_control('X'); break;
        case StandardItem::copy: press_with_control('C'); break;
        case StandardItem::paste: press_with_control('V'); break;
        case StandardItem::minimize: ::ShowWindow(m_hwnd, SW_MINIMIZE); break;
        case StandardItem::separator: break;
    }
}

void WebWindow::show() {
    if (!m_alive || !m_config.visible) return;
    const bool maximize = m_maximize_on_show || m_config.maximized;
    m_maximize_on_show = false;
    // SW_SHOW keeps what was set meanwhile (a restored size, a maximize).
    ::ShowWindow(m_hwnd, maximize ? SW_SHOWMAXIMIZED : (m_config.focus ? SW_SHOW : SW_SHOWNA));
    if (m_config.fullscreen) (void)set_fullscreen(true);
    if (m_config.focus) ::SetForegroundWindow(m_hwnd);
    ::UpdateWindow(m_hwnd);
}

void WebWindow::destroy() {
    if (m_hwnd) ::DestroyWindow(m_hwnd);
}

void WebWindow::window_destroyed() {
    auto keep = shared_from_this();  // the host drops its reference below
    m_alive = false;
    if (m_recovery) m_recovery->detach();
    if (m_web_view) m_web_view->close();
    m_web_view.reset();
    m_notice.window_gone();  // its controls are children: destroyed with the window
    native_window_gone();
}

Result<std::string> WebWindow::title() const {
    return with_window([](HWND hwnd) {
        const int length = ::GetWindowTextLengthW(hwnd);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), length + 1)));
        return utf8(text);
    });
}

Status WebWindow::set_title(std::string_view title) {
    return with_window([&](HWND hwnd) -> Status {
        if (!::SetWindowTextW(hwnd, wide(title).c_str())) return last_error("cannot set the window title");
        return {};
    });
}

}  // namespace tarnwick::host::win32
