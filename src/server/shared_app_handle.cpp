/*
 * Gives request handlers access to the application handle kept in a worker's AppData. Both free
 * functions look up the SharedAppHandle there and go through with_handle, so a missing entry and a
 * poisoned lock come back as a result, not an exception.
 */
#include "server/shared_app_handle.hpp"

namespace tarnwick::server {

SharedAppHandle::SharedAppHandle(host::AppHandle handle) : m_cell(std::make_shared<Cell>(std::move(handle))) {}

bool SharedAppHandle::poisoned() const {
    // with_handle writes the flag under this same mutex.
    std::lock_guard lock(m_cell->mutex);
    return m_cell->poisoned;
}

std::optional<host::AppHandle> get_app_handle(const AppData& data) {
    const auto* shared = data.get<SharedAppHandle>();
    if (shared == nullptr) return std::nullopt;
    return shared->with_handle([](const host::AppHandle& handle) { return handle; });
}

std::expected<void, std::string> emit_to_main_window(const AppData& data, std::string_view event, json::value payload) {
    json::value owned = std::move(payload);  // consumed whatever happens below
    const auto* shared = data.get<SharedAppHandle>();
    if (shared == nullptr) return std::unexpected("Failed to get main window");
    // Only the look-up runs under the lock; the emit below does not.
    auto window = shared->with_handle([](const host::AppHandle& handle) { return handle.get_window("main"); });
    // Two layers: the outer optional is empty when the lock is poisoned, the inner value is empty
    // when there is no such window.
    if (!window || !*window) return std::unexpected("Failed to get main window");
    if (auto sent = (*window)->emit(event, std::move(owned)); !sent)
        return std::unexpected("Failed to emit event: " + sent.error().display());
    return {};
}

}  // namespace tarnwick::server
