// The window's geometry and state: sizes and positions in physical pixels
// (what Win32 reports to a per-monitor DPI aware program, as the manifest
// declares it), maximized, minimized, visible, decorated, full screen,
// focus, and the monitors it can be shown on with their scale factors.

#include "host/win32/window.hpp"

#include "host/win32/strings.hpp"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick::host::win32 {
namespace {

constexpr UINT base_dpi = 96;  // scale factor 1.0
// The bits that set_fullscreen() and set_decorated() clear from a window's style. WS_POPUP is left
// out because full screen adds it while taking these away; set_decorated() clears it separately.
constexpr LONG_PTR frame_styles = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;

// The horizontal DPI stands for both axes. A failed query or a zero counts as 96, so scale factors
// computed from the result are never zero.
UINT monitor_dpi(HMONITOR monitor) {
    UINT x = 0;
    UINT y = 0;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return base_dpi;
    return x;
}

// Gives nullopt for a null handle or when Windows no longer knows the monitor, so callers need no
// check of their own.
std::optional<Monitor> describe(HMONITOR handle) {
    if (!handle) return std::nullopt;
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that this is the extended structure, whose szDevice field
    // supplies the name.
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(handle, &info)) return std::nullopt;
    Monitor monitor;
    monitor.name = utf8(info.szDevice);
    // Virtual-screen coordinates of the whole monitor, taskbar included; they are negative for a
    // monitor left of or above the primary one.
    monitor.position = {info.rcMonitor.left, info.rcMonitor.top};
    monitor.size = {static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
                    static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)};
    // The cast comes before the division: 144 / 96 must give 1.5, where unsigned division would
    // give 1.
    monitor.scale_factor = static_cast<double>(monitor_dpi(handle)) / base_dpi;
    return monitor;
}

// Called by EnumDisplayMonitors once per monitor, with the result vector's address in data. A
// monitor that cannot be described is skipped, and TRUE keeps the enumeration going.
BOOL CALLBACK collect_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
    if (auto monitor = describe(handle)) reinterpret_cast<std::vector<Monitor>*>(data)->push_back(std::move(*monitor));
    return TRUE;
}

RECT window_rect(HWND hwnd) {
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    return rect;
}

}  // namespace

// Falls back to 96 while there is no native window, so sizes can be computed before it exists.
UINT WebWindow::dpi() const {
    const UINT value = m_hwnd ? ::GetDpiForWindow(m_hwnd) : 0;
    return value == 0 ? base_dpi : value;
}

// Builds the style the configuration asks for, not the one the window has now. State bits such as
// WS_VISIBLE are absent, so set_decorated() merges the result into the live style instead of
// replacing it.
DWORD WebWindow::style() const {
    DWORD style = WS_CLIPCHILDREN;
    if (m_config.decorations) {
        style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (m_config.resizable) style |= WS_THICKFRAME;
        if (m_config.maximizable) style |= WS_MAXIMIZEBOX;
        if (m_config.minimizable) style |= WS_MINIMIZEBOX;
    } else {
        style |= WS_POPUP | WS_SYSMENU;  // Alt+F4 still closes it
        if (m_config.resizable) style |= WS_THICKFRAME;
    }
    return style;
}

// Turns a page size in logical pixels into a whole-window size in physical pixels. At 144 DPI, 800
// x 600 becomes a client area of 1200 x 900, to which the frame and any menu bar are added.
SIZE WebWindow::outer_for_inner(double logical_width, double logical_height) const {
    const UINT current = dpi();
    RECT rect{0, 0, static_cast<LONG>(std::lround(logical_width * current / base_dpi)),
              static_cast<LONG>(std::lround(logical_height * current / base_dpi))};
    // An existing window is measured by its live styles, which may differ from the configured
    // ones, for instance in full screen; style() serves only before there is a window.
    const DWORD window_style = m_hwnd ? static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_STYLE)) : style();
    const DWORD ex_style = m_hwnd ? static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE)) : 0;
    // AdjustWindowRectExForDpi sees only styles, so it has to be told about the menu bar.
    const BOOL has_menu = m_hwnd && ::GetMenu(m_hwnd) ? TRUE : FALSE;
    ::AdjustWindowRectExForDpi(&rect, window_style, has_menu, ex_style, current);
    // The adjustment moves left and top below zero to make room for the frame, so right and bottom
    // alone would be too small.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void WebWindow::min_max_info(MINMAXINFO& info) const {
    // The minimum inner size is the page's: the frame and menu bar come on
    // top of it.
    if (m_config.min_width <= 0 && m_config.min_height <= 0) return;
    const SIZE minimum = outer_for_inner(m_config.min_width, m_config.min_height);
    // Only ever raises the limit Windows proposed. With only a minimum height configured, the
    // width passed on is 0, its outer size is little more than the frame, and the system's own
    // minimum width normally stands.
    info.ptMinTrackSize.x = std::max(info.ptMinTrackSize.x, minimum.cx);
    info.ptMinTrackSize.y = std::max(info.ptMinTrackSize.y, minimum.cy);
}

void WebWindow::moved() {
    // Windows parks a minimized window far off screen, around -32000, and that must not be
    // reported as a position the user chose.
    if (!has_moved_handlers() || !m_hwnd || ::IsIconic(m_hwnd)) return;
    const RECT rect = window_rect(m_hwnd);
    moved_to(PhysicalPosition{rect.left, rect.top});
}

Result<PhysicalSize> WebWindow::inner_size() const {
    return with_window([](HWND hwnd) {
        RECT client{};
        ::GetClientRect(hwnd, &client);
        // A client rectangle starts at 0, 0, so right and bottom are already its width and height.
        return PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
    });
}

Result<PhysicalSize> WebWindow::outer_size() const {
    return with_window([](HWND hwnd) {
        const RECT rect = window_rect(hwnd);
        return PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left),
                            static_cast<std::uint32_t>(rect.bottom - rect.top)};
    });
}

Result<PhysicalPosition> WebWindow::inner_position() const {
    return with_window([](HWND hwnd) {
        // The client area's top-left corner, which lies below the title bar and menu bar,
        // converted to screen coordinates.
        POINT origin{0, 0};
        ::ClientToScreen(hwnd, &origin);
        return PhysicalPosition{origin.x, origin.y};
    });
}

Result<PhysicalPosition> WebWindow::outer_position() const {
    return with_window([](HWND hwnd) {
        const RECT rect = window_rect(hwnd);
        return PhysicalPosition{rect.left, rect.top};
    });
}

Result<double> WebWindow::scale_factor() const {
    return with_window([this](HWND) { return static_cast<double>(dpi()) / base_dpi; });
}

Result<bool> WebWindow::is_maximized() const {
    // A hidden window that is to be maximized when shown already counts as maximized, so a caller
    // reads back what it set.
    return with_window(
        [this](HWND hwnd) { return ::IsZoomed(hwnd) != FALSE || (m_maximize_on_show && !::IsWindowVisible(hwnd)); });
}

Result<bool> WebWindow::is_minimized() const {
    return with_window([](HWND hwnd) { return ::IsIconic(hwnd) != FALSE; });
}

Result<bool> WebWindow::is_visible() const {
    return with_window([](HWND hwnd) { return ::IsWindowVisible(hwnd) != FALSE; });
}

Result<bool> WebWindow::is_decorated() const {
    return with_window([this](HWND hwnd) {
        // In full screen the live style has no frame, so the answer comes from the saved style the
        // window will return to.
        const LONG_PTR current = m_fullscreen ? m_saved_style : ::GetWindowLongPtrW(hwnd, GWL_STYLE);
        // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; comparing with the full mask keeps a
        // window with just a thin border from passing as decorated.
        return (current & WS_CAPTION) == WS_CAPTION;
    });
}

Result<bool> WebWindow::is_fullscreen() const {
    return with_window([this](HWND) { return m_fullscreen; });
}

Result<bool> WebWindow::is_focused() const {
    // Compares the foreground window rather than the keyboard focus, which belongs to a child
    // window while the user types in the page.
    return with_window([](HWND hwnd) { return ::GetForegroundWindow() == hwnd; });
}

Result<bool> WebWindow::is_resizable() const {
    return with_window([this](HWND hwnd) {
        const LONG_PTR current = m_fullscreen ? m_saved_style : ::GetWindowLongPtrW(hwnd, GWL_STYLE);
        return (current & WS_THICKFRAME) != 0;
    });
}

Status WebWindow::set_inner_size(LogicalSize size) {
    return with_window([&](HWND hwnd) -> Status {
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // sizes.
        if (!(size.width > 0) || !(size.height > 0)) return fail("a window size must be positive");
        const SIZE outer = outer_for_inner(size.width, size.height);
        // A maximized or full-screen window keeps its size; the size it
        // returns to changes.
        auto resize_normal = [&](WINDOWPLACEMENT& placement) {
            placement.rcNormalPosition.right = placement.rcNormalPosition.left + outer.cx;
            placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + outer.cy;
        };
        if (m_fullscreen) {
            // Nothing changes on screen now; set_fullscreen(false) applies this placement.
            resize_normal(m_saved_placement);
            return {};
        }
        if (::IsZoomed(hwnd)) {
            WINDOWPLACEMENT placement{};
            // GetWindowPlacement fails unless length is set first. The show state it reads is
            // written back unchanged, so the window stays maximized.
            placement.length = sizeof placement;
            if (!::GetWindowPlacement(hwnd, &placement)) return last_error("cannot resize the window");
            resize_normal(placement);
            if (!::SetWindowPlacement(hwnd, &placement)) return last_error("cannot resize the window");
            return {};
        }
        if (!::SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return last_error("cannot resize the window");
        return {};
    });
}

Status WebWindow::set_outer_position(PhysicalPosition position) {
    return with_window([&](HWND hwnd) -> Status {
        if (!::SetWindowPos(hwnd, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
            return last_error("cannot move the window");
        return {};
    });
}

Status WebWindow::set_maximized(bool maximized) {
    return with_window([&](HWND hwnd) {
        if (!::IsWindowVisible(hwnd)) {
            m_maximize_on_show = maximized;
            return;
        }
        // Restoring only a maximized window matters: SW_RESTORE would also bring a minimized one
        // back up.
        if (maximized)
            ::ShowWindow(hwnd, SW_MAXIMIZE);
        else if (::IsZoomed(hwnd))
            ::ShowWindow(hwnd, SW_RESTORE);
    });
}

Status WebWindow::set_visible(bool visible) {
    return with_window([&](HWND hwnd) {
        if (!visible) {
            ::ShowWindow(hwnd, SW_HIDE);
            return;
        }
        // Takes the pending request and clears it in one step, so hiding and showing the window
        // again later does not maximize it a second time.
        const bool maximize = std::exchange(m_maximize_on_show, false);
        ::ShowWindow(hwnd, maximize ? SW_SHOWMAXIMIZED : SW_SHOW);
    });
}

Status WebWindow::set_decorated(bool decorated) {
    return with_window([&](HWND hwnd) {
        // Must come before style(), which reads this setting.
        m_config.decorations = decorated;
        const LONG_PTR wanted = static_cast<LONG_PTR>(style());
        if (m_fullscreen) {
            // The full-screen window keeps its bare look; the new frame appears when
            // set_fullscreen(false) puts the saved style back.
            m_saved_style = (m_saved_style & ~(frame_styles | WS_POPUP)) | wanted;
            return;
        }
        // Only the frame bits and WS_POPUP are swapped, so visibility and the maximized state
        // survive. Windows caches frame metrics, hence the SWP_FRAMECHANGED call afterwards; the
        // outer size stays and the client area absorbs the difference.
        const LONG_PTR current = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
        ::SetWindowLongPtrW(hwnd, GWL_STYLE, (current & ~(frame_styles | WS_POPUP)) | wanted);
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

Status WebWindow::set_fullscreen(bool fullscreen) {
    return with_window([&](HWND hwnd) -> Status {
        // Entering twice would save the bare full-screen style and placement over the ones to
        // return to.
        if (fullscreen == m_fullscreen) return {};
        if (fullscreen) {
            m_saved_placement = WINDOWPLACEMENT{};
            m_saved_placement.length = sizeof(WINDOWPLACEMENT);
            // Both queries that can fail run before anything is changed, so an error leaves the
            // window as it was.
            if (!::GetWindowPlacement(hwnd, &m_saved_placement)) return last_error("cannot go full screen");
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
                return last_error("cannot go full screen");
            // Has to be read before the frame bits are stripped below.
            m_saved_style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
            // Set before the style and position calls, which send window messages synchronously:
            // code those messages reach already sees the new state. Leaving full screen clears the
            // flag first likewise.
            m_fullscreen = true;
            // The whole monitor, without frame or menu bar.
            m_menu.detach(hwnd);
            ::SetWindowLongPtrW(hwnd, GWL_STYLE, (m_saved_style & ~frame_styles) | WS_POPUP);
            // The whole monitor rather than its work area, so the window covers the taskbar too.
            const RECT& area = monitor.rcMonitor;
            ::SetWindowPos(hwnd, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                           SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
            return {};
        }
        m_fullscreen = false;
        ::SetWindowLongPtrW(hwnd, GWL_STYLE, m_saved_style);
        (void)m_menu.attach(hwnd);
        ::SetWindowPlacement(hwnd, &m_saved_placement);
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
        return {};
    });
}

Status WebWindow::set_focus() {
    return with_window([](HWND hwnd) {
        // Activating a minimized window does not bring it back to size, so it is restored first.
        if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
        ::SetForegroundWindow(hwnd);
        ::SetFocus(hwnd);
    });
}

Result<std::vector<Monitor>> WebWindow::available_monitors() const {
    return with_window([](HWND) {
        // The callback fills this local vector through its address, which is sound because
        // EnumDisplayMonitors returns only after the last callback.
        std::vector<Monitor> monitors;
        ::EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&monitors));
        return monitors;
    });
}

Result<std::optional<Monitor>> WebWindow::current_monitor() const {
    // The nearest monitor is used, so a window dragged entirely off screen still gets one.
    return with_window([](HWND hwnd) { return describe(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)); });
}

Result<std::optional<Monitor>> WebWindow::primary_monitor() const {
    // The primary monitor's top-left corner is the origin of the virtual screen, so the point 0, 0
    // lies on it.
    return with_window([](HWND) { return describe(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); });
}

}  // namespace tarnwick::host::win32
