/*
 * Moves state between a live window and its record in the cache. restore_window applies an
 * existing record to the window, or makes a first record with read_window when there is none;
 * update_from_window and record_move change a record the caller passes in. The flags choose which
 * fields are touched, and the others keep their values. Failures are returned to the caller,
 * except failures to read or set the position, which go to PositionLog while the work continues.
 * Sizes are kept in logical units and positions in physical pixels, so on_a_monitor has to scale
 * the size before comparing.
 */
#include "desktop/window_state/restore.hpp"

#include "core/log.hpp"
#include "desktop/window_state/log_target.hpp"

#include <cmath>
#include <optional>

namespace tarnwick::desktop::window_state {
namespace {

// The scale of the monitor the window is on; 1.0 when it is on none.
Result<double> current_scale(const host::Window& window) {
    auto monitor = window.current_monitor();
    if (!monitor) return std::unexpected(monitor.error());
    return *monitor ? (*monitor)->scale_factor : 1.0;
}

// The window's logical inner size on the monitor it is on.
Result<host::LogicalSize> logical_size(const host::Window& window) {
    // The window reports physical pixels: 1600 by 1200 at scale 2.0 is stored as 800 by 600, so
    // the size stays right if the scale differs next time.
    auto scale = current_scale(window);
    if (!scale) return std::unexpected(scale.error());
    auto size = window.inner_size();
    if (!size) return std::unexpected(size.error());
    return host::LogicalSize{size->width / *scale, size->height / *scale};
}

// Full screen, decorations and visible, for the selected flags.
Status read_looks(const host::Window& window, WindowState& record, StateFlags flags) {
    // The getter is passed as a member pointer so that the three fields share one path. A field
    // whose flag is off is not read, and a failing getter leaves its field as it was.
    auto store = [&](std::uint32_t flag, bool& field, Result<bool> (host::Window::*get)() const) -> Status {
        if (!flags.has(flag)) return {};
        auto value = (window.*get)();
        if (!value) return std::unexpected(value.error());
        field = *value;
        return {};
    };
    if (auto done = store(StateFlags::fullscreen, record.fullscreen, &host::Window::is_fullscreen); !done) return done;
    if (auto done = store(StateFlags::decorations, record.decorated, &host::Window::is_decorated); !done) return done;
    return store(StateFlags::visible, record.visible, &host::Window::is_visible);
}

void read_position(const host::Window& window, WindowState& record, PositionLog& log) {
    if (auto position = window.outer_position()) {
        record.left = position->x;
        record.top = position->y;
    } else {
        // On failure left and top keep their earlier values, and the caller is not told.
        log.report(position.error());
    }
}

// The window's state for the selected flags, as a record of its own.
Result<WindowState> read_window(const host::Window& window, StateFlags flags, PositionLog& log) {
    // Fields whose flags are off keep the defaults of WindowState.
    WindowState s;
    if (flags.has(StateFlags::size)) {
        auto size = logical_size(window);
        if (!size) return std::unexpected(size.error());
        s.width = size->width;
        s.height = size->height;
    }
    if (flags.has(StateFlags::position)) read_position(window, s, log);
    if (flags.has(StateFlags::maximized)) {
        auto maximized = window.is_maximized();
        if (!maximized) return std::unexpected(maximized.error());
        s.maximized = *maximized;
    }
    if (auto done = read_looks(window, s, flags); !done) return std::unexpected(done.error());
    return s;
}

}  // namespace

void PositionLog::report(const Error& error) {
    // test_and_set returns the previous value, so only the first call gets past this line, even if
    // several threads report at once.
    if (m_reported.test_and_set()) return;
    log::warn(log_target,
              "window positions cannot be read or set here ({}); size, maximized and full screen are still remembered",
              error.chain());
}

bool on_a_monitor(const WindowState& state, std::span<const host::Monitor> monitors) {
    // In doubles: a recorded size may be anything a file held.
    const double left = state.left;
    const double top = state.top;
    for (const auto& monitor : monitors) {
        // The size is scaled by each monitor's own factor: 800 by 600 at 1.5 is tested as 1200 by
        // 900. With left at -100 the right corners are at 1100, on a 1920-wide monitor starting at
        // 0; with left at -1300 they are at -100, off it.
        const double width = std::round(state.width * monitor.scale_factor);
        const double height = std::round(state.height * monitor.scale_factor);
        const double m_left = monitor.position.x;
        const double m_top = monitor.position.y;
        const double m_right = m_left + monitor.size.width;
        const double m_bottom = m_top + monitor.size.height;
        // Right and bottom edges are excluded, so x = 1920 belongs to the monitor that starts
        // there, not to the one that ends there. Only corners count: a window that covers a
        // monitor with all four corners outside it does not match.
        auto inside = [&](double x, double y) { return x >= m_left && x < m_right && y >= m_top && y < m_bottom; };
        if (inside(left, top) || inside(left + width, top) || inside(left, top + height) ||
            inside(left + width, top + height))
            return true;
    }
    return false;
}

Status restore_window(host::Window& window, StateCache& cache, StateFlags flags, PositionLog& log) {
    // The record is copied out in its own block, so the lock is gone before the first window call
    // below.
    std::optional<WindowState> record;
    {
        auto locked = cache.lock();
        if (auto it = locked.states().find(window.label()); it != locked.states().end()) record = it->second;
    }
    bool show = true;
    if (record) {
        // This returns before the show step at the end too, so the window is left exactly as it
        // was.
        if (record->is_unknown()) return {};
        if (flags.has(StateFlags::decorations)) {
            if (auto done = window.set_decorated(record->decorated); !done) return done;
        }
        if (flags.has(StateFlags::size)) {
            if (auto done = window.set_inner_size({record->width, record->height}); !done) return done;
        }
        if (flags.has(StateFlags::position)) {
            auto monitors = window.available_monitors();
            if (!monitors) return std::unexpected(monitors.error());
            // Off every connected monitor the system's placement stays.
            if (on_a_monitor(*record, *monitors)) {
                // The monitor test uses left and top, but a maximized window is placed at its
                // previous position. If a window at (200, 150) is maximized and moves to (0, 0),
                // record_move keeps (200, 150) as previous, and that is where it should return
                // when it is no longer maximized.
                const host::PhysicalPosition place =
                    record->maximized ? host::PhysicalPosition{record->previous_left, record->previous_top}
                                      : host::PhysicalPosition{record->left, record->top};
                // A platform that refuses the move must not stop the maximized and full-screen
                // steps that follow, so the error is only logged.
                if (auto moved = window.set_outer_position(place); !moved) log.report(moved.error());
            }
        }
        // Only true is applied: a record that is not maximized leaves the window's present state
        // alone. Full screen, by contrast, is set either way.
        if (flags.has(StateFlags::maximized) && record->maximized) {
            if (auto done = window.set_maximized(true); !done) return done;
        }
        if (flags.has(StateFlags::fullscreen)) {
            if (auto done = window.set_fullscreen(record->fullscreen); !done) return done;
        }
        show = record->visible;
    } else {
        // The window is read before the lock is taken, and the lock ends with this block, before
        // the window is shown.
        auto current = read_window(window, flags, log);
        if (!current) return std::unexpected(current.error());
        auto locked = cache.lock();
        locked.states()[window.label()] = *current;
    }
    // A window recorded as hidden is not hidden here; it is just not shown or focused.
    if (flags.has(StateFlags::visible) && show) {
        if (auto done = window.set_visible(true); !done) return done;
        if (auto done = window.set_focus(); !done) return done;
    }
    return {};
}

// Writes straight into record, so a failure part of the way leaves the fields stored up to then
// changed.
Status update_from_window(const host::Window& window, WindowState& record, StateFlags flags, PositionLog& log) {
    bool maximized = false;
    // The size flag needs this answer as well, because it decides below whether the size may be
    // stored.
    if (flags.has(StateFlags::maximized) || flags.has(StateFlags::size)) {
        auto value = window.is_maximized();
        if (!value) return std::unexpected(value.error());
        maximized = *value;
    }
    if (flags.has(StateFlags::maximized)) record.maximized = maximized;
    if (auto done = read_looks(window, record, flags); !done) return done;
    if (flags.has(StateFlags::size) && !maximized) {
        auto size = logical_size(window);
        if (!size) return std::unexpected(size.error());
        // A window can report 0 by 0, for example while minimized; storing that would lose the
        // last usable size.
        if (size->width > 0 && size->height > 0) {
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (flags.has(StateFlags::position) && !maximized) read_position(window, record, log);
    return {};
}

void record_move(WindowState& record, host::PhysicalPosition position, StateFlags flags) {
    if (!flags.has(StateFlags::position)) return;
    // The old place must be saved before it is overwritten, or both pairs would hold the new one.
    // Only one step is kept: moves from 10 to 50 to 70 leave previous_left at 50 and left at 70.
    record.previous_left = record.left;
    record.previous_top = record.top;
    record.left = position.x;
    record.top = position.y;
}

}  // namespace tarnwick::desktop::window_state
