#include "desktop/updater/program_updater.hpp"

#include "core/log.hpp"
#include "desktop/updater/http_client.hpp"
#include "desktop/updater/log_target.hpp"

namespace tarnwick::desktop::updater {

Result<std::shared_ptr<Updater>> make_program_updater(const host::AppConfig& config) {
    if (!config.updater.active) {
        // A build for a package manager, which brings the updates itself.
        log::info(log_target, "The self-update is off in this build: updates come from the package manager");
        return std::shared_ptr<Updater>();
    }
    if (!config.updater.dialog) return std::shared_ptr<Updater>();
    auto settings = make_settings(config, process_env());
    if (!settings) return std::unexpected(settings.error());
    auto invocation = platform::current_invocation();
    if (!invocation) {
        const bool no_program = invocation.error().step == platform::RelaunchError::Step::find_program;
        return fail(no_program ? "cannot find the program file" : "cannot read the program's arguments",
                    invocation.error().code);
    }
    UpdaterParts parts{
        .http = make_http_client(),
        .installer = make_installer(*settings, *invocation),
        .restart = [invocation = *invocation] { return restart_after_exit(invocation); },
    };
    return std::make_shared<Updater>(std::move(*settings), std::move(parts));
}

}  // namespace tarnwick::desktop::updater
