#pragma once

// The application handle behind one lock, shared by every HTTP worker, and
// the two operations all handlers use: copying the handle and emitting a page
// event to the window "main".
//
// Thread contract: every function here may be called from any thread. The
// lock is held only while the handle is copied or the window is looked up,
// never while an event is emitted.

#include "core/json.hpp"
#include "host/app_handle.hpp"
#include "server/app_data.hpp"

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::server {

class SharedAppHandle {
public:
    explicit SharedAppHandle(host::AppHandle handle);

    // Runs f with the handle while holding the lock. A holder that leaves by
    // an exception poisons the lock (the exception goes on); once poisoned,
    // f is not run any more and the result is none.
    template <class F>
    auto with_handle(F&& f) const -> std::optional<decltype(f(std::declval<const host::AppHandle&>()))> {
        std::lock_guard lock(m_cell->mutex);
        if (m_cell->poisoned) return std::nullopt;
        try {
            return f(m_cell->handle);
        } catch (...) {
            m_cell->poisoned = true;
            throw;
        }
    }

    [[nodiscard]] bool poisoned() const;

private:
    struct Cell {
        std::mutex mutex;
        bool poisoned = false;
        host::AppHandle handle;
        explicit Cell(host::AppHandle h) : handle(std::move(h)) {}
    };
    std::shared_ptr<Cell> m_cell;  // copies of SharedAppHandle share the one cell
};

// A copy of the handle, or none when the data holds no SharedAppHandle or its
// lock is poisoned.
[[nodiscard]] std::optional<host::AppHandle> get_app_handle(const AppData& data);

// Emits the event to the window "main" (source "main"). Errors: "Failed to
// get main window" (no shared handle, poisoned lock, no such window) and
// "Failed to emit event: <host error>". The payload is consumed on every path.
[[nodiscard]] std::expected<void, std::string> emit_to_main_window(const AppData& data, std::string_view event,
                                                                   json::value payload);

}  // namespace tarnwick::server
