#pragma once

// The cloneable, thread-safe handle to the running application.

#include "core/error.hpp"
#include "core/json.hpp"
#include "host/window.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnwick::host {

struct Context;

// What a backend supplies behind the handle. Every method is thread-safe.
class AppRuntime {
public:
    virtual ~AppRuntime() = default;
    // The window with this label, or null.
    [[nodiscard]] virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
    [[nodiscard]] virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
    // Delivers the event to every window, with no source window.
    virtual Status emit_all(std::string_view event, json::value payload) = 0;
    // Subscribes to events that pages emit (window.tarnwick.emit); the
    // handler runs on the UI thread with the payload.
    virtual void listen(std::string event, std::function<void(const json::value&)> handler) = 0;
    // UI thread: an event that the page in window source_label emitted
    // (window.tarnwick.emit, or the event service's emit) goes to the
    // program's listeners, which run now, and then to every window's page
    // with source_label as its source. A window that cannot take it is
    // logged; the others still get it.
    virtual void deliver_page_event(std::string event, json::value payload, const std::string& source_label) = 0;
    // The folder that holds the program's resources (the executable's folder).
    [[nodiscard]] virtual Result<std::filesystem::path> resource_dir() const = 0;
    [[nodiscard]] virtual const Context& context() const = 0;
    // Ends the event loop and then the process with this status.
    virtual void exit(int code) = 0;
};

// Copying a handle is cheap: every copy refers to the same application.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppRuntime> runtime) : m_runtime(std::move(runtime)) {}

    [[nodiscard]] std::shared_ptr<Window> get_window(std::string_view label) const {
        return m_runtime->get_window(label);
    }
    [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() const { return m_runtime->windows(); }
    Status emit_all(std::string_view event, json::value payload) const {
        return m_runtime->emit_all(event, std::move(payload));
    }
    void listen(std::string event, std::function<void(const json::value&)> handler) const {
        m_runtime->listen(std::move(event), std::move(handler));
    }
    void deliver_page_event(std::string event, json::value payload, const std::string& source_label) const {
        m_runtime->deliver_page_event(std::move(event), std::move(payload), source_label);
    }
    [[nodiscard]] Result<std::filesystem::path> resource_dir() const { return m_runtime->resource_dir(); }
    [[nodiscard]] const Context& context() const { return m_runtime->context(); }
    void exit(int code) const { m_runtime->exit(code); }

private:
    std::shared_ptr<AppRuntime> m_runtime;
};

}  // namespace tarnwick::host
