/*
 * Builds the list of facilities, giving each one its platform service. Failing to find the
 * executable's path does not stop the build; it only leaves the autostart entry with an empty
 * program path.
 */
#include "desktop/facilities.hpp"

#include "desktop/autostart/autostart_facility.hpp"
#include "desktop/window_state/window_state_facility.hpp"
#include "platform/executable_dir.hpp"
#include "platform/user_dirs.hpp"

namespace tarnwick::desktop {

std::vector<std::unique_ptr<host::Facility>> facilities(const host::AppConfig& config,
                                                        single_instance::Callback on_second_instance) {
    // The window state's storage, the login entry and the single-instance claim all get this same
    // identifier, so changing it affects all three at once.
    const std::string identifier(config.package.identifier);
    std::vector<std::unique_ptr<host::Facility>> out;
    out.push_back(
        window_state::window_state_facility(window_state::file_state_storage(platform::state_dir, identifier)));
    // Without its own path the program cannot name what to start: enabling
    // then fails with that.
    auto program = platform::executable_path();
    out.push_back(autostart::autostart_facility(platform::native_autostart({
        .name = std::string(config.package.product_name),
        .identifier = identifier,
        .program = program ? *program : std::filesystem::path(),
        .args = {},
    })));
    // current_launch is taken here, while the list is built, and not later when the facility
    // claims its place.
    out.push_back(single_instance::single_instance_facility(platform::native_single_instance(identifier),
                                                            platform::current_launch(), std::move(on_second_instance)));
    return out;
}

}  // namespace tarnwick::desktop
