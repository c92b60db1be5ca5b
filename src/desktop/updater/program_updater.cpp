#include "desktop/updater/program_updater.hpp"

#include "desktop/updater/http_client.hpp"

namespace tarnwick::desktop::updater {

Result<std::shared_ptr<Updater>> make_program_updater(const host::AppConfig& config) {
    if (!config.updater.active || !config.updater.dialog) return std::shared_ptr<Updater>();
    auto settings = make_settings(config, process_env());
    if (!settings) return std::unexpected(settings.error());
    auto invocation = current_invocation();
    if (!invocation) return std::unexpected(invocation.error());
    UpdaterParts parts{
        .http = make_http_client(),
        .installer = make_installer(*settings, *invocation),
        .restart = [invocation = *invocation] { return restart_after_exit(invocation); },
    };
    return std::make_shared<Updater>(std::move(*settings), std::move(parts));
}

}  // namespace tarnwick::desktop::updater
