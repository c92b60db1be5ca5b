#include "stream_deck/service.hpp"

#include "core/log.hpp"
#include "platform/file_system.hpp"
#include "stream_deck/installer.hpp"
#include "stream_deck/log_target.hpp"
#include "stream_deck/relay.hpp"

namespace tarnwick::stream_deck {

void StreamDeck::handle_event(const host::AppHandle& app, StreamDeckPayload payload,
                              log::Throttle& emit_failures) const {
    relay_event(app, std::move(payload), emit_failures);
}

Status StreamDeck::initialize_plugin(const host::AppHandle& app, const platform::FileSystem& fs) const {
    // The installer itself knows neither the host nor the logging library
    // (the Windows tests build it alone); they are handed in here.
    const InstallerEnv env{
        .resource_dir = [&app] { return app.resource_dir(); },
        .info = [](std::string_view line) { log::info(log_target, "{}", line); },
    };
    return install_plugin(fs, env);
}

}  // namespace tarnwick::stream_deck
