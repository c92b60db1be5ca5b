#include "desktop/single_instance/single_instance_facility.hpp"

#include "core/log.hpp"

namespace tarnwick::desktop::single_instance {
namespace {

constexpr std::string_view log_target = "tarnwick::desktop::single_instance";

class SingleInstanceFacility final : public host::Facility {
public:
    SingleInstanceFacility(std::unique_ptr<platform::SingleInstance> instance, platform::Launch self, Callback callback)
        : m_instance(std::move(instance)), m_self(std::move(self)), m_callback(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }

    Result<host::FacilityStart> initialize(const host::AppHandle& app) override {
        // The handler runs from the event loop, which ends before this
        // facility does; the handle it keeps goes with the facility.
        auto claim = m_instance->claim(m_self, [this, app](const platform::Launch& launch) {
            if (m_callback) m_callback(app, launch);
        });
        if (!claim) {
            log::warn(log_target, "another copy of the program may run beside this one: {}", claim.error().chain());
            return host::FacilityStart::proceed;
        }
        if (*claim == platform::SingleInstance::Claim::handed_over) {
            log::debug(log_target, "handed over to the running copy");
            return host::FacilityStart::exit_now;
        }
        return host::FacilityStart::proceed;
    }

private:
    std::unique_ptr<platform::SingleInstance> m_instance;
    platform::Launch m_self;
    Callback m_callback;
};

}  // namespace

std::unique_ptr<host::Facility> single_instance_facility(std::unique_ptr<platform::SingleInstance> instance,
                                                         platform::Launch self, Callback callback) {
    return std::make_unique<SingleInstanceFacility>(std::move(instance), std::move(self), std::move(callback));
}

}  // namespace tarnwick::desktop::single_instance
