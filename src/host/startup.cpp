#include "host/startup.hpp"

#include "core/log.hpp"

#include <vector>

namespace tarnwick::host {
namespace {

// The steps' debug lines carry their time stamps: where start-up spends its
// time (bench/startup.sh shows them with STARTUP_TRACE=1).
constexpr std::string_view log_target = "tarnwick::host::startup";

// Drops the router on every way out of run_application: it holds plain
// pointers to the AppSpec's facilities, which go when it does.
class RouterScope {
public:
    explicit RouterScope(Backend& backend) : m_backend(backend) {}
    ~RouterScope() { m_backend.set_router(nullptr); }
    RouterScope(const RouterScope&) = delete;
    RouterScope& operator=(const RouterScope&) = delete;

private:
    Backend& m_backend;
};

}  // namespace

Result<int> run_application(AppSpec spec, Backend& backend) {
    const AppHandle app = backend.handle();

    std::vector<Facility*> facilities;
    for (auto& facility : spec.facilities) facilities.push_back(facility.get());
    backend.set_router(
        std::make_unique<IpcRouter>(app, std::move(spec.dispatcher), std::move(facilities), std::move(spec.builtins)));
    const RouterScope router_scope(backend);

    for (auto& facility : spec.facilities) {
        auto start = facility->initialize(app);
        if (!start) return std::unexpected(start.error());
        if (*start == FacilityStart::exit_now) return 0;
    }
    log::debug(log_target, "facilities initialised");

    auto window = backend.create_window(spec.menu ? &*spec.menu : nullptr);
    if (!window) return std::unexpected(window.error());
    log::debug(log_target, "window created; its page loads");
    for (auto& facility : spec.facilities) facility->window_created(*window);
    backend.show_windows();
    log::debug(log_target, "window shown");

    if (spec.setup) {
        if (auto done = spec.setup(app); !done) return std::unexpected(done.error());
    }
    log::debug(log_target, "set-up step done");
    if (spec.after_setup) spec.after_setup(app);
    log::debug(log_target, "event loop starts");

    const int code = backend.run_loop();
    for (auto& facility : spec.facilities) facility->on_exit(app);
    return code;
}

}  // namespace tarnwick::host
