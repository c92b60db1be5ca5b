#include "desktop/window_state/window_state_facility.hpp"

#include "core/log.hpp"
#include "desktop/command_args.hpp"
#include "desktop/window_state/log_target.hpp"
#include "desktop/window_state/restore.hpp"
#include "desktop/window_state/state_file.hpp"

#include <optional>

namespace tarnwick::desktop::window_state {
namespace {

// What the window handlers share with the facility; they hold it weakly, so
// a window that outlives the facility calls into nothing.
struct Shared {
    StateCache cache;
    PositionLog position_log;
    // Used by the window handlers, by the restore at creation and at exit; page commands bring
    // their own flags.
    StateFlags flags;
    explicit Shared(StateFlags f) : flags(f) {}
};

class WindowStateFacility final : public host::Facility {
public:
    WindowStateFacility(std::unique_ptr<StateStorage> storage, StateFlags flags)
        : m_storage(std::move(storage)), m_shared(std::make_shared<Shared>(flags)) {}

    std::string_view name() const override { return "window-state"; }

    Result<host::FacilityStart> initialize(const host::AppHandle& app) override {
        m_app = app;
        // load only logs its failures, so an unreadable state file does not stop the start.
        load();
        return host::FacilityStart::proceed;
    }

    void window_created(const std::shared_ptr<host::Window>& window) override {
        auto& shared = *m_shared;
        // A failed restore is only logged, so the window still gets its record and handlers below.
        if (auto restored = restore_window(*window, shared.cache, shared.flags, shared.position_log); !restored)
            log::warn(log_target, "cannot restore window {}: {}", window->label(), restored.error().chain());
        // Leaves an existing record alone and adds an all-zero one for a new label. save walks the
        // cache, not the windows, so without this entry a new window that never moved could be
        // missed.
        shared.cache.lock().states().try_emplace(window->label());

        std::weak_ptr<Shared> weak = m_shared;
        // Copied into both handlers, which run after this call has returned.
        const std::string label = window->label();
        window->on_moved([weak, label](host::PhysicalPosition position) {
            auto shared = weak.lock();
            if (!shared) return;
            auto locked = shared->cache.lock();
            record_move(locked.states()[label], position, shared->flags);
        });
        // A shared_ptr captured by the window's own handler would keep the window alive through
        // itself.
        std::weak_ptr<host::Window> weak_window = window;
        window->on_close_requested([weak, weak_window, label] {
            auto shared = weak.lock();
            auto closing = weak_window.lock();
            if (!shared || !closing) return;
            auto locked = shared->cache.lock();
            if (auto updated =
                    update_from_window(*closing, locked.states()[label], shared->flags, shared->position_log);
                !updated)
                log::warn(log_target, "cannot read window {} as it closes: {}", label, updated.error().chain());
        });
    }

    // Each path answers the responder once: a reject returns straight away, and resolve comes last
    // in its branch.
    void invoke(host::Invocation call) override {
        if (call.command == "save_window_state") {
            auto flags = flags_arg(call);
            if (!flags) return call.responder.reject(flags.error().message);
            if (auto saved = save(*flags); !saved) return call.responder.reject(saved.error().chain());
            call.responder.resolve(nullptr);
        } else if (call.command == "restore_state") {
            auto label = text_arg(call, "label");
            if (!label) return call.responder.reject(label.error().message);
            auto flags = flags_arg(call);
            if (!flags) return call.responder.reject(flags.error().message);
            auto window = m_app ? m_app->get_window(*label) : nullptr;
            if (!window) return call.responder.reject("Couldn't find window with label: " + *label);
            // Applies the caller's flags, so a page can ask for part of the record: 2 restores the
            // position alone.
            if (auto restored = restore_window(*window, m_shared->cache, *flags, m_shared->position_log); !restored)
                return call.responder.reject(restored.error().chain());
            call.responder.resolve(nullptr);
        } else {
            call.responder.reject("command " + call.command + " not found");
        }
    }

    void on_exit(const host::AppHandle&) override {
        // Nothing more can be done about a failure at exit than to say so.
        if (auto saved = save(m_shared->flags); !saved)
            log::warn(log_target, "the window state was not saved: {}", saved.error().chain());
    }

private:
    static Result<StateFlags> flags_arg(const host::Invocation& call) {
        auto bits = u32_arg(call, "flags");
        if (!bits) return std::unexpected(bits.error());
        return StateFlags::from_bits(*bits);
    }

    // Any failure leaves the cache empty: every window then opens as
    // configured. A file that is there but could not be read is kept as it
    // is from then on: it may hold the user's geometry, which the defaults
    // written over it would lose for good.
    void load() {
        auto bytes = m_storage->load();
        if (!bytes) {
            log::warn(log_target, "the window state is not read: {}", bytes.error().chain());
            m_keep_file = true;
            return;
        }
        if (!*bytes) return;  // the first run
        auto states = decode_state_file(**bytes);
        if (!states) {
            log::warn(log_target, "the window state file is ignored: {}", states.error().chain());
            return;
        }
        m_shared->cache.lock().states() = std::move(*states);
    }

    // Brings the record of every window that still exists up to date, then
    // writes every record, with the cache locked throughout.
    Status save(StateFlags flags) {
        if (m_keep_file) return fail("the window state file could not be read at start and is left as it is");
        auto locked = m_shared->cache.lock();
        for (auto& [label, record] : locked.states()) {
            auto window = m_app ? m_app->get_window(label) : nullptr;
            if (!window) continue;
            if (auto updated = update_from_window(*window, record, flags, m_shared->position_log); !updated)
                return updated;
        }
        return m_storage->save(encode_state_file(locked.states()));
    }

    std::unique_ptr<StateStorage> m_storage;
    std::shared_ptr<Shared> m_shared;
    std::optional<host::AppHandle> m_app;
    bool m_keep_file = false;
};

}  // namespace

std::unique_ptr<host::Facility> window_state_facility(std::unique_ptr<StateStorage> storage, StateFlags flags) {
    return std::make_unique<WindowStateFacility>(std::move(storage), flags);
}

}  // namespace tarnwick::desktop::window_state
