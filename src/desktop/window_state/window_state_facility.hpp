#pragma once

// The "window-state" facility: every window opens where, as large and as it
// was when the program last ended. The records are loaded when the facility
// starts, applied to each window as it is created, kept current from the
// window's moves and close request, and written to the state file at exit
// and when the page asks:
//
//   window-state/save_window_state {flags}         writes the file now
//   window-state/restore_state     {label, flags}  applies the record again
//
// All methods run on the UI thread.

#include "desktop/window_state/state_flags.hpp"
#include "desktop/window_state/state_storage.hpp"
#include "host/facility.hpp"

#include <memory>

namespace tarnwick::desktop::window_state {

[[nodiscard]] std::unique_ptr<host::Facility> window_state_facility(std::unique_ptr<StateStorage> storage,
                                                                    StateFlags flags = StateFlags::all());

}  // namespace tarnwick::desktop::window_state
