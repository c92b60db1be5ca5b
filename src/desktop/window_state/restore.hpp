#pragma once

// Applying a remembered record to a window, and reading a window back into
// its record. Pure logic over host::Window, so the headless host drives it
// in tests. UI thread, like the window methods it calls.

#include "core/error.hpp"
#include "desktop/window_state/state_cache.hpp"
#include "desktop/window_state/state_flags.hpp"
#include "host/window.hpp"

#include <atomic>
#include <span>

namespace tarnwick::desktop::window_state {

// Reading and setting a window's position can fail where the rest works (a
// Wayland session allows neither). Such a failure is skipped, and told to
// the log once per run rather than at every move.
class PositionLog {
public:
    void report(const Error& error);

private:
    std::atomic_flag m_reported;
};

// True when a corner of the recorded rectangle (its left and top, its size
// in that monitor's physical pixels) lies on one of the monitors.
[[nodiscard]] bool on_a_monitor(const WindowState& state, std::span<const host::Monitor> monitors);

// With a record for the window (other than the all-zero one): decorations,
// size, position (only when the recorded place is on a connected monitor;
// the position before maximizing for a maximized window), maximized, full
// screen, in this order, for the selected flags. Without one: the window's
// current state becomes its record. Then, with the visible flag, a window
// recorded visible (or without a record) is shown and focused. The cache's
// lock is not held while the window is changed: a move calls back into the
// cache.
[[nodiscard]] Status restore_window(host::Window& window, StateCache& cache, StateFlags flags, PositionLog& log);

// Stores the window's current state in record for the selected flags. A
// maximized window keeps its last normal size and position; a size is
// stored only when both sides are above zero.
[[nodiscard]] Status update_from_window(const host::Window& window, WindowState& record, StateFlags flags,
                                        PositionLog& log);

// A move of the window: the cached place becomes the previous place.
void record_move(WindowState& record, host::PhysicalPosition position, StateFlags flags);

}  // namespace tarnwick::desktop::window_state
