/*
 * Turns page commands into calls on the platform's autostart entry and answers each through the
 * call's responder. The entry is owned here for the facility's whole life, and every command reads
 * or changes it directly; no on/off state is cached.
 */
#include "desktop/autostart/autostart_facility.hpp"

namespace tarnwick::desktop::autostart {
namespace {

class AutostartFacility final : public host::Facility {
public:
    // entry must not be null: invoke uses it without a check.
    explicit AutostartFacility(std::unique_ptr<platform::Autostart> entry) : m_entry(std::move(entry)) {}

    std::string_view name() const override { return "autostart"; }

    Result<host::FacilityStart> initialize(const host::AppHandle&) override { return host::FacilityStart::proceed; }

    void invoke(host::Invocation call) override {
        if (call.command == "enable") {
            complete(call, m_entry->enable());
        } else if (call.command == "disable") {
            complete(call, m_entry->disable());
        } else if (call.command == "is_enabled") {
            call.responder.resolve(m_entry->is_enabled());
        } else {
            // Every path through invoke answers the responder once, an unknown command included.
            call.responder.reject("command " + call.command + " not found");
        }
    }

private:
    // Success carries no value, so the page gets nullptr; a failure passes on only the error's
    // message.
    static void complete(const host::Invocation& call, const Status& status) {
        if (status)
            call.responder.resolve(nullptr);
        else
            call.responder.reject(status.error().message);
    }

    std::unique_ptr<platform::Autostart> m_entry;
};

}  // namespace

std::unique_ptr<host::Facility> autostart_facility(std::unique_ptr<platform::Autostart> entry) {
    return std::make_unique<AutostartFacility>(std::move(entry));
}

}  // namespace tarnwick::desktop::autostart
